/*
 * Checks the book tables, the environments, single references, ranges and lists, mostly by reading
 * a short text and comparing what is written back. Tests that count verses pass a small built-in
 * versification through ParseOptions, so their expected numbers can be checked against the text in
 * smallVrs(). The last test uses the default versification instead and loads it from several
 * threads. Many cases sit in tables whose loops set SCOPED_TRACE, so a failure names the text that
 * caused it.
 */
#include "markweft/reference.h"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "markweft/errors.h"
#include "markweft/versification.h"
#include "support/testsupport.h"

using namespace markweft;

namespace {

// A small scheme: GEN 1 has 31 verses, GEN 2 25, GEN 50 26; EXO 1 22 verses.
VrsPtr smallVrs() {
  // Built once and shared by the tests. It covers only GEN, the first two chapters of EXO, and
  // REV; other tests rely on TOB being absent.
  static VrsPtr v = std::make_shared<Versification>(Source::text(
      "# versification \"small\"\nGEN 1:31 2:25 3:24 4:26 5:32 6:22 7:24 8:22 9:29 10:32 11:32 12:20 13:18 "
      "14:24 15:21 16:16 17:27 18:33 19:38 20:18 21:34 22:24 23:20 24:67 25:34 26:35 27:46 28:22 29:35 30:43 "
      "31:54 32:33 33:20 34:31 35:29 36:43 37:36 38:30 39:23 40:23 41:57 42:38 43:34 44:34 45:28 46:34 47:31 "
      "48:22 49:33 50:26\nEXO 1:22 2:25\nREV 1:20 2:29 3:22 4:11 5:14 6:17 7:17 8:13 9:21 10:11 11:19 12:17 "
      "13:18 14:20 15:8 16:21 17:18 18:24 19:21 20:15 21:27 22:21\n"));
  return v;
}

// Options that differ from the defaults only in the versification; tests add their own settings to
// the returned copy.
ParseOptions withVrs() {
  ParseOptions o;
  o.versification = smallVrs();
  return o;
}

std::string text(const ItemPtr& item) { return item->str(); }
std::string text(const RefList& l) { return l.str(); }

}  // namespace

TEST(ReferenceBookTable, Tables) {
  // 124 entries less 22 placeholders leave 102 codes; without FRT and XXS, which have no chapters,
  // 100 remain in books().
  EXPECT_EQ(_bookslist().size(), 124u);
  EXPECT_EQ(allbooks().size(), 102u);
  EXPECT_EQ(allbooks().back(), "LAO");
  EXPECT_EQ(books().size(), 100u);
  EXPECT_EQ(books().at("MAT"), 39);
  // 39 + 27 + 18 counted books come before XXA, hence index 84, while its number 94 also counts
  // the nine gaps.
  EXPECT_EQ(books().at("XXA"), 84);
  EXPECT_EQ(books().at("LAO"), 99);
  // FRT and XXS are missing because their count is 0, XXM because the master list does not have
  // it.
  for (const char* c : {"FRT", "XXS", "XXM"}) EXPECT_FALSE(books().count(c)) << c;
  EXPECT_EQ(bookcodes().at("MAT"), "41");
  EXPECT_EQ(bookcodes().at("XXA"), "94");
  EXPECT_EQ(bookcodes().at("XXG"), "100");
  EXPECT_EQ(bookcodes().at("XXS"), "101");
  EXPECT_EQ(bookcodes().at("LAO"), "C3");
  EXPECT_EQ(booknumbers().at("INT"), 117);
  EXPECT_EQ(chaps().at("PSA"), 150);
  EXPECT_EQ(chaps().at("FRT"), 0);
  EXPECT_EQ(oneChbooks().size(), 12u);
  EXPECT_EQ(_allbooks().size(), 103u);
  // FRT and INT, then 39 books, then the 20 from TOB to LAO come before MAT.
  EXPECT_EQ(_allbkmap().at("MAT"), 2 + 39 + 20);
  EXPECT_EQ(_hebOrder().size(), 39u);
}

TEST(ReferenceBookTable, Booknum) {
  // Covers the empty text, the three letter bases and plain digits, including a leading zero and a
  // number of three digits.
  const struct { const char* text; int want; } cases[] = {
      {"", 0}, {"A7", 117}, {"A0", 110}, {"B2", 122}, {"C3", 133}, {"101", 101}, {"01", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(booknum(c.text), c.want) << c.text;
}

TEST(ReferenceEnvironment, LocalForms) {
  Environment env;
  // Both sides of the limits: below 0 and from 200 up the end word is written, and 199 is still a
  // number.
  EXPECT_EQ(env.localverse(-1), "end");
  EXPECT_EQ(env.localverse(200), "end");
  EXPECT_EQ(env.localverse(199), "199");
  EXPECT_EQ(env.parsebook("1CO"), "1CO");
  EXPECT_EQ(env.parsebook("GEN"), "GEN");
  // Wrong case, four characters and two characters each fail the shape test; the base environment
  // does not fold case.
  for (const char* bad : {"gen", "GENE", "G1"})
    EXPECT_THROW_MSG(env.parsebook(bad), ParseError, std::string("Illegal book name: ") + bad);
}

TEST(ReferenceEnvironment, CopyKeepsSettingsButNotTitlecase) {
  // "other" is not a known setting, so it must end up in extra; titlecase is known and changes how
  // localbook() writes.
  Environment env(EnvSettings{{"titlecase", true}, {"bookspace", std::string("~")}, {"other", 3LL}});
  EXPECT_EQ(env.localbook("1CO"), "1Co");
  EXPECT_TRUE(env.extra.contains("other"));
  auto c = env.copy(EnvSettings{{"cvsep", std::string(".")}});
  // The copy is back to plain capitals because titlecase is not carried, while bookspace is and
  // cvsep comes from the argument.
  EXPECT_EQ(c->localbook("1CO"), "1CO");
  EXPECT_EQ(c->cvsep, ".");
  EXPECT_EQ(c->bookspace, "~");
  EXPECT_EQ(c->booksep, "; ");
  // A known text setting given a boolean must throw from the constructor.
  EXPECT_THROW(Environment(EnvSettings{{"cvsep", true}}), WrongTypeError);
}

namespace {
// An environment of another class keeps its class and fields through copy.
class NamesEnv : public Environment {
 public:
  std::string prefix = "Book-";
  std::string localbook(const std::string& bk, int) const override { return prefix + bk; }
  std::shared_ptr<Environment> copy(const EnvSettings& s) const override {
    // The base copy() calls newInstance(), which returns a NamesEnv, so the cast below is valid;
    // the prefix has to be copied by hand because the base knows only its own fields.
    auto out = Environment::copy(s);
    static_cast<NamesEnv&>(*out).prefix = prefix;
    return out;
  }

 protected:
  std::shared_ptr<Environment> newInstance() const override { return std::make_shared<NamesEnv>(); }
};
}  // namespace

TEST(ReferenceEnvironment, SubclassOverridesReachTheWriter) {
  auto env = std::make_shared<NamesEnv>();
  env->prefix = "B:";
  auto copy = env->copy(EnvSettings{{"cvsep", std::string(".")}});
  StrOptions o;
  o.env = copy;
  // The text shows both parts at work: the prefix from the overridden localbook() and the "."
  // passed to copy().
  EXPECT_EQ(Ref("GEN 1:5").str(o), "B:GEN 1.5");
}

TEST(ReferenceBookNamesEnvironment, ReadsNames) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "BookNames.xml",
                         "<BookNames><book code=\"GEN\" abbr=\"Gn\" short=\"Genesis\" long=\"The Book of Genesis\"/>"
                         "</BookNames>");
  auto env = std::make_shared<BookNamesEnvironment>((dir / "BookNames.xml").string());
  // With no level given the long name is used; level 0 is the abbreviation.
  EXPECT_EQ(env->localbook("GEN"), "The Book of Genesis");
  EXPECT_EQ(env->localbook("GEN", 0), "Gn");
  // EXO is not in the file, so its code is written.
  EXPECT_EQ(env->localbook("EXO"), "EXO");
  EXPECT_EQ(env->parsebook("Genesis"), "GEN");
  // "gen" is not a key as spelled; it matches "GEN" and "Gen" through the case-insensitive lookup,
  // and both lead to GEN.
  EXPECT_EQ(env->parsebook("gen"), "GEN");
  EXPECT_EQ(env->copy()->localbook("GEN", 1), "Genesis");
  // Copies share the tables: names added later show in every copy.
  auto copy = env->copy();
  // The missing long name is stored empty, which the titlecase check further down depends on.
  env->addBookName("EXO", {"Ex", "Exodus", std::nullopt});
  EXPECT_EQ(copy->localbook("EXO", 1), "Exodus");
  // "exod" matches the stored prefix "Exod" of "Exodus", again without regard to case, and through
  // the copy.
  EXPECT_EQ(copy->parsebook("exod"), "EXO");
  // A book without a name at the level asked for follows the base rule.
  env->titlecase = true;
  EXPECT_EQ(env->localbook("EXO"), "Exo");
  EXPECT_EQ(env->localbook("LEV"), "Lev");
}

TEST(Reference, ReadsAndWritesBack) {
  const struct { const char* text; const char* want; } cases[] = {
      {"gen 1.1", "GEN 1:1"},
      {"GEN 1:1-3", "GEN 1:1-3"},          // a range
      {"JUD 5", "JUD 5"},                  // one-chapter book: chapter 1, verse 5
      {"JUD", "JUD"},
      {"GEN 1:1!3+2", "GEN 1:1!3+2"},
      {"GEN 1:1!12+15", "GEN 1:1!12+15"},  // words and characters of several digits
      {"GEN 1:2a", "GEN 1:2a"},
      {"GEN 3:end", "GEN 3:end"},
      {"GEN end", "GEN end"},
      {"UNK 0:0", "UNK 0:0"},
  };
  // Each text is read and written without a context, so the result is the full form; the first
  // case also shows lower case and "." being normalised.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text(Ref::make(c.text)), c.want);
  }
  // A marker path is written from force 1 on.
  StrOptions f1;
  f1.force = 1;
  EXPECT_EQ(Ref("GEN 1:1!p[12]!3+4").str(f1), "GEN 1:1!p[12]!3+4");
  // Without force the marker path is left out, and with it the word and character that belong to
  // it.
  EXPECT_EQ(Ref("GEN 1:1!p[12]!3+4").str(), "GEN 1:1");
}

TEST(Reference, Fields) {
  Ref jud("JUD 5");
  EXPECT_EQ(jud.chapter, 1);
  EXPECT_EQ(jud.verse, 5);
  ParseOptions multi;
  // Turns off the rule for one-chapter books, so the 5 in "JUD 5" is read as a chapter.
  multi.single = false;
  EXPECT_EQ(Ref("JUD 5", multi).chapter, 5);
  Ref w("GEN 1:1!12");
  EXPECT_EQ(w.word, 12);
  Ref m("GEN 1:1!p[2]!3+1!q");
  ASSERT_EQ(m.mrkrs.size(), 2u);
  EXPECT_EQ(m.mrkrs[0], (MarkerRef{"p", 2, 3, 1}));
  EXPECT_EQ(m.mrkrs[1].mrkr, "q");
  // Word access goes to the last marker: "q" has no word yet, so 0 is returned although "p" has
  // word 3, and setword() below changes "q" alone.
  EXPECT_EQ(m.getword(), 0);
  m.setword(4);
  EXPECT_EQ(m.mrkrs[1].word, 4);
  Ref unk("UNK 0:0");
  // Zero is a real value here, distinct from a missing chapter or verse.
  EXPECT_EQ(unk.book, "UNK");
  EXPECT_EQ(unk.chapter, 0);
  EXPECT_EQ(unk.verse, 0);
  StrOptions dot;
  dot.env = std::make_shared<Environment>(EnvSettings{{"cvsep", std::string(".")}});
  EXPECT_EQ(unk.str(dot), "UNK 0.0");
  Ref p("niv+GEN 1:1");
  // The plus sign stays part of the product text.
  EXPECT_EQ(p.product, "niv+");
}

TEST(Reference, LaxAndStrictForms) {
  Ref ctx("GEN 1:3");
  ParseOptions strict;
  strict.strict = true;
  strict.context = &ctx;
  // Lax: 5a alone is a book; strict: verse 5a relative to the context.
  EXPECT_EQ(Ref("5a").book, "5A");
  Ref s("5a", strict);
  EXPECT_EQ(s.str(), "GEN 1:5a");
  // Lax GEN 1a reads only the book.
  Ref g;
  g.parse("GEN 1a");
  EXPECT_EQ(g.book, "GEN");
  EXPECT_FALSE(g.chapter);
  // Reading stops right after the book, at position 3, and leaves " 1a" for the caller.
  EXPECT_EQ(g.strend, 3u);
  // A word of several digits is read whole.
  Ref w;
  w.parse("GEN 1:1!12");
  EXPECT_EQ(w.word, 12);
  EXPECT_EQ(w.strend, 10u);
  // Positions count code points.
  Ref cp;
  // Starts at code point 3, after two accented letters and a space. The seven characters of "GEN
  // 2:3" end at 10; counted in bytes the end would be 12.
  cp.parse("\u00e9\u00e9 GEN 2:3", 3);
  EXPECT_EQ(cp.strend, 10u);
}

TEST(Reference, Errors) {
  // Ref::make() accepts one reference or one range. A list, a text of separators alone and
  // unreadable content each have their own message.
  EXPECT_THROW_MSG(Ref::make("GEN 1:1,3"), ParseError, "Non contiguous ranges in reference: 'GEN 1:1,3'");
  EXPECT_THROW_MSG(Ref::make(" ; "), ParseError, "Empty reference: ' ; '");
  EXPECT_THROW_MSG(Ref::make("GEN 1:1 ?"), ParseError, "Cannot parse reference '?'");
  EXPECT_THROW_MSG(Ref::make("GENE 1"), ParseError, "Illegal book name: GENE");
  // The last argument asks makeAt() to use up the whole text; without it, the list reader could
  // not go on after each reference.
  EXPECT_THROW_MSG(Ref::makeAt("", 0, {}, true), ParseError, "Empty reference string");
  EXPECT_THROW_MSG(Ref::makeAt("GEN 1:1 EXO", 0, {}, true), ParseError,
                   "Extra content after reference GEN 1:1 |  EXO");
  EXPECT_THROW_MSG(Ref(RefFields{.versetext = "a3"}), ParseError, "Badly structured verse: a3");
  // The ends of a range must be in order; both are named in the message.
  EXPECT_THROW_MSG(RefRange::make(std::make_shared<Ref>("GEN 1:3"), std::make_shared<Ref>("GEN 1:1")), InvalidValueError,
                   "first=Ref('GEN 1:3') is after last=Ref('GEN 1:1')");
  // A Ref holds a single reference, so a range text is refused by its constructor although
  // Ref::make() would read it.
  EXPECT_THROW((void)Ref("GEN 1:1-3"), InvalidValueError);
}

TEST(Reference, FieldsAndContext) {
  // versetext is split into the number 3 and the subverse "a".
  Ref v(RefFields{.book = "GEN", .chapter = 2, .versetext = "3a"});
  EXPECT_EQ(v.verse, 3);
  EXPECT_EQ(v.subverse, "a");
  Ref ctx("GEN 1:5!2");
  Ref r(ctx, RefFields{.verse = 7});
  // Book and chapter come from the context, but its word 2 is dropped because the new verse
  // replaces everything below it.
  EXPECT_EQ(r.str(), "GEN 1:7");
}

TEST(Reference, WritesAgainstContext) {
  Ref ctx5("GEN 1:5");
  Ref ctx3("GEN 1:3");
  EXPECT_EQ(Ref("GEN 2:5").str(ctx5, RefPart::None), "2:5");
  // A context alone does not shorten the text; that takes RefPart::None as the start, as the next
  // line shows.
  EXPECT_EQ(Ref("GEN 1:5").str(ctx3), "GEN 1:5");
  EXPECT_EQ(Ref("GEN 1:5").str(ctx3, RefPart::None), "5");
  StrOptions nobook;
  nobook.env = std::make_shared<Environment>(EnvSettings{{"nobook", true}});
  EXPECT_EQ(Ref("GEN 1:5").str(nobook), "1:5");
  StrOptions verseid = nobook;
  verseid.start = RefPart::Verse;
  // With neither book nor chapter written, a text that starts at the verse gets the verse mark:
  // "v5".
  verseid.env = std::make_shared<Environment>(EnvSettings{{"nobook", true}, {"nochap", true}});
  EXPECT_EQ(Ref("GEN 1:5").str(verseid), "v5");
  EXPECT_EQ(Ref("GEN 1:1!3").repr(), "Ref('GEN 1:1!3')");
}

TEST(Reference, EqualityContainmentOrder) {
  Ref g1("GEN 1"), g15("GEN 1:5");
  // A missing verse matches any verse under ==, so GEN 1 equals GEN 1:5. identical() compares the
  // fields themselves, and the two hashes differ.
  EXPECT_TRUE(g1 == g15);
  EXPECT_FALSE(g1.identical(g15));
  EXPECT_NE(g1.hash(), g15.hash());
  // Containment goes one way: the chapter holds the verse, not the reverse.
  EXPECT_TRUE(g1.contains(g15));
  EXPECT_FALSE(g15.contains(g1));
  // LAO has index 99 and FRT falls back to 200, so LAO comes first whatever the order of the
  // printed codes.
  EXPECT_TRUE(Ref("LAO 1:1") < Ref("FRT 1:1"));
  EXPECT_FALSE(Ref("FRT 1:1") < Ref("LAO 1:1"));
  EXPECT_TRUE(Ref("GEN 1:5") < Ref("GEN 1:end"));
  EXPECT_FALSE(Ref("GEN 1:end") < Ref("GEN 1:5"));
  EXPECT_TRUE(Ref("GEN 1:5") < Ref("GEN 1:5a"));
  auto rng = Ref::make("GEN 1:3-7");
  EXPECT_TRUE(rng->contains(Ref("GEN 1:5")));
  EXPECT_FALSE(rng->contains(Ref("GEN 1:8")));
  // Against a range, "<" and ">" mean wholly outside it: verse 2 lies before 3-7 and verse 8 after
  // it, while verse 5, inside it, satisfies "<=".
  EXPECT_TRUE(Ref("GEN 1:2") < *rng);
  EXPECT_TRUE(Ref("GEN 1:8") > *rng);
  EXPECT_TRUE(Ref("GEN 1:5") <= *rng);
  EXPECT_FALSE(*rng == Ref("GEN 1:3"));
  // A range of identical ends is the reference itself.
  auto same = RefRange::make(std::make_shared<Ref>("GEN 1:3"), std::make_shared<Ref>("GEN 1:3"));
  EXPECT_FALSE(same->isRange());
}

TEST(Reference, SortOrdersByBookAndKeepsTies) {
  // Wildcards make "lies before" partial; the sort never breaks it, follows
  // the book table, and leaves items it cannot tell apart in their order.
  std::vector<ItemPtr> items;
  // The texts mix missing chapters and verses, subverses, "end", products and a range, which are
  // the cases where comparison is not clear-cut.
  for (auto t : {"EXO 2", "GEN 1:5", "niv+GEN 1:5", "GEN 1", "FRT 1", "GEN 1:5a", "GEN 1:end", "LAO", "kjv+GEN 1:5",
                 "GEN 1:3-4", "GEN", "GEN 1:5"})
    items.push_back(Ref::make(t));
  RefList l(items);
  l.sort();
  ASSERT_EQ(l.size(), items.size());
  // Looks at every pair, not just neighbours: with a partial order, neighbours in order do not
  // prove the same for items further apart.
  for (std::size_t i = 0; i < l.size(); ++i)
    for (std::size_t j = i + 1; j < l.size(); ++j)
      EXPECT_FALSE(*l[j] < *l[i]) << l[j]->repr() << " before " << l[i]->repr();
  EXPECT_TRUE(std::is_sorted(l.begin(), l.end(), [](auto& a, auto& b) { return refSortLess(*a, *b); }));
  // Finds an item by its pointer, so the two "GEN 1:5" entries stay distinguishable even though
  // they compare equal.
  auto at = [&](const std::vector<ItemPtr>& v, const ItemPtr& x) { return std::find(v.begin(), v.end(), x) - v.begin(); };
  std::vector<std::string> books;  // in order, each run once
  for (auto& r : l)
    if (books.empty() || books.back() != r->first().book) books.push_back(r->first().book.value_or(""));
  // FRT comes last through the fallback index 200.
  EXPECT_EQ(books, (std::vector<std::string>{"GEN", "EXO", "LAO", "FRT"}));
  // The four GEN 1:5 items (with and without a prefix) tie: input order kept.
  std::vector<ItemPtr> ties;
  // Collects what sorts neither before nor after items[1], the first plain "GEN 1:5".
  for (auto& r : l)
    if (!refSortLess(*r, *items[1]) && !refSortLess(*items[1], *r)) ties.push_back(r);
  ASSERT_EQ(ties.size(), 4u);
  for (std::size_t i = 1; i < ties.size(); ++i) EXPECT_LT(at(items, ties[i - 1]), at(items, ties[i]));
}

TEST(Reference, EndsAndCounts) {
  ParseOptions o = withVrs();
  Ref gen("GEN", o);
  EXPECT_EQ(gen.end()->str(), "GEN 50:26");
  EXPECT_EQ(gen.start()->str(), "GEN 1:1");
  EXPECT_EQ(text(gen.expand()), "GEN 1:1-50:26");
  EXPECT_EQ(gen._getmaxvrs("GEN", 2), 25);
  // A chapter past the end of a known book gives -1; a book the scheme lacks, or no chapter at
  // all, gives 200.
  EXPECT_EQ(gen._getmaxvrs("GEN", 51), -1);
  EXPECT_EQ(gen._getmaxvrs("TOB", 1), 200);
  EXPECT_EQ(gen._getmaxvrs("GEN", std::nullopt), 200);
  // The last verse is valid, while one verse more, one chapter more and a book missing from the
  // scheme are not.
  EXPECT_TRUE(Ref("GEN 50:26", o).isvalid());
  EXPECT_FALSE(Ref("GEN 50:27", o).isvalid());
  EXPECT_FALSE(Ref("GEN 51:1", o).isvalid());
  EXPECT_FALSE(Ref("TOB 1:1", o).isvalid());
  EXPECT_EQ(Ref("GEN 12:3", o).bcv(), 12003LL);
  EXPECT_EQ(Ref::fromBCV(2012003)->str(), "EXO 12:3");
}

TEST(Reference, Nextverse) {
  ParseOptions o = withVrs();
  // The rows cover a step inside a chapter, into the next chapter and into the next book. thisbook
  // keeps GEN 50:26 in its book and so gives GEN 51:1. TOB follows REV although the small scheme
  // lacks it, and BAK follows XXG because FRT has no index in books().
  const struct { const char* from; bool after, thisbook; const char* want; } cases[] = {
      {"GEN 1:30", false, false, "GEN 1:31"},
      {"GEN 1:31", false, false, "GEN 2:1"},
      {"GEN 50:26", false, false, "EXO 1:1"},
      {"GEN 50:26", false, true, "GEN 51:1"},
      {"GEN", true, false, "EXO 1:1"},
      {"GEN 1", true, false, "GEN 2:1"},
      {"REV 22:21", false, false, "TOB 1:1"},
      {"XXG 1:200", false, false, "BAK 1:1"},
      {"GEN 1:end", false, false, "GEN 2:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    auto n = Ref(c.from, o).nextverse({.after = c.after, .thisbook = c.thisbook});
    // A null result must stop the test here, because the next line dereferences it.
    ASSERT_TRUE(n);
    EXPECT_EQ(n->str(), c.want);
  }
  // LAO is the last book in books(), so nothing follows its verse 200.
  EXPECT_FALSE(Ref("LAO 1:200", o).nextverse());
  // Without `after` a book reference moves to its verse 1.
  EXPECT_EQ(Ref("GEN", o).nextverse()->verse, 1);
}

TEST(ReferenceRefRange, Iteration) {
  ParseOptions o = withVrs();
  auto verses = Ref::make("GEN 1:30-2:2", o)->verses();
  std::vector<std::string> got;
  for (const auto& v : verses) got.push_back(v->str());
  EXPECT_EQ(got, (std::vector<std::string>{"GEN 1:30", "GEN 1:31", "GEN 2:1", "GEN 2:2"}));
  auto chapters = Ref::make("GEN 1-3", o)->verses();
  // One for the first end "GEN 1" itself, then the 31 verses of chapter 1, the 25 of chapter 2 and
  // the first verse of chapter 3: 58 in all.
  ASSERT_EQ(chapters.size(), 1u + 31 + 25 + 1);
  EXPECT_EQ(chapters.front()->str(), "GEN 1");
  EXPECT_EQ(chapters[1]->str(), "GEN 1:1");
  EXPECT_EQ(chapters.back()->str(), "GEN 3:1");
}

TEST(ReferenceRefRange, VersesUpToYieldsFirstItself) {
  ParseOptions o = withVrs();
  auto item = Ref::make("GEN 1:30-2:2", o);
  auto& rng = static_cast<RefRange&>(*item);
  auto verses = rng.versesUpTo();
  std::vector<std::string> got;
  for (const auto& v : verses) got.push_back(v->str());
  EXPECT_EQ(got, (std::vector<std::string>{"GEN 1:30", "GEN 1:31", "GEN 2:1", "GEN 2:2"}));
  // Compares pointers: the first element is the range's own first end, not a clone of it.
  EXPECT_EQ(verses.front(), rng.firstPtr());
}

TEST(ReferenceRefRange, FieldsAllchapsAndBooks) {
  ParseOptions o = withVrs();
  auto item = Ref::make("GEN 1:5-3:4", o);
  auto& rng = static_cast<RefRange&>(*item);
  EXPECT_EQ(rng.book(), "GEN");
  // While the range is not strict, a field whose ends differ, 5 and 4 here, gives the value of the
  // first end; once strict is set the same situation throws.
  EXPECT_EQ(rng.verse(), 5);
  rng.strict = true;
  EXPECT_THROW_MSG(rng.chapter(), UnknownFieldError, "RefRange unequal values for chapter. 1 != 3");
  EXPECT_THROW_MSG(rng.getattr("colour"), UnknownFieldError, "RefRange unknown attribute colour");
  std::vector<std::string> pieces;
  for (const auto& p : rng.allchaps()) pieces.push_back(p->str());
  // The partly covered chapters are written with their verses, the fully covered one as a plain
  // chapter.
  EXPECT_EQ(pieces, (std::vector<std::string>{"GEN 1:5-31", "GEN 2", "GEN 3:1-4"}));
  EXPECT_EQ(RefRange::fromRef(Ref("GEN 50", o))->str(), "GEN 50-50:26");
  RefRange books(std::make_shared<Ref>("GEN 49:3", o), std::make_shared<Ref>("NUM 2:4", o));
  pieces.clear();
  for (const auto& p : books.expandBooks()) pieces.push_back(p->str());
  // expandBooks() ends the first piece at "end", whereas RefList::bookrange() writes the actual
  // last verse.
  EXPECT_EQ(pieces, (std::vector<std::string>{"GEN 49:3-50:end", "EXO", "LEV", "NUM 1:1-2:4"}));
  // Ends that differ only in their subverse are both written.
  EXPECT_EQ(text(Ref::make("GEN 1:1a-1:1b")), "GEN 1:1a-1:1b");
}

TEST(ReferenceRefList, Reading) {
  const struct { const char* text; const char* want; std::size_t n; } cases[] = {
      {"GEN 1:1-3, 5; EXO 2", "GEN 1:1-3,5; EXO 2", 3},
      {"GEN 1:1 - 3", "GEN 1:1-3", 1},
      {"GEN 1:1\u200F-\u200F3", "GEN 1:1\u200F-\u200F3", 1},
      {"", "", 0},
      {"GEN-EXO", "GEN-50:end; EXO", 2},
      {"GEN 1:1, 1:3 2:4 EXO 3:1", "GEN 1:1,3; 2:4; EXO 3:1", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RefList l(c.text);
    EXPECT_EQ(l.size(), c.n);
    EXPECT_EQ(text(l), c.want);
  }
  // On an empty list both ends are null pointers; no exception is thrown.
  RefList empty("");
  EXPECT_FALSE(empty.first());
  EXPECT_FALSE(empty.last());
  ParseOptions keep;
  // With bookranges set, the range across two books stays a single item instead of being split.
  keep.bookranges = true;
  EXPECT_EQ(RefList("GEN-EXO", keep).size(), 1u);
  ParseOptions blank;
  // A blank consists of default separator characters only, so it selects the full default set.
  blank.sep = " ";
  EXPECT_EQ(RefList("GEN 1:1 GEN 1:3", blank).size(), 2u);
  ParseOptions bar;
  bar.sep = "|";
  EXPECT_EQ(RefList("GEN 1:1|3", bar).size(), 2u);
  // With "|" as the only separator the comma is ordinary text, and no reference can start with it.
  EXPECT_THROW(RefList("GEN 1:1,3", bar), ParseError);
  EXPECT_THROW_MSG(RefList("- GEN"), ParseError, "Bad - in - GEN (- GEN)");
  // The message gives the whole text and, in brackets, the rest from the second hyphen on.
  EXPECT_THROW_MSG(RefList("GEN 1:1-3-5"), ParseError, "Bad - in GEN 1:1-3-5 (-5)");
}

TEST(ReferenceRefList, CompactFormReadsBackAsTheSameList) {
  // A bare number reads as the deepest field of the reference before it, so
  // the writer names the chapter (or the book) wherever that would misread.
  ParseOptions o = withVrs();
  const struct { const char* text; const char* want; } cases[] = {
      {"GEN 1:5; GEN 3", "GEN 1:5; GEN 3"},            // "3" alone would be verse 3
      {"GEN 3; GEN 1:5", "GEN 3; 1:5"},                // "5" alone would be chapter 5
      {"GEN 1-EXO 2", "GEN 1-50:end; EXO 1:1-EXO 2"},  // the book split: "1:1-2" would end at verse 2
      {"GEN 1:5!2; GEN 1:7", "GEN 1:5!2,1:7"},          // "7" alone would be word 7
      {"GEN 1:5; GEN 1:7!2", "GEN 1:5,1:7!2"},          // "7!2" would be chapter 7
      {"GEN 1:5; GEN 1:5!3", "GEN 1:5,!3"},             // the word the context lacks
      {"GEN 1:5; GEN 1:7a", "GEN 1:5,1:7a"},            // "7a" alone would be a book
      {"GEN 1:1-3, 5; EXO 2", "GEN 1:1-3,5; EXO 2"},
      {"GEN 1:5-EXO 2:3", "GEN 1:5-50:end; EXO 1:1-2:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Checks two things for each row: the exact compact text, and that reading that text with the
    // same options gives the same items.
    RefList l(c.text, o);
    const std::string written = l.str();
    EXPECT_EQ(written, c.want);
    RefList back(written, o);
    ASSERT_EQ(back.size(), l.size()) << written;
    for (std::size_t i = 0; i < l.size(); ++i) {
      // identical() is needed here, since == would let a lost verse pass as a wildcard.
      EXPECT_TRUE(back[i]->first().identical(l[i]->first())) << back[i]->repr() << " for " << l[i]->repr();
      EXPECT_TRUE(back[i]->last().identical(l[i]->last())) << back[i]->repr() << " for " << l[i]->repr();
    }
  }
}

TEST(Reference, NumbersAreCapped) {
  // Verse arithmetic adds to chapters and verses: numbers past the cap are
  // refused when read, never stored.
  EXPECT_EQ(Ref("GEN 999:999").str(), "GEN 999:999");
  const struct { const char* text; const char* msg; } cases[] = {
      {"GEN 1:1000", "Cannot parse reference 'GEN 1:1000'"},
      {"GEN 1:2147483647;GEN 2:1", "Cannot parse reference 'GEN 1:2147483647;GEN 2:1'"},
      {"2147483647;I", "Cannot parse reference '2147483647;I'"},
      {"GEN 99999999999", "Cannot parse reference 'GEN 99999999999'"},
      {"GEN 1:1!1000", "Cannot parse reference 'GEN 1:1!1000'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The exception comes from reading, before simplify() starts; the call stands here because
    // simplify() is where the verse arithmetic would run.
    EXPECT_THROW_MSG(RefList(c.text).simplify(), ParseError, c.msg);
  }
}

TEST(ReferenceRefList, Attributes) {
  RefList l("GEN 1:1; EXO 2");
  // Values come from the first item: GEN and verse 1, not EXO.
  EXPECT_EQ(std::get<std::string>(l.getattr("book")), "GEN");
  EXPECT_EQ(std::get<long long>(l.getattr("verse")), 1);
  EXPECT_THROW_MSG(l.getattr("colour"), UnknownFieldError, "Bad attribute colour or missing references [2]");
  l.strict = true;
  EXPECT_THROW_MSG(l.getattr("book"), UnknownFieldError, "Ref attribute book queried on strict list");
  // strict blocks only getattr(); first() and last() still answer.
  EXPECT_EQ(l.first()->str(), "GEN 1:1");
  EXPECT_EQ(l.last()->str(), "EXO 2");
}

TEST(ReferenceRefList, Simplify) {
  ParseOptions o = withVrs();
  const struct { const char* text; const char* want; } cases[] = {
      {"GEN 1:1-5; GEN 1:3-8", "GEN 1:1-8"},
      {"GEN 2; GEN 1", "GEN 1-2"},
      {"GEN 1; GEN 1:5", "GEN 1"},
      {"GEN; EXO", "GEN; EXO"},
      {"GEN 1:31; GEN 2:1", "GEN 1:31-2:1"},
      {"GEN 1:4; GEN 1:1-3", "GEN 1:1-4"},
      {"GEN 1:4; GEN 1:6", "GEN 1:4,6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RefList l(c.text, o);
    // simplify() sorts by default, as the rows given out of order show. 1:31 and 2:1 join because
    // the scheme gives chapter 1 exactly 31 verses; 1:4 and 1:6 stay apart because the verse after
    // 1:4 is 1:5.
    EXPECT_EQ(text(l.simplify()), c.want);
  }
}

TEST(ReferenceRefList, BookrangeCoversWholeBooks) {
  ParseOptions o = withVrs();
  // Keeps the range across books in one item, so that bookrange() has something to split.
  o.bookranges = true;
  RefList books("GEN-DEU", o);
  std::vector<std::string> got;
  for (const auto& p : RefList::bookrange(books[0])) got.push_back(p->str());
  EXPECT_EQ(got, (std::vector<std::string>{"GEN", "EXO", "LEV", "NUM", "DEU"}));
  // A first end at chapter 1 without a verse covers its whole book.
  RefList chap("GEN 1-EXO 2", o);
  got.clear();
  for (const auto& p : RefList::bookrange(chap[0])) got.push_back(p->str());
  EXPECT_EQ(got, (std::vector<std::string>{"GEN", "EXO 1:1-EXO 2"}));  // "EXO 1:1-2" would end at verse 2
  RefList mid("GEN 3:4-EXO 1:2", o);
  got.clear();
  for (const auto& p : RefList::bookrange(mid[0])) got.push_back(p->str());
  // The last verse, 50:26, comes from the small scheme.
  EXPECT_EQ(got, (std::vector<std::string>{"GEN 3:4-50:26", "EXO 1:1-2"}));
}

TEST(ReferenceRefList, AllrefsAndAllchaps) {
  ParseOptions o = withVrs();
  RefList l("GEN 1:30-2:1; EXO 1:1", o);
  // GEN 1:30, 1:31 and 2:1 from the range, plus EXO 1:1.
  EXPECT_EQ(l.allrefs().size(), 4u);
  auto ch = l.allchaps();
  // The range gives one piece for each chapter it touches, and the single verse adds the third.
  ASSERT_EQ(ch.size(), 3u);
  EXPECT_EQ(ch[0]->str(), "GEN 1:30-31");
  EXPECT_EQ(ch[1]->str(), "GEN 2:1");
}

namespace {
// A reference class that adds operations only, as callers derive their own.
class TaggedRef : public Ref {
 public:
  using Ref::Ref;
  // Inheriting constructors does not bring in the default or copy constructor of the base, so both
  // are spelled out; the factory needs the first and conversion from a plain Ref the second.
  TaggedRef() = default;
  explicit TaggedRef(const Ref& r) : Ref(r) {}
  // Without this override a clone would be made by the base and lose the derived class.
  ItemPtr cloneItem() const override { return std::make_shared<TaggedRef>(*this); }
  std::string tag() const { return book.value_or("") + std::to_string(chapter.value_or(0)); }
};
}  // namespace

TEST(ReferenceRefList, FactoryKeepsTheClass) {
  ParseOptions o = withVrs();
  // The reader creates its references through this factory, so parsed items, both ends of a range
  // and the verses walked from it should all be TaggedRef.
  o.factory = [] { return std::make_shared<TaggedRef>(); };
  RefList l("GEN 1:30-2:2; EXO 1:1", o);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(dynamic_cast<const TaggedRef*>(&l[1]->first()), nullptr);
  EXPECT_NE(dynamic_cast<const TaggedRef*>(&l[0]->last()), nullptr);
  for (const auto& v : l[0]->verses()) EXPECT_NE(std::dynamic_pointer_cast<TaggedRef>(v), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<TaggedRef>(l.first()->clone()), nullptr);
}

TEST(ReferenceRefList, Json) {
  EXPECT_EQ(RefJSONEncoder::encode(std::set<std::string>{"GEN", "EXO"}).dump(), "[\"EXO\",\"GEN\"]");
  // The unordered set must give the same sorted text as the ordered one.
  EXPECT_EQ(RefJSONEncoder::encode(std::unordered_set<std::string>{"GEN", "EXO"}).dump(), "[\"EXO\",\"GEN\"]");
  EXPECT_EQ(RefJSONEncoder::encode(RefList("GEN 1:1; EXO 2")).dump(), "\"GEN 1:1; EXO 2\"");
  EXPECT_EQ(RefJSONEncoder::encode(*Ref::make("GEN 1:1-3")).dump(), "\"GEN 1:1-3\"");
}

TEST(ReferenceDefaultVersification, LoadsLazilyFromThreads) {
  // Several threads ask for counts at once: one loads org.vrs (whose reading
  // parses references), the others wait for it.
  std::vector<int> got(4, 0);
  std::vector<std::thread> threads;
  // Each thread captures its own i by value and writes only its own element of got, so the vector
  // needs no lock.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = Ref("GEN 1").end()->verse.value_or(0); });
  // All threads must be joined before got is read.
  for (auto& t : threads) t.join();
  for (int v : got) EXPECT_EQ(v, 31);
  EXPECT_EQ(Ref("PSA").end()->str(), "PSA 150:6");
  EXPECT_EQ(Ref::loadversification()->name, "org");
}
