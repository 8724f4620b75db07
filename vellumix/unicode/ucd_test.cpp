/*
 * Checks property lookup, reverse search, the normal forms and the quick check against tables of
 * characters with known answers. The tests reach the process-wide database through ucd() and the
 * free functions and only read it, so they may run in any order. The table tests compare
 * normalised texts as struni() code point lists, because a failure then shows which marks differ
 * where the glyphs would look alike.
 */
#include "vellumix/unicode/ucd.h"

#include <thread>

#include "markweft/ustring.h"
#include "support/testsupport.h"

using namespace vellumix::unicode;
using markweft::toUtf8;

namespace {

// Cases are written as code points so that single marks and their order stay visible; the database
// takes UTF-8, hence the conversion.
std::string u(std::u32string_view s) { return toUtf8(s); }

}  // namespace

TEST(Ucd, PropertiesInUcdSpelling) {
  // The code points are all assigned, so an empty expected text means an absent or self mapping,
  // not a missing record, which get_ucd() also reports as empty. U+00DF separates two upper-case
  // mappings: uc gives the two letters SS, while suc, limited to one character, leaves it as
  // itself.
  const struct { char32_t cp; std::string_view key, want; } cases[] = {
      {0x41, "sc", "Latn"},
      {0x20, "sc", "Zyyy"},
      {0x301, "sc", "Zinh"},
      {0x5D0, "sc", "Hebr"},
      {0x41, "gc", "Lu"},
      {0x301, "ccc", "230"},
      {0x316, "ccc", "220"},
      {0x41, "ccc", "0"},
      {0xC5, "dt", "can"},
      {0xFB01, "dt", "com"},
      {0x41, "dt", "none"},
      {0xC5, "dm", "A\u030A"},
      {0x41, "dm", ""},           // no decomposition: empty text
      {0x61, "uc", "A"},
      {0x41, "uc", ""},           // maps to itself: empty text
      {0xDF, "uc", "SS"},
      {0xDF, "suc", ""},
      {0x28, "bmg", ")"},
      {0x41, "na", "LATIN CAPITAL LETTER A"},
      {0x4E00, "na", "CJK UNIFIED IDEOGRAPH-4E00"},
      {0x20000, "na", "CJK UNIFIED IDEOGRAPH-20000"},
      {0x41, "age", "1.1"},
      {0x20AC, "age", "2.1"},
      {0xBD, "nv", "1/2"},
      {0x35, "nv", "5"},
      {0x41, "nv", "NaN"},
      {0x1100, "JSN", "G"},
      {0x11C2, "JSN", "H"},
      {0x41, "blk", "ASCII"},
      {0xC5, "NFD_QC", "N"},
      {0x301, "NFC_QC", "M"},
      {0x958, "Comp_Ex", "Y"},
      {0x958, "CE", "Y"},
      {0x340, "CE", "N"},         // a singleton: fully excluded, not listed
      {0x41, "Alpha", "Y"},
      {0x24B6, "OAlpha", "Y"},
      {0x41, "OAlpha", "N"},
      {0xC5, "XO_NFD", "Y"},
      {0x41, "XO_NFD", "N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(struni(toUtf8(c.cp)) + " " + std::string(c.key));
    EXPECT_EQ(get_ucd(c.cp, c.key), c.want);
  }
}

TEST(Ucd, GetGivesTypedValuesAndFailsClearly) {
  const UCD& db = ucd();
  EXPECT_EQ(db.get(0x41, "Upper"), markweft::Value(true));
  EXPECT_EQ(db.get(0x61, "Upper"), markweft::Value(false));
  EXPECT_EQ(db.get(0x301, "ccc", true), markweft::Value(230LL));
  // The stored script number is ICU's own, so it is not written out here but turned back into text
  // by enumstr().
  const auto sc = std::get<long long>(db.get(0x41, "sc", true));
  EXPECT_EQ(db.enumstr("sc", sc), "Latn");
  EXPECT_EQ(db.enumstr("na", 7), "7");  // not enumerated: the value itself
  EXPECT_THROW_MSG(db.get(0x378, "sc"), UCDError, "Undefined codepoint 0378");
  EXPECT_THROW_MSG(db.get(0x41, "xyz"), UCDError, "Unknown key: xyz");
  EXPECT_THROW_MSG(db.get(0x41, "GCB"), UCDError, "Unknown key: GCB");  // not stored
  // Surrogates and noncharacters have no record, but U+E000 does: private use is a category of its
  // own, not unassigned.
  EXPECT_FALSE(db.hasRecord(0xD800));
  EXPECT_FALSE(db.hasRecord(0xFFFF));
  EXPECT_TRUE(db.hasRecord(0xE000));
  // The module function turns an undefined code point into the empty text.
  EXPECT_EQ(get_ucd(0x378, "sc"), "");
}

TEST(Ucd, FindAll) {
  const auto hebrewLetters = find_ucd("sc", "Hebr");
  ASSERT_FALSE(hebrewLetters.empty());
  EXPECT_NE(std::find(hebrewLetters.begin(), hebrewLetters.end(), 0x5D0), hebrewLetters.end());
  EXPECT_EQ(find_ucd("sc", "NotAScript"), std::vector<char32_t>{});
  const auto excluded = find_ucd("CE", "Y");
  EXPECT_NE(std::find(excluded.begin(), excluded.end(), 0x958), excluded.end());
  // front() relies on findall() returning code points in ascending order: U+0316 is the lowest
  // with class 220.
  EXPECT_EQ(find_ucd("ccc", "220").front(), 0x316);
}

TEST(Ucd, Decomposition) {
  // Hangul can be checked by arithmetic: U+D7A3 is syllable 11171 = 18*588 + 20*28 + 27, which
  // gives U+1112, U+1175 and U+11C2. U+1E69 needs two steps, first to U+1E63 U+0307, then U+1E63
  // to s U+0323.
  const struct { std::u32string in, want; } cases[] = {
      {U"\u00C5", U"\u0041\u030A"},
      {U"\uAC01", U"\u1100\u1161\u11A8"},
      {U"\uD7A3", U"\u1112\u1175\u11C2"},
      {U"\u0061\u0316\u0301", U"\u0061\u0316\u0301"},  // 220 before 230: kept
      {U"\u0061\u0301\u0316", U"\u0061\u0316\u0301"},  // reordered
      {U"\u1E69", U"s\u0323\u0307"},                    // recursive expansion
      {U"\u0378x", U"\u0378x"},                          // unassigned: stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(struni(u(c.in)));
    EXPECT_EQ(struni(ucd().nfd(u(c.in))), struni(u(c.want)));
  }
}

TEST(Ucd, NormalizeForms) {
  const struct { std::u32string in; NormalForm form; std::u32string want; } cases[] = {
      {U"\uFB01", NormalForm::NFKD, U"fi"},
      {U"x\u00C5", NormalForm::NFKD, U"xA\u030A"},
      {U"ab\u1100\u1161", NormalForm::NFC, U"ab\uAC00"},
      {U"\uAC00\u11A8", NormalForm::NFC, U"\uAC01"},
      {U"\u1100x", NormalForm::NFC, U"\u1100x"},           // lone jamo stays
      {U"A\u030A", NormalForm::NFC, U"\u00C5"},
      {U"\u0915\u093C", NormalForm::NFC, U"\u0915\u093C"},  // U+0958 is excluded
      {U"\u00C5", NormalForm::NFD, U"A\u030A"},
      {U"\uFB01", NormalForm::NFKC, U"fi"},
      {U"", NormalForm::NFD, U""},
  };
  for (const auto& c : cases) {
    // The form goes into the trace as its enum position, 0 for NFC to 3 for NFKD, since U+FB01
    // occurs under two forms and its code point alone would not identify the case.
    SCOPED_TRACE(struni(u(c.in)) + " " + std::to_string(static_cast<int>(c.form)));
    EXPECT_EQ(struni(normal_ucd(u(c.in), c.form)), struni(u(c.want)));
  }
  EXPECT_EQ(struni(normal_ucd(u(U"A\u030A"))), "00C5");  // NFC by default
}

TEST(Ucd, FormNames) {
  const struct { std::string_view name; std::optional<NormalForm> form; } cases[] = {
      {"NFC", NormalForm::NFC}, {"nfc", NormalForm::NFC},  {"NFD", NormalForm::NFD},
      {"nfd", NormalForm::NFD}, {"NfKc", NormalForm::NFKC}, {"NFKD", NormalForm::NFKD},
      {"XYZ", std::nullopt},    {"nfx", std::nullopt},      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalFormNamed(c.name), c.form) << c.name;
}

TEST(Ucd, QuickCheck) {
  const UCD& db = ucd();
  EXPECT_TRUE(db.isnormalized("", NormalForm::NFC));
  EXPECT_TRUE(db.isnormalized("abc", NormalForm::NFD));
  EXPECT_FALSE(db.isnormalized(u(U"\u00C5"), NormalForm::NFD));
  EXPECT_FALSE(db.isnormalized(u(U"A\u030A"), NormalForm::NFC));  // "maybe" counts as no
  // Neither mark has a failing NFD quick-check value; class 230 standing before 220 is what makes
  // the answer false.
  EXPECT_FALSE(db.isnormalized(u(U"a\u0301\u0316"), NormalForm::NFD));
  EXPECT_TRUE(db.isnormalized(u(U"a\u0316\u0301"), NormalForm::NFD));
  EXPECT_FALSE(db.isnormalized(u(U"\uFB01"), NormalForm::NFKC));
  EXPECT_TRUE(db.isnormalized(u(U"\uFB01"), NormalForm::NFC));
}

TEST(Ucd, ThreadsThatStartTogetherShareAWorkingDatabase) {
  // The first use may come from several threads at once: each gets a
  // database that answers (run under the sanitizers, a race shows here).
  std::string seen[4];
  std::vector<std::thread> threads;
  // Each thread writes only its own element of seen, so the database is the one thing they share.
  for (auto& s : seen) threads.emplace_back([&s] { s = ucd().nfd("\u00C5") + ucd().nfc("A\u030A"); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, "A\u030A\u00C5");
}
