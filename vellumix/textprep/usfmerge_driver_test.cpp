/*
 * Runs whole merges in temporary project folders and compares the files they write, and tests the
 * reading and writing of merge configurations directly. Most merge tests build a Project, write
 * the columns with it, call usfmerge2 and take the output apart again with columnTexts, versesOf
 * and plainText. What they look for is that no verse or word is lost or doubled, that rows are cut
 * where the scores say, and that settings come from the right file. Each Project has its own
 * folder, because a merge in Scores mode may write a configuration file that a later merge there
 * would read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "markweft/regex.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usfmerge.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

const fs::path& baseSheet() {
  static const fs::path p = testsupport::sourceDir() / "data/quillset/usfm_sb.sty";
  return p;
}

// A project folder with a print folder of the configuration "Default".
struct Project {
  // Has to stay the first member: the paths below are built from it, and members are initialised
  // in the order of their declaration.
  testsupport::TempDir tmp;
  fs::path prj = tmp / "prj";
  fs::path print = prj / "local/vellumix/Default";
  // Only named here, not created. A test that wants the shared folder makes it itself, since its
  // presence decides where the default configuration file is written.
  fs::path cfg = prj / "shared/vellumix/Default";
  fs::path out = print / "RUT-diglot.usfm";

  // The print folder has to exist before the columns or the output can be written into it.
  Project() { fs::create_directories(print); }

  // Writes the columns' texts into the print folder; their paths.
  std::vector<fs::path> columns(const std::vector<std::string>& texts) {
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Named by position, col0.usfm, col1.usfm and so on, whatever codes the merge gives the
      // columns.
      files.push_back(print / ("col" + std::to_string(i) + ".usfm"));
      writeFile(files.back(), texts[i]);
    }
    return files;
  }
};

// Every code gets the same stylesheet list, so usfmerge2 loads the sheet once and shares it.
MergeOptions options(MergeMode mode, const std::vector<std::string>& keys, const fs::path& out) {
  MergeOptions o;
  o.mode = mode;
  o.keys = keys;
  o.outpath = out;
  for (const auto& k : keys) o.stylesheets[k] = {baseSheet()};
  return o;
}

// Each column's texts in the merged file, joined, by column code.
std::map<std::string, std::string> columnTexts(const std::string& merged) {
  std::map<std::string, std::string> out;
  std::string current;
  std::istringstream in(merged);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("\\polyglotcolumn ")) {
      // "\polyglotcolumn " is 16 characters long with its space, and what follows is the code.
      current = line.substr(16);
      continue;
    }
    if (line == "\\polyglotendcols") {
      // Until the next column marker no column is open, so lines between rows belong to none.
      current.clear();
      continue;
    }
    // The line end that getline took off is put back. A column with no text in the whole file gets
    // no entry.
    if (!current.empty()) out[current] += line + "\n";
  }
  return out;
}

// The chapter and verse markers of a text, in order.
std::vector<std::string> versesOf(const std::string& usfm) {
  // Accepts a letter and a range after the number: "\c 1" gives c1, "\v 2a" gives v2a and "\v 3-4"
  // gives v3-4. Marker and number are joined, so a lost chapter shows up as well as a lost verse.
  static const markweft::Regex re(R"(\\([cv]) ([0-9]+[a-z]?(-[0-9]+)?))");
  std::vector<std::string> out;
  for (const auto& m : re.findall(usfm)) out.push_back(m.group(1) + m.group(2));
  return out;
}

// All the text of a book, white space left out, the \usfm line dropped.
std::string plainText(std::string usfm) {
  static const markweft::Regex usfmLine(R"(\\usfm [0-9.]+)");
  usfm = usfmLine.sub(usfm, "");
  UsfmReadOptions ro;
  ro.informat = "usfm";
  // Parsing leaves the markers out of the comparison, so the "\p" lines that the merge adds at the
  // end of cells make no difference.
  auto book = Usfm::readfile(markweft::Source::text(usfm), ro);
  std::string out;
  iterText(book->getroot(), [&](const std::string& t, const markweft::ElementPtr&, bool) {
    // The cast is needed because bytes of UTF-8 text can be negative as char, which isspace does
    // not accept.
    for (char c : t)
      if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  });
  return out;
}

// The merged columns, read back, must have the same chapters and verses in the same order as the
// sources, and the same text apart from white space.
TEST(UsfmergeDriver, RealTextsKeepEveryVerseOnce) {
  const std::string web = readFile(testsupport::testdataDir() / "web-ebible/09-RUTeng-web.usfm");
  const std::string ult = readFile(testsupport::testdataDir() / "ult/08-RUT.usfm");
  ASSERT_EQ(versesOf(web).size(), 89u);  // 4 chapters, 85 verses
  const struct {
    MergeMode mode;
    std::string sync;
  } cases[] = {
      {MergeMode::Doc, "normal"},   {MergeMode::Simple, "normal"}, {MergeMode::Scores, "normal"},
      {MergeMode::Scores, "verse"}, {MergeMode::Doc, "verse"},     {MergeMode::Scores, "chapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + c.sync);
    // A new project for each case. The Scores cases find no configuration and write one, which
    // must not be there for the next case.
    Project p;
    auto opts = options(c.mode, {"L", "R"}, p.out);
    opts.synchronise = c.sync;
    usfmerge2(p.columns({web, ult}), opts);
    const std::string merged = readFile(p.out);
    // With PEEK set in the environment, each merged text is also kept under /tmp, named by the
    // mode's number and the synchronisation.
    if (getenv("PEEK")) writeFile(fs::path("/tmp/peek-") += std::to_string(static_cast<int>(c.mode)) + c.sync, merged);
    auto cols = columnTexts(merged);
    EXPECT_EQ(versesOf(cols["L"]), versesOf(web));
    EXPECT_EQ(versesOf(cols["R"]), versesOf(ult));
    EXPECT_EQ(plainText(cols["L"]), plainText(web));
    EXPECT_EQ(plainText(cols["R"]), plainText(ult));
  }
}


// Three texts side by side (WEB, ULT and WEB again) in the default merge:
// every column keeps each verse once, and they go in step, block by block,
// as two do: the two copies of one text have the same blocks, and a block
// of the other text starts within two verses of theirs.
TEST(UsfmergeDriver, ThreeColumnsGoInStep) {
  const std::string web = readFile(testsupport::testdataDir() / "web-ebible/09-RUTeng-web.usfm");
  const std::string ult = readFile(testsupport::testdataDir() / "ult/08-RUT.usfm");
  Project p;
  usfmerge2(p.columns({web, ult, web}), options(MergeMode::Doc, {"L", "R", "A"}, p.out));
  const std::string merged = readFile(p.out);
  auto cols = columnTexts(merged);
  EXPECT_EQ(versesOf(cols["L"]), versesOf(web));
  EXPECT_EQ(versesOf(cols["R"]), versesOf(ult));
  EXPECT_EQ(versesOf(cols["A"]), versesOf(web));
  EXPECT_EQ(plainText(cols["R"]), plainText(ult));
  // The blocks, each column's text in it.
  std::vector<std::map<std::string, std::string>> blocks(1);
  std::string current;
  std::istringstream in(merged);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("\\polyglotcolumn ")) current = line.substr(16);
    else if (line == "\\polyglotendcols") blocks.emplace_back(), current.clear();
    else if (!current.empty()) blocks.back()[current] += line + "\n";
  }
  // A block's first verse, as chapter * 1000 + verse, counting from the
  // chapter the column reached.
  std::map<std::string, int> chapter;
  int compared = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b) + ": " + blocks[b]["L"].substr(0, 80));
    EXPECT_EQ(blocks[b]["L"], blocks[b]["A"]);
    std::map<std::string, int> first;
    for (const std::string code : {"L", "R"})
      for (const std::string& v : versesOf(blocks[b][code])) {
        // Chapter 2 verse 5 becomes 2005. For a range such as 3-4, stoi stops at the hyphen and
        // takes 3. Only a block's first verse is stored, but its chapters are followed to the end
        // for the sake of the next block.
        if (v[0] == 'c') chapter[code] = std::stoi(v.substr(1));
        else if (!first.contains(code)) first[code] = chapter[code] * 1000 + std::stoi(v.substr(1));
      }
    // Blocks in which one of the two has no verse, such as headings, have nothing to compare.
    if (first.size() == 2) {
      ++compared;
      // The factor of 1000 makes a difference of chapter far larger than 2, so the blocks must
      // also agree on the chapter.
      EXPECT_LE(std::abs(first["L"] - first["R"]), 2) << blocks[b]["R"].substr(0, 80);
    }
  }
  // Guards against a merge that passes because hardly any block had verses in both columns.
  EXPECT_GT(compared, 20);
}


// Small enough to write out the expected rows by hand: two verses in one paragraph, a heading, and
// a third verse in a paragraph of its own.
const std::string smallBook = "\\id RUT x\n\\c 1\n\\p \\v 1 a \\v 2 b\n\\s1 Head\n\\p \\v 3 c\n";

TEST(UsfmergeDriver, AColumnIsReadWithTheGrammarGivenNotACopy) {
  // Copying the grammar for every parse cost a merge a twentieth of its time.
  Project p;
  auto files = p.columns({"\\id RUT\n\\c 1\n\\zq \\v 1 a\n"});
  Sheets sheets({baseSheet()});
  // A marker added to the sheets by the test itself. The column can only be read without errors,
  // and the marker given its category, through the grammar made from these sheets.
  std::istringstream extra("\\Marker zq\n\\OccursUnder c\n\\StyleType Paragraph\n\\TextType VerseText\n");
  sheets.appendfh(extra, "extra");
  auto grammar = createGrammar(sheets);
  Usfm col = readMergeColumn(files[0], grammar);
  // Compares the pointers, so an equal copy would fail.
  EXPECT_EQ(col.grammar, grammar);
  EXPECT_FALSE(col.parser);  // a kept parser holds a copy of its own
  EXPECT_EQ(col.book, "RUT");
  ASSERT_TRUE(col.xml.errors);
  EXPECT_TRUE(col.xml.errors->empty());
  EXPECT_EQ(col.grammar->category("zq"), "versepara");
  // A file that does not exist gives its own kind of error and no empty book.
  EXPECT_THROW(readMergeColumn(p.print / "none.usfm", grammar), MissingFileError);
}

TEST(UsfmergeDriver, DocRowsEndInAParagraphUnlessAHeading) {
  Project p;
  usfmerge2(p.columns({smallBook, smallBook}), options(MergeMode::Doc, {"L", "R"}, p.out));
  const std::string id = "\\id RUT x\n\n\\usfm 3.1\n\n\\p\n";
  std::string want;
  // One cell for each row: the identification, the chapter, the paragraph with verses 1 and 2, the
  // heading and the paragraph with verse 3. All end in "\p" but the heading.
  for (const std::string& cell : {id, std::string("\\c 1\n\n\\p\n"), std::string("\n\\p \\v 1 a \\v 2 b\n\\p\n"),
                                  std::string("\n\\s1 Head\n"), std::string("\n\\p \\v 3 c\n\\p\n")})
    want += "\\polyglotcolumn L\n" + cell + "\\polyglotcolumn R\n" + cell + "\\polyglotendcols\n";
  EXPECT_EQ(readFile(p.out), want);
}

// Words before the \id line belong to no marker, yet they must come out in every mode, at the
// start of their own column and only there.
TEST(UsfmergeDriver, KeepsTextBeforeAColumnsFirstMarker) {
  for (MergeMode mode : {MergeMode::Doc, MergeMode::Simple, MergeMode::Scores}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Project p;
    usfmerge2(p.columns({"Stray words\n" + smallBook, smallBook}), options(mode, {"L", "R"}, p.out));
    auto cols = columnTexts(readFile(p.out));
    EXPECT_TRUE(cols["L"].starts_with("Stray words\n\\id RUT x")) << cols["L"];
    EXPECT_EQ(cols["R"].find("Stray"), std::string::npos);
  }
}

TEST(UsfmergeDriver, SyncMilestonesGoInScoresModeOnly) {
  const std::string book = "\\id RUT x\n\\c 1\n\\p \\v 1 a \\zcolsync\\* b\n";
  const struct {
    MergeMode mode;
    bool kept;
  } cases[] = {{MergeMode::Doc, true}, {MergeMode::Simple, true}, {MergeMode::Scores, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Project p;
    usfmerge2(p.columns({book, book}), options(c.mode, {"L", "R"}, p.out));
    const std::string merged = readFile(p.out);
    // Doc and Simple write the chunks as they are, while Scores passes them through
    // withoutColSync.
    EXPECT_EQ(merged.find("\\zcolsync") != std::string::npos, c.kept) << merged;
    EXPECT_NE(merged.find("\\v 1 a"), std::string::npos);
    // The words on both sides of the milestone must survive its removal.
    EXPECT_NE(merged.find(" b\n"), std::string::npos);
  }
}

TEST(UsfmergeDriver, SimpleMergeWritesEveryColumn) {
  Project p;
  // The same verses as in smallBook, but divided into paragraphs differently; the third text has
  // them all in one paragraph. The columns thus have unequal numbers of chunks to pair.
  const std::string other = "\\id RUT y\n\\c 1\n\\p \\v 1 a\n\\p \\v 2 b\n\\s1 Head\n\\p \\v 3 c\n";
  const std::string third = "\\id RUT z\n\\c 1\n\\p \\v 1 a \\v 2 b \\v 3 c\n";
  usfmerge2(p.columns({smallBook, other, third}), options(MergeMode::Simple, {"L", "R", "A"}, p.out));
  auto cols = columnTexts(readFile(p.out));
  // As columnTexts lists only columns that have text, this shows that the third one was written at
  // all.
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(versesOf(cols["L"]), versesOf(smallBook));
  EXPECT_EQ(versesOf(cols["R"]), versesOf(other));
  EXPECT_EQ(versesOf(cols["A"]), versesOf(third));
}

// Without any configuration file the merge still runs and leaves a default file behind: in the
// shared folder if there is one, otherwise in the print folder.
TEST(UsfmergeDriver, ScoresWithoutConfigurationWriteTheDefaultFile) {
  for (bool cfgExists : {false, true}) {
    SCOPED_TRACE(cfgExists);
    Project p;
    if (cfgExists) fs::create_directories(p.cfg);
    usfmerge2(p.columns({smallBook, smallBook}), options(MergeMode::Scores, {"L", "R"}, p.out));
    const fs::path written = (cfgExists ? p.cfg : p.print) / "merge-normal.cfg";
    ASSERT_TRUE(fs::exists(written));
    // The expected flags are the defaults with the three changes that usfmerge2 makes for Scores
    // mode before it looks for a file. They appear in the file as comments.
    EXPECT_EQ(readFile(written), SyncPointsText("", "Default", SyncMode::Normal, "normal", [] {
                MergeFlags f = MergeFlags::defaults();
                f.set(MergeF::NoSplitNB, false);
                f.set(MergeF::ChunkOnVerses);
                f.set(MergeF::HeadWithChapter, false);
                return f;
              }()));
    // The file is written in one place, never in both.
    EXPECT_EQ(fs::exists(p.print / "merge-normal.cfg"), !cfgExists);
  }
}

// The number of rows shows which file was used: 5 when the verses are cut, 3 when only the
// chapters are.
TEST(UsfmergeDriver, ScoresComeFromTheFirstConfigurationFileFound) {
  const std::string book = "\\id RUT x\n\\c 1\n\\p \\v 1 a\n\\v 2 b\n\\v 3 c\n";
  // Chapters synchronise everywhere; verses only where the column sections count.
  const std::string byColumn = "[DEFAULT]\nCHAPTER = 1\n[L]\nVERSE = 1\n[R]\nVERSE = 1\n";
  const std::string chaptersOnly = "[DEFAULT]\nCHAPTER = 1\n";
  enum Where { Print, Config, Prj };
  const struct {
    const char* name;
    std::vector<std::pair<Where, std::string>> files;
    long rows;
  } cases[] = {
      {"print folder", {{Print, byColumn}}, 5},
      {"configuration folder", {{Config, byColumn}}, 5},
      {"project folder: column sections ignored", {{Prj, byColumn}}, 3},
      {"the print folder first", {{Print, chaptersOnly}, {Config, byColumn}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    fs::create_directories(p.cfg);
    for (const auto& [where, text] : c.files)
      writeFile((where == Print ? p.print : where == Config ? p.cfg : p.prj) / "merge-normal.cfg", text);
    usfmerge2(p.columns({book, book}), options(MergeMode::Scores, {"L", "R"}, p.out));
    const std::string merged = readFile(p.out);
    long rows = 0;
    // Counts the rows by their end markers. Stepping on by one keeps the search from finding the
    // same marker again.
    for (std::size_t at = 0; (at = merged.find("\\polyglotendcols", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, c.rows) << merged;
  }
}

TEST(UsfmergeDriver, ASecondaryColumnElsewhereLooksInItsOwnFoldersFirst) {
  const std::string book = "\\id RUT x\n\\c 1\n\\p \\v 1 a\n\\v 2 b\n\\v 3 c\n";
  Project p;
  // A second project with a configuration of another name, so that the second column shares no
  // folder with the first.
  const fs::path otherPrint = p.tmp / "prj2/local/vellumix/Other";
  fs::create_directories(otherPrint);
  // The primary finds the project file; the secondary its own print folder's
  // file, which makes every verse a row of its own, before the primary's
  // project file.
  writeFile(p.prj / "merge-normal.cfg", "[DEFAULT]\nCHAPTER = 1\n");
  // A VERSE of 2 gives the secondary 2 * 51 = 102, enough to cut at a verse by itself, since the
  // primary's file gives verses nothing.
  writeFile(otherPrint / "merge-normal.cfg", "[DEFAULT]\nCHAPTER = 1\n[R]\nVERSE = 2\n");
  auto files = p.columns({book});
  files.push_back(otherPrint / "col1.usfm");
  writeFile(files.back(), book);
  usfmerge2(files, options(MergeMode::Scores, {"L", "R"}, p.out));
  const std::string merged = readFile(p.out);
  long rows = 0;
  for (std::size_t at = 0; (at = merged.find("\\polyglotendcols", at)) != std::string::npos; ++at) ++rows;
  // Had the secondary taken the primary's project file, no column would score its verses and there
  // would be fewer rows.
  EXPECT_EQ(rows, 5) << merged;
}

// Checks the pieces of the text, its length and its end, and then reads it back, so that writer
// and reader stay in agreement.
TEST(UsfmergeDriver, DefaultFileText) {
  const std::string text = SyncPointsText("", "Default", SyncMode::Normal, "normal", MergeFlags::defaults());
  EXPECT_TRUE(text.starts_with("# Custom merge configuration file.\n"
                               "# This was written because no merge-normal.cfg file could be found.\n"));
  const std::string_view parts[] = {
      "# paragraph counter.\n\n[FLAGS]\n\n# ChunkOnVerses = False\n# NoSplitNB = True\n",
      "# CLwithChapter = False\n\n[DEFAULT]\n\n#A normal chapter number\nCHAPTER = 1\n#A heading (e.g. s1)\nHEADING = 1\n",
      "#A generic paragraph (normally turned into something else)\nBODY = 0\n#A table\nTABLE = 0\n",
      "CHAPTERHEAD = 1\nCHAPTERDESC = 0\n#A Heading that is just before PREVERSEPAR\nPREVERSEHEAD = 1\n",
      "PARUSERSYNC = 1\n\n[L]\n\nWEIGHT = 51\n\n[R]\n\nWEIGHT = 51\n\n[Default]\n\n",
  };
  for (auto part : parts) EXPECT_NE(text.find(part), std::string::npos) << part;
  // SyncPointsText leaves out the kinds whose description starts with "(!)", and these two names
  // must not turn up in the file.
  EXPECT_EQ(text.find("ID ="), std::string::npos);
  EXPECT_EQ(text.find("NPARA"), std::string::npos);
  EXPECT_TRUE(text.ends_with("[Default]\n\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 87);  // 25 header lines, 62 of sections

  // Read back by a secondary column: weight 1 from [DEFAULT] times 51 from
  // [R]; the commented flags change nothing.
  MergeFlags flags = MergeFlags::defaults();
  auto scores = ReadSyncPointsText(text, "t", "R", "", "Default", flags);
  EXPECT_EQ(scores[ChunkType::HEADING], 51);
  EXPECT_EQ(scores[ChunkType::VERSE], 0);
  // The reader starts at kind 1, so this one has no entry. It is tested with count because the
  // subscript would add one.
  EXPECT_EQ(scores.count(ChunkType::DEFSCORE), 0u);
  EXPECT_EQ(flags, MergeFlags::defaults());
}

// One text read under different names. The first matching section supplies the values and
// [DEFAULT] fills in the rest, including VERSE = 1, which the weight then multiplies.
TEST(UsfmergeDriver, ReadSyncPointsSections) {
  const std::string text =
      "[DEFAULT]\nVERSE = 1\n[L]\nWeight = 40\nHEADING = 2\nCHAPTER = 150\n[Default]\nHEADING = 0.5\n"
      "[x]\nHEADING = 3\n[x-R]\nHEADING = -1\n";
  const struct {
    std::optional<std::string> colkey;
    std::string variety, cfgname;
    double heading, chapter, verse;
  } cases[] = {
      {"L", "", "Default", 80, 150, 40},   // [L]: values up to 2 times WEIGHT, others as they are
      {std::nullopt, "", "Default", 25.5, 0, 51},  // column sections do not count: [Default]
      {std::nullopt, "", "Other", 0, 0, 51},       // nothing: [DEFAULT] by way of zzzDEFAULT
      {"R", "x", "Default", -51, 0, 51},   // the variety's column section first
      {"L", "x", "Default", 3, 0, 51},     // then the variety
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colkey.value_or("-") + " " + c.variety + " " + c.cfgname);
    MergeFlags flags;
    // No weight is passed, so the default applies unless the chosen section has its own: 0.5 gives
    // 25.5 and -1 gives -51. The last case stays at 51 for the verse because the weight of 40 in
    // [L] is not read once [x] is chosen.
    auto s = ReadSyncPointsText(text, "t", c.colkey, c.variety, c.cfgname, flags);
    EXPECT_EQ(s[ChunkType::HEADING], c.heading);
    EXPECT_EQ(s[ChunkType::CHAPTER], c.chapter);
    EXPECT_EQ(s[ChunkType::VERSE], c.verse);
    // A kind that no section names still has an entry, and it is 0.
    EXPECT_EQ(s[ChunkType::PARVERSE], 0);
  }
}

TEST(UsfmergeDriver, ReadSyncPointsFlagsAndFaults) {
  MergeFlags flags = MergeFlags::defaults();
  (void)ReadSyncPointsText("[FLAGS]\nheadwithtext = yes\nNoSplitNB = Off\n", "t", "L", "", "D", flags);
  // Flag names are found whatever their case, and "yes" and "Off" are taken as booleans.
  EXPECT_TRUE(flags.has(MergeF::HeadWithText));
  EXPECT_FALSE(flags.has(MergeF::NoSplitNB));
  // A flag that the text does not mention keeps the value it came with.
  EXPECT_TRUE(flags.has(MergeF::HeadWithChapter));

  const struct {
    std::string text, message;
  } cases[] = {
      {"[L]\nHEADING = much\n", "t: [L]: Not a number: much"},
      {"[L]\nWEIGHT = heavy\n", "t: [L]: Not a number: heavy"},
      {"[FLAGS]\nHeadWithText = maybe\n", "Not a boolean: maybe"},
      {"[L]\nHEADING = 1\nheading = 2\n", "t, line 3: option heading occurs twice in section [L]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      MergeFlags f;
      (void)ReadSyncPointsText(c.text, "t", "L", "", "D", f);
      // Reached only when nothing was thrown. Without it a text accepted by mistake would pass the
      // test.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The same Doc merge is run before and after a Scores merge whose file changes several flags.
// Equal output shows that the flags belong to one call.
TEST(UsfmergeDriver, NothingLeaksFromOneMergeToTheNext) {
  Project p;
  auto files = p.columns({smallBook, smallBook});
  usfmerge2(files, options(MergeMode::Doc, {"L", "R"}, p.out));
  const std::string before = readFile(p.out);
  // One block holds verses 1 and 2: the doc merge does not cut at verses.
  EXPECT_NE(before.find("\\v 1 a \\v 2 b"), std::string::npos);

  // Placed in the print folder, where the Scores merge looks first. The Doc merges do not look for
  // it.
  writeFile(p.print / "merge-normal.cfg",
            "[FLAGS]\nHeadWithText = yes\nSwapChapterHead = yes\nChunkOnVerses = yes\n[DEFAULT]\nVERSE = 1\n");
  usfmerge2(files, options(MergeMode::Scores, {"L", "R"}, p.out));
  EXPECT_EQ(readFile(p.out).find("\\v 1 a \\v 2 b"), std::string::npos);  // cut at every verse

  usfmerge2(files, options(MergeMode::Doc, {"L", "R"}, p.out));
  EXPECT_EQ(readFile(p.out), before);
}

TEST(UsfmergeDriver, ChangeRulesRunOverTheWholeText) {
  Project p;
  ChangeRules rules;
  ChangeRule rule;
  // The pattern reaches from the end of one row into the start of the next, so it can match only
  // if the rule is given the merged text as a whole.
  rule.pattern = std::make_shared<const markweft::Regex>("\\\\polyglotendcols\\n\\\\polyglotcolumn L");
  rule.replacement = markweft::Template("\\\\polyglotendcols\\n\\\\polyglotcolumn L % next");
  rule.location = "test";
  rules.push_back(std::make_shared<const ChangeRule>(rule));
  ChangeRule bad;  // refers to a group it does not have: reported, passed over
  bad.pattern = std::make_shared<const markweft::Regex>("x");
  bad.replacement = markweft::Template("\\9");
  bad.location = "test 2";
  rules.push_back(std::make_shared<const ChangeRule>(bad));
  auto opts = options(MergeMode::Doc, {"L", "R"}, p.out);
  opts.changes = &rules;
  opts.book = "RUT";
  // Has to be in place before the merge, as it collects what is logged from then on.
  testsupport::LogCapture log;
  usfmerge2(p.columns({smallBook, smallBook}), opts);
  const std::string merged = readFile(p.out);
  // Exactly one message, for the bad rule. A Doc merge looks for no configuration file and so logs
  // nothing about one.
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("test 2"), std::string::npos) << log.messages()[0];
  // The rule sees the end of one block and the start of the next together.
  EXPECT_EQ(std::count(merged.begin(), merged.end(), '%'), 4);
}

TEST(UsfmergeDriver, DebugFilesHoldEachColumnsChunks) {
  Project p;
  auto opts = options(MergeMode::Doc, {"L", "R"}, p.out);
  opts.debug = true;
  usfmerge2(p.columns({smallBook, "\\id RUT y\n\\c 1\n\\p \\v 1 z\n"}), opts);
  // The column's chunks as collected: no polyglot markers and no "\p" added after each cell,
  // unlike the output itself.
  EXPECT_EQ(readFile(p.out.string() + "-R"), "\\id RUT y\n\n\\usfm 3.1\n\n\\c 1\n\n\n\\p \\v 1 z\n");
  EXPECT_NE(readFile(p.out.string() + "-L").find("\\s1 Head"), std::string::npos);
  // A later merge that does not ask for them writes none.
  const fs::path later = p.print / "later.usfm";
  usfmerge2(p.columns({smallBook, smallBook}), options(MergeMode::Doc, {"L", "R"}, later));
  // The debug files are named after the output path, so a new name shows whether this merge wrote
  // any.
  EXPECT_FALSE(fs::exists(later.string() + "-L"));
}

// Each case spoils one setting and expects the exact message. The checks in usfmerge2 run in a
// fixed order, so a case must be sound in everything that is tested before its own fault.
TEST(UsfmergeDriver, Refusals) {
  Project p;
  auto files = p.columns({smallBook, smallBook});
  // The message about codes and files lists the paths, which differ from run to run with the
  // temporary folder.
  const std::string f0 = files[0].string(), f1 = files[1].string();
  auto base = [&] { return options(MergeMode::Doc, {"L", "R"}, p.out); };
  const struct {
    const char* name;
    std::function<MergeOptions()> make;
    std::string message;
  } cases[] = {
      {"codes and files", [&] { return options(MergeMode::Doc, {"L", "R", "A"}, p.out); },
       "Cannot have keys L, R, A different length from files " + f0 + ", " + f1},
      {"repeated code",
       [&] {
         auto o = options(MergeMode::Doc, {"L", "L"}, p.out);
         // Scores as a list are needed here, because the search for repeated codes is made while
         // they are paired with the codes.
         o.scores = std::vector<int>{50, 50};
         return o;
       },
       "Cannot have reapeated entries in key array! (L already seen)"},
      {"too few scores",
       [&] {
         auto o = base();
         o.scores = std::vector<int>{50};
         return o;
       },
       "Cannot have 2 keys and 1 scores!"},
      {"too many scores",
       [&] {
         auto o = base();
         // The surplus score has no code to go with and is noticed only by the count.
         o.scores = std::vector<int>{50, 50, 50};
         return o;
       },
       "Cannot have 2 keys and 3 scores!"},
      {"scores for other codes",
       [&] {
         auto o = base();
         // Two scores for two columns pass the count, so only the lookup by code can find that R
         // has none.
         o.scores = std::map<std::string, int>{{"L", 50}, {"A", 50}};
         return o;
       },
       "No score provided for R"},
      {"no stylesheet",
       [&] {
         auto o = base();
         o.stylesheets.erase("R");
         return o;
       },
       "No stylesheet provided for R"},
      {"empty stylesheet",
       [&] {
         auto o = base();
         // A stylesheet file that does not exist leaves the sheets empty, which is what gets
         // refused.
         o.stylesheets["R"] = {p.tmp / "none.sty"};
         return o;
       },
       "Could not find styling data in " + (p.tmp / "none.sty").string()},
      {"synchronisations",
       [&] {
         auto o = base();
         // Three modes for two columns. One mode would have been taken for both.
         o.synchronise = "normal,verse,chapter";
         return o;
       },
       "Cannot have 2 keys and 3 synchronisation modes!"},
      {"unknown synchronisation",
       [&] {
         auto o = base();
         // Mode names are told apart by case. The number of modes is right and a Doc merge reads
         // no scores, so this is refused no earlier than the building of the collectors.
         o.synchronise = "normal,Verse";
         return o;
       },
       "Synchronise method 'Verse' not recognised."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      usfmerge2(files, c.make());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The whole text is compared, so any change of wording in the driver has to be made here
      // too.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW_MSG(mergeModeOf("both"), InvalidValueError, "Unknown merge mode 'both'");
  // The settings are all in order here, so the merge gets as far as reading the first column.
  EXPECT_THROW(usfmerge2({p.tmp / "missing.usfm", files[1]}, base()), MissingFileError);
}

}  // namespace
}  // namespace vellumix
