/*
 * Finds the blocks two symbol sequences have in common and derives edit steps, similarity ratios
 * and line differences from them. The position index built from the second sequence feeds
 * findLongestMatch, which matchingBlocks calls on ever smaller ranges; opcodes and ratio both read
 * that cached result. LineDiffer first matches whole lines, then runs the same matcher over code
 * points to pair similar lines inside a replaced stretch. Each setter drops just the cached
 * results that depend on the side it replaces.
 */
#include "vellumix/services/seqmatch.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "markweft/ustring.h"

namespace vellumix {

// ---- SequenceMatcher ----

SequenceMatcher::SequenceMatcher(std::vector<Symbol> a, std::vector<Symbol> b) : a_(std::move(a)), b_(std::move(b)) {
  chainB();
}

void SequenceMatcher::setSeq1(std::vector<Symbol> a) {
  a_ = std::move(a);
  // The index and the item counts depend on b alone and survive here, so trying many first
  // sequences against one second sequence is the cheap direction.
  blocks_.reset();
}

void SequenceMatcher::setSeq2(std::vector<Symbol> b) {
  b_ = std::move(b);
  blocks_.reset();
  fullbcount_.reset();
  chainB();
}

void SequenceMatcher::chainB() {
  b2j_.clear();
  // Positions are appended in rising order; findLongestMatch relies on that when it stops at the
  // first j past its range.
  for (std::size_t j = 0; j < b_.size(); ++j) b2j_[b_[j]].push_back(j);
  const std::size_t n = b_.size();
  if (n < 200) return;
  // Whole division: 200 items give 3, so an item with three positions stays in the index and one
  // with four is dropped.
  const std::size_t ntest = n / 100 + 1;
  std::erase_if(b2j_, [ntest](const auto& entry) { return entry.second.size() > ntest; });
}

MatchingBlock SequenceMatcher::findLongestMatch(std::size_t alo, std::size_t ahi, std::size_t blo,
                                                std::size_t bhi) const {
  std::size_t besti = alo, bestj = blo, bestsize = 0;
  // Lengths of the matches ending at a[i-1] and b[j] (the previous row) and
  // at a[i], b[j] (this row), kept at index j + 1; only the touched entries
  // are non-zero, and they are cleared again before returning.
  auto& prev = scratch_[0];
  // Row index 0 is read for j = 0 but never written, since writes go to j + 1, so a match at the
  // start of b counts from zero. The rows are shared by all calls on this matcher, const or not.
  auto& cur = scratch_[1];
  prev.resize(b_.size() + 1, 0);
  cur.resize(b_.size() + 1, 0);
  std::vector<std::size_t> prevTouched, curTouched;
  for (std::size_t i = alo; i < ahi; ++i) {
    auto it = b2j_.find(a_[i]);
    if (it != b2j_.end()) {
      for (std::size_t j : it->second) {
        if (j < blo) continue;
        if (j >= bhi) break;
        // A match ending at (i, j) is one longer than the one ending at (i-1, j-1). With a = "xab"
        // and b = "ab", i = 1 stores 1 at cur[1]; i = 2 reads it back for j = 1, gets k = 2 and
        // sets besti = 2 + 1 - 2 = 1, bestj = 0.
        std::size_t k = prev[j] + 1;
        cur[j + 1] = k;
        curTouched.push_back(j + 1);
        // The strict comparison, with i and j both rising, keeps the earliest block among equals;
        // accepting equality would keep the last.
        if (k > bestsize) {
          besti = i + 1 - k;
          bestj = j + 1 - k;
          bestsize = k;
        }
      }
    }
    // The old row is zeroed before the swap, so the next row starts clean. Going through the
    // touched list makes the cost follow the number of hits and not the length of b.
    for (std::size_t t : prevTouched) prev[t] = 0;
    std::swap(prev, cur);
    std::swap(prevTouched, curTouched);
    curTouched.clear();
  }
  for (std::size_t t : prevTouched) prev[t] = 0;
  // Popular items never start a match but are taken into one.
  while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
    --besti;
    --bestj;
    ++bestsize;
  }
  while (besti + bestsize < ahi && bestj + bestsize < bhi && a_[besti + bestsize] == b_[bestj + bestsize]) ++bestsize;
  return {besti, bestj, bestsize};
}

// The reference points into the cache, so it goes stale at the next setSeq1 or setSeq2.
const std::vector<MatchingBlock>& SequenceMatcher::matchingBlocks() {
  if (blocks_) return *blocks_;
  const std::size_t la = a_.size(), lb = b_.size();
  struct Range {
    std::size_t alo, ahi, blo, bhi;
  };
  // A worklist takes the place of recursion, so deep splitting does not use up the call stack.
  // Blocks are found out of order, which the sort below puts right.
  std::vector<Range> todo{{0, la, 0, lb}};
  std::vector<MatchingBlock> found;
  while (!todo.empty()) {
    Range r = todo.back();
    todo.pop_back();
    MatchingBlock m = findLongestMatch(r.alo, r.ahi, r.blo, r.bhi);
    if (m.size == 0) continue;
    found.push_back(m);
    // A piece with one empty side cannot hold a match and is not queued.
    if (r.alo < m.a && r.blo < m.b) todo.push_back({r.alo, m.a, r.blo, m.b});
    if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) todo.push_back({m.a + m.size, r.ahi, m.b + m.size, r.bhi});
  }
  std::sort(found.begin(), found.end(),
            [](const MatchingBlock& x, const MatchingBlock& y) { return std::tie(x.a, x.b, x.size) < std::tie(y.a, y.b, y.size); });
  std::vector<MatchingBlock> joined;
  MatchingBlock run{};
  for (const auto& m : found) {
    // The run starts empty at (0, 0): a first block there is absorbed into it, otherwise the size
    // check drops it. Blocks (0,0,2) and (2,2,1) become (0,0,3).
    if (run.a + run.size == m.a && run.b + run.size == m.b) {
      run.size += m.size;
    } else {
      if (run.size) joined.push_back(run);
      run = m;
    }
  }
  if (run.size) joined.push_back(run);
  joined.push_back({la, lb, 0});
  blocks_ = std::move(joined);
  return *blocks_;
}

std::vector<Opcode> SequenceMatcher::opcodes() {
  std::vector<Opcode> out;
  std::size_t i = 0, j = 0;
  for (const auto& m : matchingBlocks()) {
    // i and j mark the end of what has been emitted, and the gap up to the next block decides the
    // tag. The closing block of size 0 flushes the tail but adds no Equal step.
    if (i < m.a && j < m.b)
      out.push_back({OpTag::Replace, i, m.a, j, m.b});
    else if (i < m.a)
      out.push_back({OpTag::Delete, i, m.a, j, m.b});
    else if (j < m.b)
      out.push_back({OpTag::Insert, i, m.a, j, m.b});
    i = m.a + m.size;
    j = m.b + m.size;
    if (m.size) out.push_back({OpTag::Equal, m.a, i, m.b, j});
  }
  return out;
}

namespace {

double calculateRatio(std::size_t matches, std::size_t length) {
  return length ? 2.0 * static_cast<double>(matches) / static_cast<double>(length) : 1.0;
}

}  // namespace

double SequenceMatcher::ratio() {
  std::size_t matches = 0;
  for (const auto& m : matchingBlocks()) matches += m.size;
  return calculateRatio(matches, a_.size() + b_.size());
}

double SequenceMatcher::quickRatio() {
  // Counts popular items too, unlike b2j_; leaving them out could push the result below ratio.
  if (!fullbcount_) {
    fullbcount_.emplace();
    for (Symbol s : b_) ++(*fullbcount_)[s];
  }
  std::unordered_map<Symbol, long> avail;
  std::size_t matches = 0;
  for (Symbol s : a_) {
    auto it = avail.find(s);
    long numb;
    if (it != avail.end()) {
      numb = it->second;
    } else {
      auto c = fullbcount_->find(s);
      numb = c == fullbcount_->end() ? 0 : static_cast<long>(c->second);
    }
    // Each item of a uses up one copy from b, and the count may go negative: "aaa" against "a"
    // sees 1, 0, -1 and scores one match.
    avail[s] = numb - 1;
    if (numb > 0) ++matches;
  }
  return calculateRatio(matches, a_.size() + b_.size());
}

double SequenceMatcher::realQuickRatio() const {
  return calculateRatio(std::min(a_.size(), b_.size()), a_.size() + b_.size());
}

// ---- line differences ----

namespace {

std::vector<SequenceMatcher::Symbol> codePoints(const std::string& line) {
  std::u32string u = markweft::toU32(line);
  return {u.begin(), u.end()};
}

// Holds references to the caller's line lists, and compare moves the result out, so one object
// serves one comparison.
class LineDiffer {
 public:
  LineDiffer(const std::vector<std::string>& a, const std::vector<std::string>& b) : a_(a), b_(b) {}

  std::vector<DiffLine> compare() {
    for (const auto& op : SequenceMatcher::of(a_, b_).opcodes()) {
      switch (op.tag) {
        case OpTag::Replace: fancyReplace(op.a1, op.a2, op.b1, op.b2); break;
        case OpTag::Delete: dump(LineMark::Removed, a_, op.a1, op.a2); break;
        case OpTag::Insert: dump(LineMark::Inserted, b_, op.b1, op.b2); break;
        case OpTag::Equal: dump(LineMark::Unchanged, a_, op.a1, op.a2); break;
      }
    }
    return std::move(out_);
  }

 private:
  void dump(LineMark mark, const std::vector<std::string>& x, std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) out_.push_back({mark, x[i]});
  }

  void plainReplace(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    if (bhi - blo < ahi - alo) {
      dump(LineMark::Inserted, b_, blo, bhi);
      dump(LineMark::Removed, a_, alo, ahi);
    } else {
      dump(LineMark::Removed, a_, alo, ahi);
      dump(LineMark::Inserted, b_, blo, bhi);
    }
  }

  // Puts the most similar pair of lines side by side and compares the lines
  // before and after it again.  An identical pair (possible only among
  // popular lines) is a pair of last resort.
  void fancyReplace(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    // A pair at 0.745 would be recorded and raise the bar for later pairs, yet still fail the
    // cutoff and count as no similar pair.
    double bestRatio = 0.74;
    const double cutoff = 0.75;
    std::size_t besti = 0, bestj = 0;
    std::optional<std::pair<std::size_t, std::size_t>> equal;
    SequenceMatcher cruncher;
    // The second sequence sits in the outer loop because setting it rebuilds the index.
    for (std::size_t j = blo; j < bhi; ++j) {
      cruncher.setSeq2(codePoints(b_[j]));
      for (std::size_t i = alo; i < ahi; ++i) {
        if (a_[i] == b_[j]) {
          if (!equal) equal.emplace(i, j);
          continue;
        }
        cruncher.setSeq1(codePoints(a_[i]));
        // The bounds run from cheapest to dearest; as neither can be below the true ratio,
        // stopping early loses no pair. The second ratio call reuses the cached blocks.
        if (cruncher.realQuickRatio() > bestRatio && cruncher.quickRatio() > bestRatio &&
            cruncher.ratio() > bestRatio) {
          bestRatio = cruncher.ratio();
          besti = i;
          bestj = j;
        }
      }
    }
    if (bestRatio < cutoff) {
      if (!equal) {
        plainReplace(alo, ahi, blo, bhi);
        return;
      }
      std::tie(besti, bestj) = *equal;
    } else {
      // From here on, a set `equal` means the chosen pair is identical and is written as one
      // unchanged line.
      equal.reset();
    }
    // Lines before the pair are written first, which keeps both sides in order. The pair itself is
    // left out of both calls, so the ranges shrink and the recursion ends.
    fancyHelper(alo, besti, blo, bestj);
    if (equal) {
      out_.push_back({LineMark::Unchanged, a_[besti]});
    } else {
      out_.push_back({LineMark::Removed, a_[besti]});
      out_.push_back({LineMark::Inserted, b_[bestj]});
    }
    fancyHelper(besti + 1, ahi, bestj + 1, bhi);
  }

  void fancyHelper(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    if (alo < ahi) {
      if (blo < bhi)
        fancyReplace(alo, ahi, blo, bhi);
      else
        dump(LineMark::Removed, a_, alo, ahi);
    } else if (blo < bhi) {
      dump(LineMark::Inserted, b_, blo, bhi);
    }
  }

  const std::vector<std::string>& a_;
  const std::vector<std::string>& b_;
  std::vector<DiffLine> out_;
};

}  // namespace

std::vector<DiffLine> diffLines(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return LineDiffer(a, b).compare();
}

}  // namespace vellumix
