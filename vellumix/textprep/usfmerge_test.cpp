/*
 * Parses short USFM texts and checks how they are cut into typed chunks and how the chunks of
 * several columns are lined up in rows. Text goes through collect(), which reads it with one
 * shared stylesheet and builds a Collector on the tree; the chunks are then read from its acc
 * list. The first tests look at tables, scores, chunk types, labels and written text, the next at
 * chunks that are moved or folded together. The last ones hand collectors to alignChunks,
 * alignSimple or alignScores. Chunks and rows are mostly compared as short strings, so a failure
 * shows the whole sequence.
 */
#include "vellumix/textprep/usfmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

// The shipped base stylesheet, plus a marker that sets sync points.
Sheets& testSheets() {
  // Built on the first call and shared by all tests. It is returned by reference because readers
  // and collectors are handed its address, so it has to outlive them.
  static Sheets s = [] {
    Sheets sh({testsupport::sourceDir() / "data/quillset/usfm_sb.sty"});
    // zsync is a milestone and zpara a paragraph, and both carry the diglotsync property. That
    // lets the tests put a sync point inside a paragraph or make one that is a paragraph itself.
    std::istringstream extra(
        "\\Marker zsync\n\\StyleType Milestone\n\\TextProperties diglotsync\n"
        "\\Marker zpara\n\\StyleType Paragraph\n\\TextProperties paragraph diglotsync\n");
    sh.appendfh(extra, "extra");
    return sh;
  }();
  return s;
}

// Members are destroyed in reverse order, so the collector goes before the book whose root it was
// built from. Keep the book declared first.
struct Column {
  Usfm book;
  std::unique_ptr<Collector> collector;
};

// The flags parameter replaces whatever opts.flags held, so flags set in the options are lost.
// Pass them as the second argument.
Column collect(const std::string& usfm, MergeFlags flags = MergeFlags::defaults(), CollectorOptions opts = {}) {
  UsfmReadOptions ro;
  ro.sheet = &testSheets();
  ro.informat = "usfm";
  auto book = Usfm::readfile(markweft::Source::text(usfm), ro);
  EXPECT_TRUE(book);
  opts.stylesheet = &testSheets();
  // Options without scores get 51 here. A test of missing scores therefore has to construct the
  // Collector itself, as CollectorRefusals does.
  if (!opts.scores) opts.scores = ScoreSpec(51.0);
  opts.flags = flags;
  // The root is taken first because the return statement moves the book out. Braced initialisers
  // run left to right, so the book has already moved when the Collector is built.
  auto root = book->getroot();
  return Column{std::move(*book), std::make_unique<Collector>(root, std::move(opts))};
}

// "KIND c:v/count" for each chunk.
std::vector<std::string> summary(const Collector& col) {
  // Only type, chapter, verse and paragraph count are shown. The end of a verse range and the
  // chunk's text do not appear, so they need checks of their own.
  std::vector<std::string> out;
  for (const auto& c : col.acc)
    out.push_back(std::string(chunkTypeName(c->type)) + " " + std::to_string(c->chapter) + ":" +
                  std::to_string(c->verse) + "/" + std::to_string(c->pnum));
  return out;
}

// Starts from the defaults and applies "on" before "off", so a flag named in both lists ends up
// cleared.
MergeFlags with(std::initializer_list<MergeF> on, std::initializer_list<MergeF> off = {}) {
  MergeFlags f = MergeFlags::defaults();
  for (auto x : on) f.set(x);
  for (auto x : off) f.set(x, false);
  return f;
}

using Strings = std::vector<std::string>;

// Without a sync argument the synchronise option stays unset, which is different from passing an
// empty name.
CollectorOptions options(ScoreSpec scores, std::optional<std::string> sync = std::nullopt) {
  CollectorOptions o;
  o.scores = std::move(scores);
  o.synchronise = std::move(sync);
  return o;
}

// Pins the lookup tables, including their gaps. A type without a class gives an empty string,
// while an unknown name or a missing weight gives nullopt. Names are case-sensitive: "CHAPTERHEAD"
// is found and "chapterhead" is not.
TEST(Usfmerge, ChunkTypeTables) {
  EXPECT_EQ(chunkTypeName(ChunkType::PARUSERSYNC), "PARUSERSYNC");
  EXPECT_EQ(static_cast<int>(ChunkType::PARUSERSYNC), 22);
  EXPECT_EQ(chunkClass(ChunkType::NBCHAPTER), "CHAPTER");
  EXPECT_EQ(chunkClass(ChunkType::DEFSCORE), "");
  EXPECT_EQ(chunkOrder(ChunkType::PREVERSEPAR), 3);
  EXPECT_EQ(chunkOrder(ChunkType::NB), 9);
  EXPECT_EQ(chunkTypeOf("CHAPTERHEAD"), ChunkType::CHAPTERHEAD);
  EXPECT_EQ(chunkTypeOf("chapterhead"), std::nullopt);
  // A missing weight is not the same as a weight of 0 in this table, though both lead to a score
  // of 0 in the ScoreTable test below.
  EXPECT_EQ(syncWeight(SyncMode::Normal, ChunkType::NBCHAPTER), std::nullopt);
  EXPECT_EQ(syncWeight(SyncMode::Verse, ChunkType::VERSE), 1);
  EXPECT_EQ(syncWeight(SyncMode::Custom, ChunkType::CHAPTER), std::nullopt);
}

// A single number is scaled by the weights of the sync mode: VERSE gets 0 from 51 in "normal" mode
// but 34 from 34 in "verse" mode, where its weight is 1. A table of scores is used as given, and a
// type it leaves out, such as CHAPTER, takes the DEFSCORE value of 10.
TEST(Usfmerge, ScoreTable) {
  auto c = collect("", MergeFlags::defaults(), options(ScoreSpec(51.0), "normal"));
  EXPECT_EQ(c.collector->scores[ChunkType::HEADING], 51);
  EXPECT_EQ(c.collector->scores[ChunkType::VERSE], 0);       // weight 0
  EXPECT_EQ(c.collector->scores[ChunkType::NBCHAPTER], 0);   // not in the table
  EXPECT_EQ(c.collector->scores[ChunkType::DEFSCORE], 51);

  auto v = collect("", MergeFlags::defaults(), options(ScoreSpec(34.0), "verse"));
  EXPECT_EQ(v.collector->scores[ChunkType::VERSE], 34);

  CollectorOptions o = options(ScoreSpec(ChunkScores{{ChunkType::HEADING, 80}, {ChunkType::DEFSCORE, 10}}));
  // Protection is keyed by marker, not by chunk type, and its value is negated: 7 for nb gives
  // NBCHAPTER a score of -7 instead of the default 10.
  o.protect = {{"nb", 7}};
  auto m = collect("", MergeFlags::defaults(), o);
  EXPECT_EQ(m.collector->scores[ChunkType::HEADING], 80);
  EXPECT_EQ(m.collector->scores[ChunkType::CHAPTER], 10);
  EXPECT_EQ(m.collector->scores[ChunkType::NBCHAPTER], -7);  // protection of \nb
}

// Both refusals concern the options, so a null root is enough here. Mode names are case-sensitive:
// "normal" is accepted in the ScoreTable test, "Normal" is refused.
TEST(Usfmerge, CollectorRefusals) {
  EXPECT_THROW_MSG(Collector(nullptr, {}), InvalidValueError,
                   "Scores can be integer or ChunkType:Score values, but must be supplied!");
  EXPECT_THROW_MSG(Collector(nullptr, options(ScoreSpec(1.0), "Normal")), UnknownNameError,
                   "Synchronise method 'Normal' not recognised.");
}

// A folded chunk disappears from the list because its elements now belong to another chunk, so a
// shorter list does not mean lost text. The count after the slash returns to 0 at a new chapter or
// verse: after 1:1/0 a heading is 1:1/1 and the next paragraph 1:1/2. Verse letters are dropped,
// so 12a is listed as 12 and the sync address RUT1v7b as 1:7.
TEST(Usfmerge, Typing) {
  const struct {
    const char* name;
    std::string usfm;
    // The cases rely on the defaults having HeadWithChapter on and ChunkOnVerses off. Changing a
    // default shifts many of the expected lists.
    MergeFlags flags;
    Strings want;
  } cases[] = {
      {"titles share a chunk, \\cl before chapter 1 is a title",
       "\\id RUT\n\\h Ruth\n\\mt1 The Book\n\\mt2 of Ruth\n\\cl Chapter\n\\c 1\n\\p \\v 1 a\n",
       MergeFlags::defaults(),
       {"ID 0:0/1", "HEADER 0:0/2", "TITLE 0:0/3", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0"}},
      {"\\cl after a chapter number is a chapter head, folded into the chapter",
       "\\id RUT\n\\c 1\n\\cl One\n\\p \\v 1 a\n", MergeFlags::defaults(),
       {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0"}},
      {"... kept apart without HeadWithChapter", "\\id RUT\n\\c 1\n\\cl One\n\\p \\v 1 a\n",
       with({}, {MergeF::HeadWithChapter}),
       {"ID 0:0/1", "CHAPTER 1:0/0", "CHAPTERHEAD 1:0/0", "PREVERSEPAR 1:1/0"}},
      {"... and a chapter with CLwithChapter", "\\id RUT\n\\c 1\n\\cl One\n\\p \\v 1 a\n",
       with({MergeF::CLwithChapter}, {MergeF::HeadWithChapter}),
       {"ID 0:0/1", "CHAPTER 1:0/0", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0"}},
      {"\\cl elsewhere is a heading", "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\cl Mid\n\\p b\n", MergeFlags::defaults(),
       {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0", "HEADING 1:1/1", "BODY 1:1/2"}},
      {"one paragraph of two verses is one chunk", "\\id RUT\n\\c 1\n\\p \\v 1 a \\v 2 b\n",
       MergeFlags::defaults(), {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0"}},
      {"with ChunkOnVerses each verse is a chunk, the first folded into its paragraph",
       "\\id RUT\n\\c 1\n\\p \\v 1 a \\v 2 b\n", with({MergeF::ChunkOnVerses}),
       {"ID 0:0/1", "CHAPTER 1:0/0", "CHAPTERPAR 1:1/0", "VERSE 1:2/0"}},
      {"a heading after chapter 3 is a chapter head", "\\id RUT\n\\c 3\n\\s1 Head\n\\p \\v 1 a\n",
       with({}, {MergeF::HeadWithChapter}),
       {"ID 0:0/1", "CHAPTER 3:0/0", "CHAPTERHEAD 3:0/0", "PREVERSEPAR 3:1/0"}},
      {"an io2 stays in the chunk of the io1", "\\id RUT\n\\io1 One\n\\io2 Two\n\\ip Text\n",
       MergeFlags::defaults(), {"ID 0:0/1", "INTRO 0:0/2", "INTRO 0:0/3"}},
      {"a paragraph inside a verse", "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\q1 b\n", with({MergeF::ChunkOnVerses}),
       {"ID 0:0/1", "CHAPTER 1:0/0", "CHAPTERPAR 1:1/0", "MIDVERSEPAR 1:1/2"}},
      {"a paragraph whose first child is a verse", "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\q1 b\n\\v 2 c\n",
       MergeFlags::defaults(), {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0", "PREVERSEPAR 1:2/0"}},
      {"a heading before a verse paragraph", "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\s1 Head\n\\p \\v 2 b\n",
       MergeFlags::defaults(),
       {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0", "PREVERSEHEAD 1:2/0", "PREVERSEPAR 1:2/0"}},
      {"a verse range and a lettered verse", "\\id RUT\n\\c 1\n\\p \\v 4-6 a\n\\p \\v 12a b\n",
       MergeFlags::defaults(), {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:4/0", "PREVERSEPAR 1:12/0"}},
      {"a sync marker starts a chunk at its address",
       "\\id RUT\n\\c 1\n\\p \\v 1 a \\zsync|syncaddr=\"RUT1v7b\"\\* b\n", with({MergeF::ChunkOnVerses}),
       {"ID 0:0/1", "CHAPTER 1:0/0", "CHAPTERPAR 1:1/0", "USERSYNC 1:7/0"}},
      {"... which takes its paragraph along when it comes first after it",
       "\\id RUT\n\\c 1\n\\p \\v 1 a \\zsync|syncaddr=\"RUT1v7b\"\\* b\n", MergeFlags::defaults(),
       {"ID 0:0/1", "CHAPTER 1:0/0", "PARUSERSYNC 1:7/0"}},
  };
  // The last two cases share one text. With ChunkOnVerses, verse 1 has already claimed the
  // paragraph, so the sync point stands alone as USERSYNC. Without it, the sync point is the first
  // to follow the paragraph and absorbs it as PARUSERSYNC.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto col = collect(c.usfm, c.flags);
    EXPECT_EQ(summary(*col.collector), c.want);
  }
}

// Stray text is put in front of the first chunk, with its trailing blank trimmed. When no marker
// follows there is no chunk to hold it, so it is dropped and a message is logged.
TEST(Usfmerge, TextBeforeTheFirstMarker) {
  auto col = collect("Stray words \n\\id RUT x\n\\c 1\n\\p \\v 1 a\n");
  ASSERT_FALSE(col.collector->acc.empty());
  const std::string first = col.collector->acc.front()->astext();
  EXPECT_TRUE(first.starts_with("Stray words\n\\id RUT x")) << first;
  // Capturing starts after the first collect(), so the exact comparison below covers only the
  // messages of the second text.
  testsupport::LogCapture log;
  auto bare = collect("only words");
  EXPECT_TRUE(bare.collector->acc.empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Column L: text without a marker left out: only words"});
}

// A range is filed under its first verse, and its last verse is kept in end: 4-6 gives verse 4 and
// end 6.
TEST(Usfmerge, VerseRangeEnd) {
  auto col = collect("\\id RUT\n\\c 1\n\\p \\v 4-6 a\n");
  EXPECT_EQ(col.collector->acc.back()->verse, 4);
  EXPECT_EQ(col.collector->acc.back()->end, 6);
}

// The first label() call places the chunk and may adjust what it is given: BODY becomes
// MIDVERSEPAR, the count 0 becomes 2 and the label "|p3" becomes "~". A later call leaves the
// verse alone.
TEST(Usfmerge, Labels) {
  Chunk c({}, ChunkType::BODY, "RUT", 1, 2, 5);
  c.label(1, 3, 4, 0, "|p3");
  EXPECT_EQ(c.type, ChunkType::MIDVERSEPAR);
  EXPECT_EQ(c.pnum, 2);
  EXPECT_EQ(c.syncp, "~");
  EXPECT_EQ(c.verse, 3);
  c.label(9, 9, 6, 0, "x");  // labelled already: only the end and the label
  EXPECT_EQ(c.verse, 3);
  EXPECT_EQ(c.end, 6);
  EXPECT_EQ(c.syncp, "x");
  EXPECT_EQ(c.labelText(), "_0_0");  // no elements
  c.elements.push_back(markweft::ParentElement::make("para", {{"style", "p"}}));
  // The text starts with BODY although the type is now MIDVERSEPAR, so it cannot be used to read
  // back the exact type.
  EXPECT_EQ(c.labelText(), "BODY_1_3");
  EXPECT_EQ(c.position(), (Position{1, 3, 7, "x", 2, "MIDVERSEPAR"}));
}

// HeadWithChapter is off so that the heading keeps a chunk of its own. That makes five chunks: id,
// chapter, heading, paragraph and the empty \b.
TEST(Usfmerge, TextForm) {
  auto col = collect("\\id RUT x\n\\c 1\n\\s1 Heading\n\\p^95 \\v 1 In \\w the|lemma=\"a\"\\w* days.\n\\b\n",
                     with({}, {MergeF::HeadWithChapter}));
  const auto& acc = col.collector->acc;
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(acc.size(), 5u);
  EXPECT_EQ(acc[0]->astext(), "\\id RUT x\n\n\\usfm 3.1\n\n");
  EXPECT_EQ(acc[2]->astext(), "\n\\s1 Heading\n");
  // The stretch of the paragraph is not written; a paragraph without text
  // is its marker and a blank.
  EXPECT_EQ(acc[3]->astext(), "\n\\p \\v 1 In \\w the|a\\w* days.\n");
  EXPECT_EQ(acc[4]->astext(), "\n\\b \n");
}

// A figure stays when exactly one of primary and fsecondary is set. By default the primary column
// keeps its figures and the other loses them; fsecondary turns that round.
TEST(Usfmerge, Figures) {
  const std::string usfm = "\\id RUT\n\\c 1\n\\p \\v 1 a \\fig cap|src=\"a.jpg\" size=\"col\"\\fig* b\n";
  // Counts in the book's own tree, not in the chunks. The collector works on that same tree, so a
  // figure it drops is gone from the book as well.
  auto count = [](const Column& c) { return c.book.getroot()->iter("figure").size(); };
  const struct {
    bool primary, fsecondary;
    std::size_t figures;
  } cases[] = {{true, false, 1}, {false, false, 0}, {true, true, 0}, {false, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.primary) + std::to_string(c.fsecondary));
    CollectorOptions o;
    o.primary = c.primary;
    o.fsecondary = c.fsecondary;
    EXPECT_EQ(count(collect(usfm, MergeFlags::defaults(), o)), c.figures);
  }
}


// ---- reordering and alignment ----

std::vector<std::string> labels(const Collector& c) {
  // One label per chunk in acc order, so label i belongs to chunk i.
  std::vector<std::string> out;
  for (const auto& ch : c.acc) out.push_back(ch->labelText());
  return out;
}

// The MergeColumn holds a bare pointer to the collector, so the Column must stay alive while rows
// are being aligned. The labels are a snapshot taken at this call.
MergeColumn column(Column& c) { return {c.collector.get(), labels(*c.collector)}; }

// Per row, the cells as "KIND c:v" joined by "+" (the chunks of a cell) and
// "|" (the columns).
std::vector<std::string> rowSummary(const std::vector<MergeRow>& rows) {
  // An empty cell adds nothing between the bars, so "|ID 0:0" is a row with nothing in the primary
  // column.
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string r;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) r += "|";
      for (std::size_t k = 0; k < row[c].size(); ++k) {
        if (k) r.push_back('+');
        r.append(chunkTypeName(row[c][k]->type));
        r += ' ';
        r += std::to_string(row[c][k]->chapter);
        r += ':';
        r += std::to_string(row[c][k]->verse);
      }
    }
    out.push_back(r);
  }
  return out;
}

// Covers chunks that change place or merge after typing. These cases also depend on NoSplitNB
// being on and SwapChapterHead being off by default.
TEST(UsfmergeReorder, ChapterHeadsAndNoBreaks) {
  const struct {
    const char* name;
    std::string usfm;
    MergeFlags flags;
    Strings want;
  } cases[] = {
      {"a heading before a chapter number follows it in the chapter's chunk",
       "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\s1 Head\n\\c 2\n\\p \\v 1 b\n", MergeFlags::defaults(),
       {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0", "CHAPTER 2:0/0", "PREVERSEPAR 2:1/0"}},
      {"... stays in front with SwapChapterHead", "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\s1 Head\n\\c 2\n\\p \\v 1 b\n",
       with({MergeF::SwapChapterHead}),
       {"ID 0:0/1", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0", "HEADING 1:1/1", "CHAPTER 2:0/0", "PREVERSEPAR 2:1/0"}},
      {"a chapter head moves in front of its chapter number with SwapChapterHead",
       "\\id RUT\n\\c 1\n\\s1 Head\n\\p \\v 1 a\n", with({MergeF::SwapChapterHead}),
       {"ID 0:0/1", "CHAPTERHEAD 1:0/0", "CHAPTER 1:0/0", "PREVERSEPAR 1:1/0"}},
      {"with NoSplitNB a chapter and its no-break paragraph join the verse before",
       "\\id RUT\n\\c 4\n\\p \\v 1 a\n\\q1 b\n\\c 5\n\\nb \\v 1 c\n\\p \\v 2 d\n",
       with({MergeF::ChunkOnVerses}),
       {"ID 0:0/1", "CHAPTER 4:0/0", "CHAPTERPAR 4:1/0", "MIDVERSEPAR 4:1/2", "PREVERSEPAR 5:2/0"}},
      {"... and stay apart without it", "\\id RUT\n\\c 4\n\\p \\v 1 a\n\\q1 b\n\\c 5\n\\nb \\v 1 c\n\\p \\v 2 d\n",
       with({MergeF::ChunkOnVerses}, {MergeF::NoSplitNB}),
       {"ID 0:0/1", "CHAPTER 4:0/0", "CHAPTERPAR 4:1/0", "MIDVERSEPAR 4:1/2", "NBCHAPTER 5:0/0", "NB 5:1/0",
        "PREVERSEPAR 5:2/0"}},
  };
  // In the NoSplitNB case the list jumps from 4:1 to 5:2, because the number of chapter 5 and its
  // verse 1 now sit inside the chunk of 4:1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto col = collect(c.usfm, c.flags);
    EXPECT_EQ(summary(*col.collector), c.want);
  }
}

// The sync point comes in the middle of a paragraph. Its chunk must still contain the \p marker
// and the word in front of it, or that text would stand in a chunk apart from its paragraph.
TEST(UsfmergeReorder, SyncChunkTakesItsParagraphAlong) {
  auto col = collect("\\id RUT\n\\c 1\n\\p Word \\zsync|syncaddr=\"RUT1v1\"\\* \\v 1 a\n");
  ASSERT_EQ(col.collector->acc.size(), 3u);
  const auto& sync = *col.collector->acc[2];
  EXPECT_EQ(sync.type, ChunkType::PARUSERSYNC);
  EXPECT_EQ(sync.astext(), "\n\\p Word \\zsync|syncaddr=\"RUT1v1\"\\* \\v 1 a\n");
}

// The elements the collector visits, in the order it visits them.
void visited(const markweft::ElementPtr& root, std::vector<const markweft::ParentElement*>& out) {
  // Lists a parent before its children and goes down into paragraphs only. Elements nested in
  // anything else belong to the element that holds them and are not counted separately.
  for (const auto& e : root->children()) {
    out.push_back(e.get());
    if (e->tag == "para") visited(e, out);
  }
}

// Compares elements by identity. One that was lost makes the collected list shorter and one held
// by two chunks appears twice, so either mistake fails the test.
TEST(UsfmergeReorder, EveryElementStaysInExactlyOneChunk) {
  // Folds that meet a chunk folded already: a sync point right after a
  // no-break paragraph that joined its chapter, and a nested paragraph after
  // a run of titles.
  const struct {
    const char* name;
    std::string usfm;
  } cases[] = {
      {"sync after a no-break paragraph", "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\c 2\n\\nb \\zsync\\* b\n\\p \\v 2 c\n"},
      {"sync after a no-break paragraph, the chapter folded into a verse",
       "\\id RUT\n\\c 1\n\\p \\v 1 a\n\\q1 b\n\\c 2\n\\nb \\zsync\\* b\n\\p \\v 2 c\n"},
      {"sync after a heading", "\\id RUT\n\\c 1\n\\s1 H\n\\zpara\\* \\v 1 a\n"},
  };
  for (const auto& c : cases) {
    // ChunkOnVerses changes which chunks exist when the folds happen, so each text is run both
    // ways.
    for (auto flags : {MergeFlags::defaults(), with({MergeF::ChunkOnVerses})}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(flags.bits()));
      auto col = collect(c.usfm, flags);
      std::vector<const markweft::ParentElement*> want, got;
      visited(col.book.getroot(), want);
      for (const auto& ch : col.collector->acc)
        for (const auto& e : ch->elements) got.push_back(e.get());
      // Folding may change the order of elements, so both lists are sorted and only membership
      // counts.
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want);
    }
  }
}

TEST(UsfmergeAlign, IdenticalColumns) {
  const std::string usfm = "\\id RUT\n\\c 1\n\\s1 H\n\\p \\v 1 a\n\\p \\v 2 b\n\\c 2\n\\p \\v 1 c\n";
  // The text is parsed twice, so the two columns share no tree and no chunks. The heading has no
  // row below because it is folded into its chapter.
  auto l = collect(usfm), r = collect(usfm);
  const std::vector<MergeColumn> cols = {column(l), column(r)};
  const Strings want = {"ID 0:0|ID 0:0", "CHAPTER 1:0|CHAPTER 1:0", "PREVERSEPAR 1:1|PREVERSEPAR 1:1",
                        "PREVERSEPAR 1:2|PREVERSEPAR 1:2", "CHAPTER 2:0|CHAPTER 2:0",
                        "PREVERSEPAR 2:1|PREVERSEPAR 2:1"};
  EXPECT_EQ(rowSummary(alignChunks(cols)), want);
  // Simple rows are new chunks placed at their chapter only.
  const Strings wantSimple = {"ID 0:0|ID 0:0", "CHAPTER 1:0|CHAPTER 1:0", "PREVERSEPAR 1:0|PREVERSEPAR 1:0",
                              "PREVERSEPAR 1:0|PREVERSEPAR 1:0", "CHAPTER 2:0|CHAPTER 2:0",
                              "PREVERSEPAR 2:0|PREVERSEPAR 2:0"};
  EXPECT_EQ(rowSummary(alignSimple(cols)), wantSimple);
}

// The heading and the last paragraph have no partner in the primary. They get no row of their own;
// their text is appended to the one chunk already in the cell.
TEST(UsfmergeAlign, DocFoldsALoneBlockIntoTheRowBefore) {
  auto l = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n");
  auto r = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n\\s1 Head\n\\p more\n");
  auto rows = alignChunks({column(l), column(r)});
  EXPECT_EQ(rowSummary(rows), (Strings{"ID 0:0|ID 0:0", "CHAPTER 1:0|CHAPTER 1:0", "PREVERSEPAR 1:1|PREVERSEPAR 1:1"}));
  EXPECT_EQ(rows[2][1][0]->astext(), "\n\\p \\v 1 a\n\\s1 Head\n\\p more\n");
}

TEST(UsfmergeAlign, DocMatchesAReplacedBlockByRunsOfOneClass) {
  // Verses 1-2 against verses 5-6: the block is replaced.  Its paragraph runs
  // pair up; the heading and paragraph only the primary has join the
  // primary's paragraph before them.
  auto l = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n\\s1 H\n\\p \\v 2 b\n");
  auto r = collect("\\id RUT\n\\c 1\n\\p \\v 5 a\n\\p \\v 6 b\n");
  auto rows = alignChunks({column(l), column(r)});
  // Each cell of the last row holds a single chunk that keeps the address of its first paragraph,
  // so 1:1 stands beside 1:5 although more verses follow inside.
  EXPECT_EQ(rowSummary(rows), (Strings{"ID 0:0|ID 0:0", "CHAPTER 1:0|CHAPTER 1:0", "PREVERSEPAR 1:1|PREVERSEPAR 1:5"}));
  EXPECT_EQ(rows[2][0][0]->astext(), "\n\\p \\v 1 a\n\\s1 H\n\\p \\v 2 b\n");
  EXPECT_EQ(rows[2][1][0]->astext(), "\n\\p \\v 5 a\n\\p \\v 6 b\n");
}

// A single column is refused with an exception that gives the number received.
TEST(UsfmergeAlign, DocTakesTwoColumns) {
  auto l = collect("\\id RUT\n");
  EXPECT_THROW_MSG(alignChunks({column(l)}), InvalidValueError, "The doc merge takes two columns, not 1");
}

TEST(UsfmergeAlign, SimpleJoinsRowsTheOtherColumnSplitsDifferently) {
  // Verses 1 and 2 of the primary stand against verse 5 of the other.
  auto l = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n\\p \\v 2 b\n\\c 2\n\\p \\v 1 c\n\\p \\v 2 d\n");
  auto r = collect("\\id RUT\n\\c 1\n\\p \\v 5 ab\n\\c 2\n\\p \\v 1 c\n");
  auto rows = alignSimple({column(l), column(r)});
  // In chapter 2 both columns have verse 1, so those paragraphs pair up. Verse 2 exists only in
  // the primary and keeps its own row with an empty cell beside it, where the doc merge would fold
  // it into the row before.
  EXPECT_EQ(rowSummary(rows), (Strings{"ID 0:0|ID 0:0", "CHAPTER 1:0|CHAPTER 1:0", "PREVERSEPAR 1:0|PREVERSEPAR 1:0",
                                       "CHAPTER 2:0|CHAPTER 2:0", "PREVERSEPAR 2:0|PREVERSEPAR 2:0",
                                       "PREVERSEPAR 2:0|"}));
  EXPECT_EQ(rows[2][0][0]->astext(), "\n\\p \\v 1 a\n\\p \\v 2 b\n");
}

TEST(UsfmergeAlign, SimpleKeepsTheColumnsInStepWhereTheirParagraphsDiffer) {
  // The other column's second paragraph starts at verse 2, inside the
  // primary's first (verses 1-3): it stands beside that one, not beside the
  // primary's verse 4; a third column like the primary keeps its rows.
  const std::string primary = "\\id RUT\n\\c 1\n\\p \\v 1 a \\v 2 b \\v 3 c\n\\p \\v 4 d\n\\c 2\n\\p \\v 1 e\n";
  auto l = collect(primary), a = collect(primary);
  auto r = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n\\p \\v 2 b \\v 3 c \\v 4 d\n\\p \\v 5 x\n\\c 2\n\\p \\v 1 e\n");
  // The differing column stands in the middle, so the third has to stay in step with the primary
  // across it.
  auto rows = alignSimple({column(l), column(r), column(a)});
  EXPECT_EQ(rowSummary(rows), (Strings{"ID 0:0|ID 0:0|ID 0:0", "CHAPTER 1:0|CHAPTER 1:0|CHAPTER 1:0",
                                       "PREVERSEPAR 1:0|PREVERSEPAR 1:0|PREVERSEPAR 1:0",
                                       "PREVERSEPAR 1:0|PREVERSEPAR 1:0|PREVERSEPAR 1:0",
                                       "CHAPTER 2:0|CHAPTER 2:0|CHAPTER 2:0",
                                       "PREVERSEPAR 2:0|PREVERSEPAR 2:0|PREVERSEPAR 2:0"}));
  // The expected rows hide the verses because simple chunks show only their chapter. The texts
  // below prove the split: verses 1-3 face 1 and 2-4, and verse 4 faces 5.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2][1][0]->astext(), "\n\\p \\v 1 a\n\\p \\v 2 b \\v 3 c \\v 4 d\n");
  EXPECT_EQ(rows[3][0][0]->astext(), "\n\\p \\v 4 d\n");
  EXPECT_EQ(rows[3][1][0]->astext(), "\n\\p \\v 5 x\n");
}

// The two methods differ here: the simple merge puts the whole other column in one chunk at 0:0,
// while the doc merge keeps a row for each of its chunks.
TEST(UsfmergeAlign, SimpleKeepsTheOtherColumnsOfAnEmptyPrimary) {
  auto l = collect("");  // one row holds the whole other column
  auto r = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n");
  EXPECT_EQ(rowSummary(alignSimple({column(l), column(r)})), (Strings{"|PREVERSEPAR 0:0"}));
  EXPECT_EQ(rowSummary(alignChunks({column(l), column(r)})), (Strings{"|ID 0:0", "|CHAPTER 1:0", "|PREVERSEPAR 1:1"}));
}

TEST(UsfmergeAlign, ScoresStartRowsWhereBothColumnsAgree) {
  // Headings score 51 in each column: the heading both have totals 102 and
  // starts a row; the one only the primary has totals 51 and does not.
  auto l = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n\\s1 One\n\\p \\v 2 b\n\\s1 Two\n\\p \\v 3 c\n",
                   with({MergeF::ChunkOnVerses}, {MergeF::HeadWithChapter, MergeF::NoSplitNB}));
  auto r = collect("\\id RUT\n\\c 1\n\\p \\v 1 a\n\\s1 One\n\\p \\v 2 b\n\\v 3 c\n",
                   with({MergeF::ChunkOnVerses}, {MergeF::HeadWithChapter, MergeF::NoSplitNB}));
  // These flags steer the alignment only. The chunks were already cut under the flags given to
  // collect().
  auto rows = alignScores({column(l), column(r)}, MergeFlags::defaults());
  // Chunks that share a cell stay separate here, shown by "+", unlike the doc merge, which folds
  // them into one. The heading at 1:3 is the one with a total of 51.
  EXPECT_EQ(rowSummary(rows),
            (Strings{"ID 0:0|ID 0:0", "CHAPTER 1:0|CHAPTER 1:0", "CHAPTERPAR 1:1|CHAPTERPAR 1:1",
                     "PREVERSEHEAD 1:2|PREVERSEHEAD 1:2",
                     "PREVERSEPAR 1:2+PREVERSEHEAD 1:3+PREVERSEPAR 1:3|PREVERSEPAR 1:2+VERSE 1:3"}));
}

TEST(UsfmergeAlign, ChapterForcesARowAtTheTextAfterIt) {
  const std::string usfm = "\\id RUT\n\\c 1\n\\s1 Head\n\\p \\v 1 a\n";
  // Used for collecting in both cases, so the chunks are the same and only the alignment flags
  // differ. HeadWithChapter must be off, or the heading would vanish into the chapter chunk.
  const MergeFlags cf = with({MergeF::ChunkOnVerses}, {MergeF::HeadWithChapter, MergeF::NoSplitNB});
  const struct {
    MergeFlags flags;
    Strings want;
  } cases[] = {
      {cf, {"ID 0:0", "CHAPTER 1:0", "CHAPTERHEAD 1:0", "PREVERSEPAR 1:1"}},
      {with({MergeF::HeadWithText}), {"ID 0:0", "CHAPTER 1:0", "CHAPTERHEAD 1:0+PREVERSEPAR 1:1"}},
  };
  for (const auto& c : cases) {
    // With one column there is no second score to add, so it is set to 100. In the test above a
    // total of 51 starts no row while 102 does.
    auto l = collect(usfm, cf, options(ScoreSpec(100.0)));
    EXPECT_EQ(rowSummary(alignScores({column(l)}, c.flags)), c.want);
  }
}

}  // namespace
}  // namespace vellumix
