// Tidying a column's chunk list, scoring it, and lining columns up.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "vellumix/services/errors.h"
#include "vellumix/services/seqmatch.h"
#include "vellumix/textprep/usfmerge.h"

namespace vellumix {

namespace {

bool isAny(ChunkType t, std::initializer_list<ChunkType> kinds) {
  return std::find(kinds.begin(), kinds.end(), t) != kinds.end();
}

std::string firstMarker(const Chunk& c) {
  if (c.elements.empty()) return {};
  return c.elements.front()->get("style", "");
}

}  // namespace

// ---- reordering ----

void Collector::reorder() {
  auto& a = acc;
  // The count holds for every pass: a folded chunk is only marked and stays in the list until the
  // end, so indices keep their meaning and a neighbour test still sees its kind. Later passes read
  // the kinds and verses set by earlier ones, so their order matters.
  const std::size_t n = a.size();
  // Runs of titles, of tables, and nested paragraphs.
  {
    Chunk* runStart = nullptr;
    for (std::size_t i = 1; i < n; ++i) {
      Chunk& c = *a[i];
      Chunk& p = *a[i - 1];
      if ((c.type == ChunkType::TITLE || c.type == ChunkType::TABLE) && p.type == c.type) {
        // The first chunk of the run takes all the others: of three titles in a row, the second
        // and the third both go into the first.
        if (!runStart) runStart = &p;
        runStart->fold(c);
      } else if (c.type == ChunkType::NPARA) {
        // A nested paragraph joins whatever stands before its run, and the rest of the run follows
        // it there: in BODY, NPARA, NPARA the BODY chunk takes both. If that predecessor was
        // itself folded, such as the second of two titles, fold passes the elements on to the
        // chunk that took it.
        if (!runStart || p.type != ChunkType::NPARA) runStart = &p;
        runStart->fold(c);
      } else {
        runStart = nullptr;
      }
    }
  }
  // No-break paragraphs.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (a[i]->type != ChunkType::NB) continue;
    Chunk& prev = *a[i - 1];
    // The chunk before a no-break paragraph is retyped with or without NoSplitNB; the flag decides
    // only whether the elements are joined as well.
    prev.type = ChunkType::NBCHAPTER;
    if (!flags.has(MergeF::NoSplitNB)) continue;
    prev.fold(*a[i]);
    if (a[i + 1]->type == ChunkType::PARVERSE) {
      // The joined chunk now holds the start of this verse, so it takes the verse number along
      // with the elements.
      prev.verse = a[i + 1]->verse;
      prev.fold(*a[i + 1]);
    }
    // Text running on across a chapter break ends up in one chunk. With VERSE, CHAPTER, NB,
    // PARVERSE at indices 1 to 4 and i = 3, the chapter first takes the NB and the PARVERSE, then
    // the VERSE at index 1 takes the chapter with all it gathered.
    if (i >= 3 && isAny(a[i - 2]->type, {ChunkType::VERSE, ChunkType::MIDVERSEPAR, ChunkType::PARVERSE,
                                         ChunkType::PREVERSEPAR}))
      a[i - 2]->fold(prev);
  }
  // Paragraph starts.
  {
    std::optional<std::size_t> first;
    for (std::size_t i = 1; i < n; ++i) {
      Chunk& c = *a[i];
      if (c.type == ChunkType::PARVERSE) {
        // Under NoSplitNB a PARVERSE behind an NB was already folded by the pass above. Meeting it
        // again does no harm, because a folded chunk gives nothing a second time.
        if (!isAny(a[i - 1]->type, {ChunkType::PREVERSEPAR, ChunkType::NB})) continue;
        if (!first) first = i - 1;
        Chunk& f = *a[*first];
        // The paragraph was placed before its verse number was read, so it takes the place of the
        // verse it opens. The heading pass below copies these two values and must therefore run
        // after this one.
        f.verse = c.verse;
        f.pnum = c.pnum;
        f.fold(c);
        // The new kind takes the paragraph out of the PREVERSEPAR tests that follow, and
        // joinable() refuses any group that contains it.
        if (*first >= 2 && a[*first - 1]->type == ChunkType::CHAPTER) f.type = ChunkType::CHAPTERPAR;
      } else if (c.otype == ChunkType::PARUSERSYNC) {
        if (!first) first = i - 1;
        // Here the later chunk survives and keeps its own kind and label; the earlier elements go
        // in front of its own, so the reading order holds.
        c.foldFront(*a[*first]);
      } else {
        first.reset();
      }
    }
  }
  // Headings.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    Chunk& c = *a[i];
    if (c.type != ChunkType::HEADING) continue;
    const Chunk& next = *a[i + 1];
    if (next.type == ChunkType::PREVERSEPAR) {
      // The heading moves to the place of the paragraph it introduces. If a paragraph first placed
      // at verse 4 opens verse 5, the pass above has set it to 5, and the heading becomes verse 5
      // too.
      c.type = ChunkType::PREVERSEHEAD;
      c.verse = next.verse;
      c.pnum = next.pnum;
    } else if (next.type != ChunkType::CHAPTER && next.type != ChunkType::BODY) {
      // A heading before a CHAPTER must keep its kind, since the next pass looks for exactly that
      // pair.
      c.type = ChunkType::INTRO;
    }
  }
  // Chapter heads.
  for (std::size_t i = 1; i < n; ++i) {
    Chunk& c = *a[i];
    Chunk& p = *a[i - 1];
    if (c.type == ChunkType::CHAPTER && p.type == ChunkType::HEADING) {
      if (!flags.has(MergeF::SwapChapterHead)) {
        p.type = ChunkType::CHAPTERHEAD;
        // fold appends, so a heading that stood before the chapter number now comes after it,
        // inside the chapter's chunk. With SwapChapterHead it stays a separate HEADING in front.
        c.fold(p);
      }
    } else if (c.type == ChunkType::CHAPTERHEAD && p.type == ChunkType::CHAPTER) {
      if (flags.has(MergeF::SwapChapterHead))
        std::swap(a[i - 1], a[i]);
      else if (flags.has(MergeF::HeadWithChapter))
        p.fold(c);
    }
  }
  // Removal waits until here because the passes above work by index and by neighbour.
  std::erase_if(a, [](const ChunkPtr& c) { return c->deleteme; });
}

// ---- scores and positions ----

std::map<Position, double> Collector::score(std::map<Position, double> totals) {
  for (std::size_t i = 0; i < acc.size(); ++i) {
    Chunk& c = *acc[i];
    double s = scores[c.type];
    // The amount comes off when the chunk's first element carries a protected marker, which makes
    // a cut at this place less likely.
    if (auto it = protect_.find(firstMarker(c)); it != protect_.end()) s -= it->second;
    c.score = s;
    Position pos = c.position();
    // If two chunks of the column share a position, the later index wins here, while both scores
    // count in the total below.
    loc_[pos] = i;
    // Totals run on from column to column: a position scoring 51 in each of two columns reaches
    // 102, enough for a cut at 100, while one column alone stays below it.
    totals[pos] += s;
  }
  return totals;
}

// Needs score() to have filled the position index. Positions must be asked for in ascending order,
// because the search for one the column lacks starts where the last such search stopped and never
// goes back.
std::size_t Collector::getofs(const Position& pos) {
  std::size_t i;
  if (auto it = loc_.find(pos); it != loc_.end()) {
    i = it->second;
  } else {
    // A joined position has no kind name and so is not in the index. It sorts before the full
    // positions sharing its fields, so the scan stops at the first of those. Past the last chunk
    // the result is the size of the list.
    i = lastloc_;
    while (i < acc.size() && acc[i]->position() < pos) ++i;
    lastloc_ = i;
  }
  if (i > acc.size())
    throw InvalidValueError("This shouldn't happen, " + std::to_string(i) + " > " + std::to_string(acc.size()) + "!");
  return i;
}

// ---- document alignment ----

// Columns are lined up one at a time: the rows of the columns before k (a
// part holding at most one chunk per column) against the chunks of column
// k, matched by the labels of the parts' first chunks.  With two columns a
// part is one chunk of the primary.

namespace {

// A row's cells of the columns [first, last).
struct Part {
  MergeRow* row;
  std::size_t first, last;
};

// The pointer leads into the row itself and is good only while that cell is unchanged; it is null
// when the columns asked for are all empty.
const ChunkPtr* leadOf(const MergeRow& row, std::size_t first, std::size_t last) {
  for (std::size_t c = first; c < last; ++c)
    if (!row[c].empty()) return &row[c].front();
  return nullptr;
}

// The row must hold at least one chunk, as the result of leadOf is used without a test.
std::string_view classOf(const MergeRow& item) { return chunkClass((*leadOf(item, 0, item.size()))->type); }

// Moves the cells of `from` into `into`: a chunk into the chunk the column
// already has there, else into the empty cell.
void foldRow(MergeRow& into, MergeRow& from) {
  for (std::size_t c = 0; c < into.size(); ++c) {
    if (from[c].empty()) continue;
    if (into[c].empty())
      into[c] = std::move(from[c]);
    else
      into[c].front()->fold(*from[c].front());
    // The source cell is emptied in both cases, so a chunk is left in one row only. The folding
    // itself changes the chunk object, which the collector's list shares.
    from[c].clear();
  }
}

// Builds the rows of an alignment of side 0 (the columns before `split`)
// against side 1 (the columns from `split` on).
class PairBuilder {
 public:
  PairBuilder(std::size_t width, std::size_t split) : width_(width), split_(split) {}
  std::vector<MergeRow> rows;

  bool has(const MergeRow& row, std::size_t side) const {
    return side == 0 ? leadOf(row, 0, split_) != nullptr : leadOf(row, split_, width_) != nullptr;
  }
  // Side `side` of a row as an item of its own.
  MergeRow sideOf(MergeRow& row, std::size_t side) const {
    MergeRow item(width_);
    // Only the pointers are copied: the new item and the row refer to the same chunks, so folding
    // through either shows in both.
    for (std::size_t c = side == 0 ? 0 : split_; c < (side == 0 ? split_ : width_); ++c) item[c] = row[c];
    return item;
  }
  void foldSide(MergeRow& row, std::size_t side, MergeRow& item) const {
    MergeRow part = sideOf(row, side);
    foldRow(part, item);
    for (std::size_t c = side == 0 ? 0 : split_; c < (side == 0 ? split_ : width_); ++c) row[c] = part[c];
  }

  // One side's items, alone.
  void appendpair(std::size_t side, std::vector<MergeRow> items) {
    std::size_t start = 0;
    // The items may continue what the last row holds on this side. Up to the end of the first run
    // of the same class they are folded into that row, including those before the run, which would
    // otherwise fall out of order. With a VERSE in the row, the items HEADING, VERSE, VERSE, BODY
    // fold three and leave BODY a row of its own.
    if (!rows.empty() && has(rows.back(), side)) {
      std::string_view cls = classOf(sideOf(rows.back(), side));
      std::size_t k = 0;
      while (k < items.size() && classOf(items[k]) != cls) ++k;
      if (k < items.size()) {
        while (k < items.size() && classOf(items[k]) == cls) ++k;
        for (std::size_t j = 0; j < k; ++j) foldSide(rows.back(), side, items[j]);
        start = k;
      }
    }
    for (std::size_t j = start; j < items.size(); ++j) rows.push_back(std::move(items[j]));
  }

  // Both sides' items as one step.
  void appendpairs(std::vector<MergeRow> left, std::vector<MergeRow> right) {
    std::size_t l = 0, r = 0;
    if (!rows.empty() && has(rows.back(), 0) && has(rows.back(), 1)) {
      std::string_view cls = classOf(sideOf(rows.back(), 0));
      // Leading items are folded into the last row only if both its sides have one class. After a
      // VERSE beside a VERSE, left VERSE, HEADING and right VERSE fold both verses, and HEADING
      // opens a new row with an empty right side.
      if (cls == classOf(sideOf(rows.back(), 1))) {
        for (; l < left.size() && classOf(left[l]) == cls; ++l) foldSide(rows.back(), 0, left[l]);
        for (; r < right.size() && classOf(right[r]) == cls; ++r) foldSide(rows.back(), 1, right[r]);
      }
    }
    MergeRow row(width_);
    // What remains on each side is folded into that side's first remaining item, so one step adds
    // at most one row, with one chunk per column.
    for (std::size_t j = l + 1; j < left.size(); ++j) foldRow(left[l], left[j]);
    for (std::size_t j = r + 1; j < right.size(); ++j) foldRow(right[r], right[j]);
    if (l < left.size()) foldRow(row, left[l]);
    if (r < right.size()) foldRow(row, right[r]);
    // When every item went into the last row nothing is left, and an empty row would break classOf
    // later.
    if (leadOf(row, 0, width_)) rows.push_back(std::move(row));
  }

 private:
  std::size_t width_, split_;
};

using Items = std::vector<MergeRow>;

// Adjacent items of one class.
std::vector<Items> runsOf(const Items& items) {
  std::vector<Items> runs;
  for (const auto& item : items) {
    if (runs.empty() || classOf(runs.back().back()) != classOf(item)) runs.emplace_back();
    runs.back().push_back(item);
  }
  return runs;
}

Items flatten(const std::vector<Items>& runs, std::size_t from, std::size_t to) {
  Items out;
  for (std::size_t i = from; i < to; ++i) out.insert(out.end(), runs[i].begin(), runs[i].end());
  return out;
}

Items slice(const Items& v, std::size_t from, std::size_t to) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::vector<ChunkPtr> slice(const std::vector<ChunkPtr>& v, std::size_t from, std::size_t to) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::vector<std::string> runClasses(const std::vector<Items>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.emplace_back(classOf(r.front()));
  return out;
}

// Second attempt for a block whose labels do not match: runs of one class are compared by class
// alone. Left HEADING, VERSE against right VERSE leaves the heading alone in its row and sets the
// verses side by side, even if their numbers differ.
void alignReplace(PairBuilder& pb, const Items& left, const Items& right) {
  auto lruns = runsOf(left);
  auto rruns = runsOf(right);
  auto m = SequenceMatcher::of(runClasses(lruns), runClasses(rruns));
  for (const auto& op : m.opcodes()) {
    switch (op.tag) {
      case OpTag::Equal:
        // A whole stretch of matching runs goes in as one step: HEADING, VERSE on both sides gives
        // at most one new row, not two.
        pb.appendpairs(flatten(lruns, op.a1, op.a2), flatten(rruns, op.b1, op.b2));
        break;
      case OpTag::Delete:
        pb.appendpair(0, flatten(lruns, op.a1, op.a2));
        break;
      case OpTag::Insert:
        pb.appendpair(1, flatten(rruns, op.b1, op.b2));
        break;
      case OpTag::Replace: {
        const std::size_t nl = op.a2 - op.a1, nr = op.b2 - op.b1, both = std::min(nl, nr);
        // Runs of different classes are paired by their order. With three runs on the left and one
        // on the right, the first pair shares a step and the other two left runs follow alone.
        for (std::size_t k = 0; k < both; ++k) pb.appendpairs(lruns[op.a1 + k], rruns[op.b1 + k]);
        if (nr > both) pb.appendpair(1, flatten(rruns, op.b1 + both, op.b2));
        if (nl > both) pb.appendpair(0, flatten(lruns, op.a1 + both, op.a2));
        break;
      }
    }
  }
}

// Each chunk of column `col` as an item of `width` columns.
Items itemsOf(const MergeColumn& col, std::size_t c, std::size_t width) {
  Items out;
  for (const auto& chunk : col.collector->acc) {
    MergeRow item(width);
    item[c].push_back(chunk);
    out.push_back(std::move(item));
  }
  return out;
}

// The rows `left` (columns before `split`) lined up with the items of
// column `split`; `leftLabels` are the labels of the rows' first chunks.
std::vector<MergeRow> alignSides(const Items& left, const std::vector<std::string>& leftLabels, const Items& right,
                                 const std::vector<std::string>& rightLabels, std::size_t width, std::size_t split) {
  PairBuilder pb(width, split);
  auto m = SequenceMatcher::of(leftLabels, rightLabels);
  for (const auto& op : m.opcodes()) {
    switch (op.tag) {
      case OpTag::Equal:
        for (std::size_t k = 0; k < op.a2 - op.a1; ++k) {
          // Equal labels get a row of their own directly, without the folding into the last row
          // that the other cases try.
          MergeRow row = left[op.a1 + k];
          MergeRow add = right[op.b1 + k];
          foldRow(row, add);
          pb.rows.push_back(std::move(row));
        }
        break;
      case OpTag::Delete:
        pb.appendpair(0, slice(left, op.a1, op.a2));
        break;
      case OpTag::Insert:
        pb.appendpair(1, slice(right, op.b1, op.b2));
        break;
      case OpTag::Replace:
        alignReplace(pb, slice(left, op.a1, op.a2), slice(right, op.b1, op.b2));
        break;
    }
  }
  // The rows are a member, not a local variable, so without the move they would be copied.
  return std::move(pb.rows);
}

}  // namespace

std::vector<MergeRow> alignChunks(const std::vector<MergeColumn>& cols) {
  if (cols.size() < 2)
    throw InvalidValueError("The doc merge takes two columns, not " + std::to_string(cols.size()));
  const std::size_t width = cols.size();
  // Each chunk's label, by chunk.
  std::map<const Chunk*, std::string> labelOf;
  for (const auto& col : cols)
    for (std::size_t i = 0; i < col.collector->acc.size() && i < col.labels.size(); ++i)
      labelOf[col.collector->acc[i].get()] = col.labels[i];
  // The primary's chunks are the first rows; each further column is matched against the result so
  // far.
  Items rows = itemsOf(cols[0], 0, width);
  for (std::size_t k = 1; k < width; ++k) {
    std::vector<std::string> leftLabels;
    for (const auto& row : rows) {
      // A row is known by the label of its first filled column, so a chunk that only the second
      // column has can still be matched by the third. Labels of chunks folded away no longer take
      // part.
      const ChunkPtr* lead = leadOf(row, 0, k);
      leftLabels.push_back(lead ? labelOf[lead->get()] : std::string());
    }
    rows = alignSides(rows, leftLabels, itemsOf(cols[k], k, width), cols[k].labels, width, k);
  }
  return rows;
}

// ---- simple alignment ----

namespace {

// A half-open range of one column's chunks.
struct Range {
  std::size_t start = 0, end = 0;
};

struct SimpleRow {
  std::vector<std::size_t> primary;          // indices of its primary chunks
  std::vector<std::optional<Range>> ranges;  // per other column
  bool gone = false;
};

void cover(std::optional<Range>& r, Range add) {
  if (!r)
    r = add;
  else
    r = Range{std::min(r->start, add.start), std::max(r->end, add.end)};
}

// A new chunk of the given chunks: kind of the last, book, chapter and lead
// of the first.
ChunkPtr joined(const std::vector<ChunkPtr>& chunks) {
  // The list must not be empty. The new chunk shares the elements with the old ones, which keep
  // theirs, and its verse stays 0.
  std::vector<markweft::ElementPtr> els;
  for (const auto& c : chunks) els.insert(els.end(), c->elements.begin(), c->elements.end());
  auto out =
      std::make_shared<Chunk>(std::move(els), chunks.back()->type, chunks.front()->book, chunks.front()->chapter);
  out->lead = chunks.front()->lead;
  return out;
}

}  // namespace

std::vector<MergeRow> alignSimple(const std::vector<MergeColumn>& cols) {
  if (cols.empty()) return {};
  const auto& prim = cols[0].collector->acc;
  const std::size_t others = cols.size() - 1;
  std::vector<SimpleRow> rows(prim.size());
  // Leads from a primary chunk to the row that now holds it; it must be kept right whenever rows
  // are joined, since later columns find their rows through it.
  std::vector<std::size_t> rowOf(prim.size());
  for (std::size_t i = 0; i < prim.size(); ++i) {
    rows[i].primary = {i};
    rows[i].ranges.resize(others);
    rowOf[i] = i;
  }
  auto lastRow = [&]() -> SimpleRow* {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      if (!it->gone) return &*it;
    return nullptr;
  };
  // The row that stands before `row` (rows keep the primary's order).
  auto rowBefore = [&](const SimpleRow& row) -> SimpleRow* {
    // The row must be an element of the list, as its index is computed from its address.
    for (auto it = std::make_reverse_iterator(rows.begin() + (&row - rows.data())); it != rows.rend(); ++it)
      if (!it->gone) return &*it;
    return nullptr;
  };
  for (std::size_t k = 0; k < others; ++k) {
    auto m = SequenceMatcher::of(cols[0].labels, cols[k + 1].labels);
    for (const auto& op : m.opcodes()) {
      if (op.tag == OpTag::Equal) {
        for (std::size_t o = 0; o < op.a2 - op.a1; ++o) {
          auto& r = rows[rowOf[op.a1 + o]].ranges[k];
          const std::size_t j = op.b1 + o;
          if (!r)
            r = Range{j, j + 1};
          else
            r->end = j + 1;
        }
        continue;
      }
      if ((op.tag == OpTag::Delete || op.tag == OpTag::Replace) && op.a2 > op.a1) {
        // Primary chunks without a match in this column become one row, led by the first. What
        // earlier columns placed beside them moves along, so a join made for one column holds for
        // all.
        SimpleRow& head = rows[rowOf[op.a1]];
        for (std::size_t i = op.a1 + 1; i < op.a2; ++i) {
          const std::size_t ri = rowOf[i];
          SimpleRow& other = rows[ri];
          if (&other == &head || other.gone) continue;
          head.primary.insert(head.primary.end(), other.primary.begin(), other.primary.end());
          for (std::size_t c = 0; c < others; ++c)
            if (other.ranges[c]) cover(head.ranges[c], *other.ranges[c]);
          for (std::size_t p : other.primary) rowOf[p] = rowOf[op.a1];
          other.gone = true;
        }
      }
      if ((op.tag == OpTag::Insert || op.tag == OpTag::Replace) && op.b2 > op.b1) {
        // An inserted block belongs to the row of the primary chunk it stands before, or to the
        // last row when it comes after them all.
        SimpleRow* row = op.a1 < prim.size() ? &rows[rowOf[op.a1]] : lastRow();
        if (!row) {
          // No primary chunk at all: the other columns still get a row.
          rows.emplace_back();
          rows.back().ranges.resize(others);
          row = &rows.back();
        }
        // The block's chunks that start before the row's first primary
        // chunk (its paragraph begins inside the primary's paragraph before)
        // stand beside that one, in the row before: the columns stay in step.
        std::size_t from = op.b1;
        if (SimpleRow* before = op.a1 < prim.size() ? rowBefore(*row) : nullptr) {
          // With the row's first primary chunk at 3:5, block chunks at 3:4 and 3:5 are divided:
          // the first goes to the row before, the second stays here.
          const Chunk& first = *prim[row->primary.front()];
          const auto& other = cols[k + 1].collector->acc;
          while (from < op.b2 && std::pair(other[from]->chapter, other[from]->verse) <
                                     std::pair(first.chapter, first.verse))
            ++from;
          if (from > op.b1) cover(before->ranges[k], Range{op.b1, from});
        }
        if (from < op.b2) cover(row->ranges[k], Range{from, op.b2});
      }
    }
  }
  std::vector<MergeRow> out;
  for (auto& r : rows) {
    if (r.gone) continue;
    MergeRow row(cols.size());
    // joined() keeps the order it is given, so the indices are put into text order first.
    std::sort(r.primary.begin(), r.primary.end());
    std::vector<ChunkPtr> pc;
    for (std::size_t i : r.primary) pc.push_back(prim[i]);
    if (!pc.empty()) row[0].push_back(joined(pc));
    for (std::size_t c = 0; c < others; ++c) {
      if (!r.ranges[c]) continue;
      const auto& acc = cols[c + 1].collector->acc;
      row[c + 1].push_back(joined(slice(acc, r.ranges[c]->start, r.ranges[c]->end)));
    }
    out.push_back(std::move(row));
  }
  return out;
}

// ---- score alignment ----

namespace {

bool typeIs(const Position& p, std::initializer_list<std::string_view> names) {
  if (!p.type) return false;
  for (auto n : names)
    if (*p.type == n) return true;
  return false;
}

// Whether a group of positions agreeing in their first five fields may be
// joined into one position.
bool joinable(const std::vector<Position>& group) {
  bool chapterPar = false, midVerse = false, heading = false;
  for (const auto& p : group) {
    chapterPar |= typeIs(p, {"CHAPTERPAR"});
    midVerse |= typeIs(p, {"MIDVERSEPAR"});
    heading |= typeIs(p, {"HEADING", "PREVERSEHEAD"});
  }
  // A single position needs no joining. A chapter's opening paragraph keeps its own position, and
  // a mid-verse paragraph is not merged with a heading, so each can still be cut apart from the
  // other.
  return group.size() >= 2 && !chapterPar && !(midVerse && heading);
}

}  // namespace

std::vector<MergeRow> alignScores(const std::vector<MergeColumn>& cols, MergeFlags flags) {
  std::map<Position, double> totals;
  for (const auto& c : cols) totals = c.collector->score(std::move(totals));
  // The keys are copied because the loop below erases and adds entries in the totals.
  std::vector<Position> keys;
  for (const auto& [p, s] : totals) keys.push_back(p);

  std::vector<Position> group;
  auto closeGroup = [&] {
    if (!joinable(group)) return;
    double sum = 0;
    for (const auto& p : group) {
      sum += totals[p];
      totals.erase(p);
    }
    // Kinds sharing a place add up: two with 60 each give 120 and a cut that neither would reach
    // alone.
    totals[group.front().fiveFields()] = sum;
  };
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const Position& p = keys[i];
    if (typeIs(p, {"HEADING", "PREVERSEHEAD"}) && totals[keys[i + 1]] > 99) {
      std::size_t j = i;
      while (j > 0 && typeIs(keys[j - 1], {"HEADING", "PREVERSEHEAD"})) --j;
      // The cut moves up to the first heading of the run, so headings are not left at the end of
      // the row before. With HeadWithText the text's own score drops to 0 and it shares the
      // heading's row; otherwise it keeps its score and starts another.
      totals[keys[j]] = 100;
      if (flags.has(MergeF::HeadWithText)) totals[keys[i + 1]] = 0;
    } else if (typeIs(p, {"CHAPTER", "CHAPTERHEAD"})) {
      for (std::size_t k = i + 1; k < keys.size(); ++k) {
        if (typeIs(keys[k], {"CHAPTER", "CHAPTERHEAD"})) continue;
        // The first position after the chapter and its heads is decided by the flag, whatever its
        // score: 0 keeps it in the chapter's row, 100 starts a new one.
        totals[keys[k]] = flags.has(MergeF::HeadWithText) ? 0 : 100;
        break;
      }
    }
    if (!group.empty() && group.front().fiveFields() == p.fiveFields()) {
      group.push_back(p);
    } else {
      if (!group.empty()) closeGroup();
      group = {p};
    }
  }

  // Taken in map order, the cuts ascend, as getofs requires.
  std::vector<Position> syncs;
  for (const auto& [p, s] : totals)
    if (s >= 100) syncs.push_back(p);
  syncs.push_back(Position::endMark());

  std::vector<std::size_t> offsets(cols.size(), 0);
  std::vector<MergeRow> rows;
  for (const auto& sp : syncs) {
    MergeRow row(cols.size());
    for (std::size_t c = 0; c < cols.size(); ++c) {
      auto& acc = cols[c].collector->acc;
      // The end mark takes all that is left in each column, without a lookup.
      std::size_t upto = sp == Position::endMark() ? acc.size() : cols[c].collector->getofs(sp);
      // A lookup behind the column's offset gives the row nothing: a chunk
      // already placed is never placed again.
      if (upto <= offsets[c]) continue;
      // A cut closes the row before it: with offset 4 and a cut at 7 the cell gets chunks 4, 5 and
      // 6, and chunk 7 opens the next.
      row[c] = slice(acc, offsets[c], upto);
      offsets[c] = upto;
    }
    // The row is added even if no column gave it a chunk, as happens when the first cut lies at
    // the very start.
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vellumix
