// The diglot merge over two columns cut from one input (at the first line
// "\polyglotcolumn"): each column read as USFM and collected under the
// flags of a doc and of a scores merge, then aligned in every mode.  Every
// element a column's chunks hold must come out in the rows exactly once
// and in the same order, and the rows must write as text.
#include <cstdlib>
#include <sstream>

#include "fuzzing.h"
#include "markweft/datadir.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usfmerge.h"
#include "vellumix/textprep/usxutils.h"

namespace {

using namespace vellumix;

// The shipped sheet, plus markers that set sync points (a milestone and a
// paragraph), which the collector treats apart.
Sheets& sheets() {
  static Sheets s = [] {
    Sheets sh({markweft::dataDir() / "quillset/usfm_sb.sty"});
    std::istringstream extra(
        "\\Marker zsync\n\\StyleType Milestone\n\\TextProperties diglotsync\n"
        "\\Marker zpara\n\\StyleType Paragraph\n\\TextProperties paragraph diglotsync\n");
    sh.appendfh(extra, "sync markers");
    return sh;
  }();
  return s;
}

// Made once: making the grammar costs more than a small merge.
const std::shared_ptr<markweft::Grammar>& grammar() {
  static const std::shared_ptr<markweft::Grammar> g = createGrammar(sheets());
  return g;
}

std::vector<const markweft::ParentElement*> elementsOf(const std::vector<ChunkPtr>& chunks) {
  std::vector<const markweft::ParentElement*> out;
  for (const auto& c : chunks)
    for (const auto& e : c->elements) out.push_back(e.get());
  return out;
}

void mergeOnce(std::string_view left, std::string_view right, MergeMode mode, MergeFlags flags) {
  UsfmReadOptions ro;
  ro.grammar = grammar();
  ro.informat = "usfm";
  std::vector<Usfm> books;
  std::vector<std::unique_ptr<Collector>> collectors;
  std::vector<MergeColumn> cols;
  for (auto text : {left, right}) {
    auto book = Usfm::readfile(markweft::Source::text(std::string(text)), ro);
    if (!book) return;
    books.push_back(std::move(*book));
    CollectorOptions co;
    co.primary = cols.empty();
    co.colkey = cols.empty() ? "L" : "R";
    co.stylesheet = &sheets();
    co.scores = ScoreSpec(51.0);
    co.flags = flags;
    collectors.push_back(std::make_unique<Collector>(books.back().getroot(), co));
    MergeColumn col{collectors.back().get(), {}};
    for (const auto& c : col.collector->acc) col.labels.push_back(c->labelText());
    cols.push_back(std::move(col));
  }
  std::vector<std::vector<const markweft::ParentElement*>> before;
  for (const auto& c : cols) before.push_back(elementsOf(c.collector->acc));
  const auto rows = mode == MergeMode::Doc      ? alignChunks(cols)
                    : mode == MergeMode::Simple ? alignSimple(cols)
                                                : alignScores(cols, flags);
  for (std::size_t c = 0; c < cols.size(); ++c) {
    std::vector<ChunkPtr> placed;
    for (const auto& row : rows) placed.insert(placed.end(), row[c].begin(), row[c].end());
    if (elementsOf(placed) != before[c]) std::abort();
  }
  for (const auto& row : rows)
    for (const auto& cell : row)
      for (const auto& chunk : cell) (void)chunk->astext();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Structured bindings are not captured by the lambda below (clang 14).
  const auto columns = fuzzing::splitAt(fuzzing::bytes(data, size), "\n\\polyglotcolumn\n");
  MergeFlags scores = MergeFlags::defaults();
  scores.set(MergeF::NoSplitNB, false);
  scores.set(MergeF::ChunkOnVerses);
  scores.set(MergeF::HeadWithChapter, false);
  MergeFlags swapped = MergeFlags::defaults();
  swapped.set(MergeF::SwapChapterHead);
  swapped.set(MergeF::CLwithChapter);
  for (auto mode : {MergeMode::Doc, MergeMode::Simple, MergeMode::Scores})
    for (auto flags : {MergeFlags::defaults(), scores, swapped})
      fuzzing::expectErrors([&] { mergeOnce(columns.first, columns.second, mode, flags); });
  return 0;
}
