// Tidying a column's chunk list, scoring it, and lining columns up.
#include <algorithm>
#include <set>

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
  const std::size_t n = a.size();
  // Runs of titles, of tables, and nested paragraphs.
  {
    Chunk* runStart = nullptr;
    for (std::size_t i = 1; i < n; ++i) {
      Chunk& c = *a[i];
      Chunk& p = *a[i - 1];
      if ((c.type == ChunkType::TITLE || c.type == ChunkType::TABLE) && p.type == c.type) {
        if (!runStart) runStart = &p;
        runStart->fold(c);
      } else if (c.type == ChunkType::NPARA) {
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
    prev.type = ChunkType::NBCHAPTER;
    if (!flags.has(MergeF::NoSplitNB)) continue;
    prev.fold(*a[i]);
    if (a[i + 1]->type == ChunkType::PARVERSE) {
      prev.verse = a[i + 1]->verse;
      prev.fold(*a[i + 1]);
    }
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
        if (!isAny(a[i - 1]->type, {ChunkType::PREVERSEPAR, ChunkType::NB})) continue;
        if (!first) first = i - 1;
        Chunk& f = *a[*first];
        f.verse = c.verse;
        f.pnum = c.pnum;
        f.fold(c);
        if (*first >= 2 && a[*first - 1]->type == ChunkType::CHAPTER) f.type = ChunkType::CHAPTERPAR;
      } else if (c.otype == ChunkType::PARUSERSYNC) {
        if (!first) first = i - 1;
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
      c.type = ChunkType::PREVERSEHEAD;
      c.verse = next.verse;
      c.pnum = next.pnum;
    } else if (next.type != ChunkType::CHAPTER && next.type != ChunkType::BODY) {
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
        c.fold(p);
      }
    } else if (c.type == ChunkType::CHAPTERHEAD && p.type == ChunkType::CHAPTER) {
      if (flags.has(MergeF::SwapChapterHead))
        std::swap(a[i - 1], a[i]);
      else if (flags.has(MergeF::HeadWithChapter))
        p.fold(c);
    }
  }
  std::erase_if(a, [](const ChunkPtr& c) { return c->deleteme; });
}

// ---- scores and positions ----

std::map<Position, double> Collector::score(std::map<Position, double> totals) {
  for (std::size_t i = 0; i < acc.size(); ++i) {
    Chunk& c = *acc[i];
    double s = scores[c.type];
    if (auto it = protect_.find(firstMarker(c)); it != protect_.end()) s -= it->second;
    c.score = s;
    Position pos = c.position();
    loc_[pos] = i;
    totals[pos] += s;
  }
  return totals;
}

std::size_t Collector::getofs(const Position& pos) {
  std::size_t i;
  if (auto it = loc_.find(pos); it != loc_.end()) {
    i = it->second;
  } else {
    i = lastloc_;
    while (i < acc.size() && acc[i]->position() < pos) ++i;
    lastloc_ = i;
  }
  if (i > acc.size())
    throw InvalidValueError("This shouldn't happen, " + std::to_string(i) + " > " + std::to_string(acc.size()) + "!");
  return i;
}

// ---- document alignment ----

namespace {

std::string_view classOf(const ChunkPtr& c) { return chunkClass(c->type); }

// Builds the pairs of a two-column alignment.
class PairBuilder {
 public:
  std::vector<MergeRow> rows;

  // One side's chunks, alone.
  void appendpair(std::size_t side, const std::vector<ChunkPtr>& chunks) {
    std::size_t start = 0;
    if (!rows.empty() && !rows.back()[side].empty()) {
      Chunk& last = *rows.back()[side].front();
      std::string_view cls = chunkClass(last.type);
      std::size_t k = 0;
      while (k < chunks.size() && classOf(chunks[k]) != cls) ++k;
      if (k < chunks.size()) {
        while (k < chunks.size() && classOf(chunks[k]) == cls) ++k;
        for (std::size_t j = 0; j < k; ++j) last.fold(*chunks[j]);
        start = k;
      }
    }
    for (std::size_t j = start; j < chunks.size(); ++j) {
      MergeRow row(2);
      row[side].push_back(chunks[j]);
      rows.push_back(std::move(row));
    }
  }

  // Both sides' chunks as one step.
  void appendpairs(const std::vector<ChunkPtr>& left, const std::vector<ChunkPtr>& right) {
    std::size_t l = 0, r = 0;
    if (!rows.empty() && !rows.back()[0].empty() && !rows.back()[1].empty()) {
      Chunk& ll = *rows.back()[0].front();
      Chunk& lr = *rows.back()[1].front();
      std::string_view cls = chunkClass(ll.type);
      if (cls == chunkClass(lr.type)) {
        for (; l < left.size() && classOf(left[l]) == cls; ++l) ll.fold(*left[l]);
        for (; r < right.size() && classOf(right[r]) == cls; ++r) lr.fold(*right[r]);
      }
    }
    MergeRow row(2);
    for (std::size_t j = l + 1; j < left.size(); ++j) left[l]->fold(*left[j]);
    for (std::size_t j = r + 1; j < right.size(); ++j) right[r]->fold(*right[j]);
    if (l < left.size()) row[0].push_back(left[l]);
    if (r < right.size()) row[1].push_back(right[r]);
    rows.push_back(std::move(row));
  }
};

// Adjacent chunks of one class.
std::vector<std::vector<ChunkPtr>> runsOf(const std::vector<ChunkPtr>& chunks, std::size_t from, std::size_t to) {
  std::vector<std::vector<ChunkPtr>> runs;
  for (std::size_t i = from; i < to; ++i) {
    if (runs.empty() || classOf(runs.back().back()) != classOf(chunks[i])) runs.emplace_back();
    runs.back().push_back(chunks[i]);
  }
  return runs;
}

std::vector<ChunkPtr> flatten(const std::vector<std::vector<ChunkPtr>>& runs, std::size_t from, std::size_t to) {
  std::vector<ChunkPtr> out;
  for (std::size_t i = from; i < to; ++i) out.insert(out.end(), runs[i].begin(), runs[i].end());
  return out;
}

std::vector<ChunkPtr> slice(const std::vector<ChunkPtr>& v, std::size_t from, std::size_t to) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::vector<std::string> runClasses(const std::vector<std::vector<ChunkPtr>>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.emplace_back(classOf(r.front()));
  return out;
}

void alignReplace(PairBuilder& pb, const std::vector<ChunkPtr>& left, const std::vector<ChunkPtr>& right) {
  auto lruns = runsOf(left, 0, left.size());
  auto rruns = runsOf(right, 0, right.size());
  auto m = SequenceMatcher::of(runClasses(lruns), runClasses(rruns));
  for (const auto& op : m.opcodes()) {
    switch (op.tag) {
      case OpTag::Equal:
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
        for (std::size_t k = 0; k < both; ++k) pb.appendpairs(lruns[op.a1 + k], rruns[op.b1 + k]);
        if (nr > both) pb.appendpair(1, flatten(rruns, op.b1 + both, op.b2));
        if (nl > both) pb.appendpair(0, flatten(lruns, op.a1 + both, op.a2));
        break;
      }
    }
  }
}

}  // namespace

std::vector<MergeRow> alignChunks(const std::vector<MergeColumn>& cols) {
  if (cols.size() != 2)
    throw InvalidValueError("The doc merge takes two columns, not " + std::to_string(cols.size()));
  const auto& left = cols[0].collector->acc;
  const auto& right = cols[1].collector->acc;
  PairBuilder pb;
  auto m = SequenceMatcher::of(cols[0].labels, cols[1].labels);
  for (const auto& op : m.opcodes()) {
    switch (op.tag) {
      case OpTag::Equal:
        for (std::size_t k = 0; k < op.a2 - op.a1; ++k) {
          MergeRow row(2);
          row[0].push_back(left[op.a1 + k]);
          row[1].push_back(right[op.b1 + k]);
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
  return std::move(pb.rows);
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
        SimpleRow* row = op.a1 < prim.size() ? &rows[rowOf[op.a1]] : lastRow();
        if (!row) {
          // No primary chunk at all: the other columns still get a row.
          rows.emplace_back();
          rows.back().ranges.resize(others);
          row = &rows.back();
        }
        cover(row->ranges[k], Range{op.b1, op.b2});
      }
    }
  }
  std::vector<MergeRow> out;
  for (auto& r : rows) {
    if (r.gone) continue;
    MergeRow row(cols.size());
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
  return group.size() >= 2 && !chapterPar && !(midVerse && heading);
}

}  // namespace

std::vector<MergeRow> alignScores(const std::vector<MergeColumn>& cols, MergeFlags flags) {
  std::map<Position, double> totals;
  for (const auto& c : cols) totals = c.collector->score(std::move(totals));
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
    totals[group.front().fiveFields()] = sum;
  };
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const Position& p = keys[i];
    if (typeIs(p, {"HEADING", "PREVERSEHEAD"}) && totals[keys[i + 1]] > 99) {
      std::size_t j = i;
      while (j > 0 && typeIs(keys[j - 1], {"HEADING", "PREVERSEHEAD"})) --j;
      totals[keys[j]] = 100;
      if (flags.has(MergeF::HeadWithText)) totals[keys[i + 1]] = 0;
    } else if (typeIs(p, {"CHAPTER", "CHAPTERHEAD"})) {
      for (std::size_t k = i + 1; k < keys.size(); ++k) {
        if (typeIs(keys[k], {"CHAPTER", "CHAPTERHEAD"})) continue;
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
      std::size_t upto = sp == Position::endMark() ? acc.size() : cols[c].collector->getofs(sp);
      // A lookup behind the column's offset gives the row nothing: a chunk
      // already placed is never placed again.
      if (upto <= offsets[c]) continue;
      row[c] = slice(acc, offsets[c], upto);
      offsets[c] = upto;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vellumix
