/*
 * Checks how versification tables are read from text and used to renumber references. The tests
 * parse small tables held in strings, look into the resulting verse counts and the toorg and
 * fromorg maps, then convert references through remap. Later tests fetch shared tables through
 * cached_versification and compare the English scheme, verse by verse, with mapping data from a
 * JSON file.
 */
#include "markweft/versification.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "markweft/errors.h"
#include "markweft/regex.h"
#include "support/testsupport.h"

using namespace markweft;

namespace {

std::shared_ptr<Versification> readVrs(const std::string& text) {
  auto v = std::make_shared<Versification>();
  v->readFile(Source::text(text));
  return v;
}

std::string mapped(const Versification& v, const char* ref, const VrsPtr& other = nullptr, bool reverse = false) {
  return v.remap(*Ref::make(ref), other, reverse)->str();
}

}  // namespace

TEST(Versification, BookLines) {
  auto v = readVrs("# Versification \"test\"\n# versification \"second\"\nGEN 1:31 2:25\nFRT 1:10\n");
  EXPECT_EQ(v->name, "test");
  ASSERT_TRUE((*v)["GEN"]);
  // The vector is a running total with a leading 0: 31, then 31 + 25 = 56. Chapter 2 has 56 - 31 =
  // 25 verses, which is the end that "GEN 2" gets below.
  EXPECT_EQ(*(*v)["GEN"], (std::vector<int>{0, 31, 56}));
  EXPECT_FALSE((*v)["FRT"]);
  ParseOptions o;
  o.versification = v;
  EXPECT_EQ(Ref("GEN 2", o).end()->str(), "GEN 2:25");
  EXPECT_FALSE(Ref("GEN 3:1", o).isvalid());
  EXPECT_THROW_MSG(readVrs("GEN 1:31 2:x\n"), InvalidValueError, "Bad verse count 2:x in line 1");
  EXPECT_THROW(Versification(Source::path("/no/such/file.vrs")), MissingFileError);
}

TEST(Versification, MappingLines) {
  // In a mapping the left side is this scheme's verse and the right side the base scheme's; toorg
  // is keyed by the left, fromorg by the right. The "#!" line is read although it starts like a
  // comment.
  auto v = readVrs(
      "GEN 1:31 2:25 31:55 32:32\n"
      "#! GEN 31:55 = GEN 32:1   # hidden from other readers\n"
      "GEN 30:1 = GEN 32:1\n"
      "GEN 30:1 = GEN 32:2\n"
      "EXO 1:1 = EXO 1:2-3\n"
      "LEV 1:1-3 = LEV 1:2-4\n"
      "&NUM 1:1 = NUM 1:1-2\n"
      "-DEU 1:5\n"
      "*DEU 2:3, a, b, c-d\n");
  EXPECT_EQ(v->toorg.at("GEN 31:55")->str(), "GEN 32:1");
  EXPECT_EQ(v->toorg.at("GEN 30:1")->str(), "GEN 32:1-2");
  // Two verses lead to GEN 32:1, so the reverse entry spans them from the lower to the higher,
  // 30:1 to 31:55, although the file names 31:55 first.
  EXPECT_EQ(v->fromorg.at("GEN 32:1")->str(), "GEN 30:1-31:55");
  EXPECT_EQ(v->toorg.at("EXO 1:1")->str(), "EXO 1:2");  // only the first verse of the range
  EXPECT_EQ(v->toorg.at("LEV 1:3")->str(), "LEV 1:4");
  // The leading & lets one verse stand for several: NUM 1:2 of the base leads back to 1:1, and the
  // forward entry keeps the whole range, unlike the EXO line.
  EXPECT_EQ(v->fromorg.at("NUM 1:2")->str(), "NUM 1:1");
  EXPECT_EQ(v->toorg.at("NUM 1:1")->str(), "NUM 1:1-2");
  EXPECT_EQ(v->exclusions, (std::set<std::string, std::less<>>{"DEU 1:5"}));
  EXPECT_EQ(v->segments.at("DEU 2:3"), (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW_MSG(readVrs("GEN 1:30-2:1 = GEN 1:1-3\n"), InvalidValueError, "incompatible range: GEN 1:30-2:1");
  EXPECT_THROW(readVrs("GEN 1:1 = ?\n"), ParseError);
}

TEST(Versification, HostileFilesFailCleanly) {
  // Inputs that once hung the reader, overflowed verse arithmetic or leaked
  // the table: each fails with a message, and the object is freed.
  const struct { const char* text; const char* msg; } cases[] = {
      {"GEN 1:1 = GEN 1:2\nGEN 1:1 2\n", "Bad verse count 2 in line 2"},
      {"GEN 1:1-99999999 = GEN 1:1\n", "Cannot parse reference '99999999'"},
      {"GEN 1:1 = GEN 2147483647;EXO 1\n", "Cannot parse reference 'GEN 2147483647;EXO 1'"},
      {"GEN 1:400 2:400 3:400\n&GEN 1:1-3:400 = GEN 1:1\n",
       "range too long: GEN 1:1-3:400 (more than 1000 verses)"},
  };
  // The last text gives three chapters of 400 verses, so its range covers 1200 verses, over the
  // limit of 1000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = std::make_shared<Versification>();
    // Watches the table without owning it. If the object survives the reset of v, a stored
    // reference still owns it, a cycle that shared pointers cannot free.
    std::weak_ptr<Versification> alive = v;
    try {
      v->readFile(Source::text(c.text));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.msg);
    }
    v.reset();
    EXPECT_TRUE(alive.expired()) << "the table points back at its versification";
  }
  // A read that succeeds keeps no link back either.
  auto v = readVrs("GEN 1:1 = GEN 1:2\n");
  std::weak_ptr<Versification> alive = v;
  EXPECT_FALSE(v->toorg.at("GEN 1:1")->first().versification);
  v.reset();
  EXPECT_TRUE(alive.expired());
}

TEST(Versification, Remap) {
  auto v = readVrs("# versification \"a\"\nGEN 31:55 = GEN 32:1\nGEN 32:1-2 = GEN 32:2-3\n");
  // Read backwards, this line takes base verse 32:1 to 32:2, so 31:55 of the first table goes to
  // base 32:1 and then to 32:2 here.
  auto w = readVrs("# versification \"b\"\nGEN 32:2 = GEN 32:1\n");
  auto r = v->remap(*Ref::make("GEN 31:55"));
  EXPECT_EQ(r->str(), "GEN 32:1");
  EXPECT_EQ(r->first().versification.get(), v.get());
  // GEN 32:1 occurs on both sides of the table. The reverse flag picks the line where it is the
  // target; a forward lookup would give 32:2.
  EXPECT_EQ(mapped(*v, "GEN 32:1", nullptr, true), "GEN 31:55");
  // A reference that no line names comes back as a copy with the target.
  auto same = v->remap(*Ref::make("EXO 1:1"), w);
  EXPECT_EQ(same->str(), "EXO 1:1");
  EXPECT_EQ(same->first().versification.get(), w.get());
  // Through the base to another scheme; ranges map at both ends.
  EXPECT_EQ(mapped(*v, "GEN 31:55", w), "GEN 32:2");
  EXPECT_EQ(mapped(*v, "GEN 31:55-32:1", nullptr), "GEN 32:1-2");
  EXPECT_FALSE(v->issame_map(*w));
  // This table has the same lines but no name, so equal mappings suffice. The next one has the
  // name "a" and no mappings, and is accepted too.
  EXPECT_TRUE(v->issame_map(*readVrs("GEN 31:55 = GEN 32:1\nGEN 32:1-2 = GEN 32:2-3\n")));
  EXPECT_TRUE(v->issame_map(*readVrs("# versification \"a\"\n")));
}

TEST(Versification, CachedReadsOnce) {
  testsupport::TempDir dir;
  auto path = (dir / "mine.vrs").string();
  testsupport::writeFile(path, "# versification \"mine\"\nGEN 1:31\n");
  auto a = cached_versification(path);
  ASSERT_TRUE(a);
  // Rewriting the file shows whether the second call reads it again: the same pointer and the old
  // name prove that the cached table is returned.
  testsupport::writeFile(path, "# versification \"changed\"\nGEN 1:30\n");
  auto b = cached_versification(path);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b->name, "mine");
  EXPECT_FALSE(cached_versification((dir / "none.vrs").string()));
  EXPECT_FALSE(cached_versification(std::nullopt));
  EXPECT_FALSE(cached_versification("../markweft/org"));
  auto eng = cached_versification("eng");
  ASSERT_TRUE(eng);
  EXPECT_EQ(eng->name, "eng");
  EXPECT_EQ(eng.get(), cached_versification("eng").get());
}

TEST(Versification, EnglishAndBaseSchemes) {
  auto eng = cached_versification("eng");
  auto org = cached_versification("org");
  ASSERT_TRUE(eng && org);
  EXPECT_EQ(mapped(*eng, "PSA 51:1", org), "PSA 51:3");
  EXPECT_EQ(mapped(*org, "PSA 51:3", eng), "PSA 51:1");
  EXPECT_EQ(mapped(*eng, "PSA 51:1"), "PSA 51:3");
  EXPECT_EQ(mapped(*eng, "PSA 51:3", nullptr, true), "PSA 51:1");
  EXPECT_FALSE(eng->issame_map(*org));
  // A base verse that the other scheme numbers differently is not kept.
  EXPECT_EQ(mapped(*org, "1CH 5:27", eng), "1CH 6:1");
  EXPECT_EQ(mapped(*org, "GEN 1:1", eng), "GEN 1:1");
}

TEST(Versification, EveryMappedVerseConvertsBothWays) {
  // The mapped verses of the published English scheme, one verse at a time.
  auto data = nlohmann::json::parse(testsupport::readFile(testsupport::testdataDir() /
                                                          "versification/eng.json"));
  static const Regex side("(\\w+) (\\d+):(\\d+)([a-z]?)(?:-(\\d+))?");
  std::vector<std::pair<std::string, std::string>> pairs;
  std::map<std::string, int> targets;
  for (const auto& [left, right] : data["mappedVerses"].items()) {
    const std::string rtext = right.get<std::string>();
    auto l = side.fullmatch(left);
    auto r = side.fullmatch(rtext);
    ASSERT_TRUE(l && r) << left;
    int lv = std::stoi(l->group(3)), rv = std::stoi(r->group(3));
    // Count of verses after the first: a left side ending in "3-5" gives 5 - 3 = 2, so the loop
    // makes three pairs. The right side is counted up from its start; its own range end is not
    // consulted.
    int n = l->group(5).empty() ? 0 : std::stoi(l->group(5)) - lv;
    for (int i = 0; i <= n; ++i) {
      std::string a = l->group(1) + " " + l->group(2) + ":" + std::to_string(lv + i) + l->group(4);
      std::string b = r->group(1) + " " + r->group(2) + ":" + std::to_string(rv + i) + r->group(4);
      pairs.emplace_back(a, b);
      ++targets[b];
    }
  }
  ASSERT_GT(pairs.size(), 1000u);
  auto eng = cached_versification("eng");
  auto org = cached_versification("org");
  std::size_t checked = 0;
  for (const auto& [e, o] : pairs) {
    SCOPED_TRACE(e + " = " + o);
    // Verses that the base scheme maps in the same way keep their numbers.
    if (org->toorg.count(Ref::make(e)->str())) continue;
    // Compared in the writer's form (LJE 1:3 is written LJE 3).
    EXPECT_EQ(mapped(*eng, e.c_str(), org), Ref::make(o)->str());
    // A base verse that several verses share maps back to their range.
    if (targets[o] == 1) {
      EXPECT_EQ(mapped(*org, o.c_str(), eng), Ref::make(e)->str());
      EXPECT_EQ(mapped(*eng, o.c_str(), nullptr, true), Ref::make(e)->str());
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000u);
}
