// Sequence matching and line differences, in the manner of the common
// line-difference tools: Ratcliff and Obershelp's "gestalt" matching, which
// finds the longest contiguous matching block, then recurses on the pieces
// to its left and right.  Used by the three-way merge of configuration files
// and by the diglot merge of parallel texts, whose results depend on the
// exact blocks found, so the tie-breaking and the popularity rule below are
// part of the contract:
//  - of several longest blocks, the one that starts earliest in the first
//    sequence wins, then the one that starts earliest in the second;
//  - when the second sequence has 200 or more items, an item that occurs in
//    it more often than (its length / 100, whole part) + 1 times is
//    "popular": it never starts a match, but a match found through other
//    items still extends over equal popular items on either side;
//  - adjacent blocks are joined.
//
// The matcher works on sequences of symbols (32-bit numbers); `of` gives
// each distinct element of two sequences its own symbol, so anything with
// equality and a hash can be matched.  Code points serve as their own
// symbols.  A matcher is a plain value used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vellumix {

// a[a .. a+size) equals b[b .. b+size).
struct MatchingBlock {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t size = 0;
  friend bool operator==(const MatchingBlock&, const MatchingBlock&) = default;
};

// How a[a1 .. a2) becomes b[b1 .. b2).
enum class OpTag {
  Equal,    // the two ranges are equal
  Replace,  // a's range is replaced by b's
  Delete,   // a's range is deleted (b's is empty)
  Insert,   // b's range is inserted (a's is empty)
};

struct Opcode {
  OpTag tag = OpTag::Equal;
  std::size_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  friend bool operator==(const Opcode&, const Opcode&) = default;
};

class SequenceMatcher {
 public:
  using Symbol = std::uint32_t;

  SequenceMatcher() = default;
  SequenceMatcher(std::vector<Symbol> a, std::vector<Symbol> b);

  // A matcher of two sequences of any elements with equality and std::hash.
  template <class Seq>
  static SequenceMatcher of(const Seq& a, const Seq& b) {
    std::unordered_map<typename Seq::value_type, Symbol> ids;
    auto intern = [&ids](const Seq& s) {
      std::vector<Symbol> out;
      out.reserve(s.size());
      for (const auto& e : s) out.push_back(ids.try_emplace(e, static_cast<Symbol>(ids.size())).first->second);
      return out;
    };
    auto sa = intern(a);
    return SequenceMatcher(std::move(sa), intern(b));
  }

  // Replace one side; what was learnt about the other side stays.
  void setSeq1(std::vector<Symbol> a);
  void setSeq2(std::vector<Symbol> b);

  // The longest matching block within a[alo .. ahi) and b[blo .. bhi), by the
  // rules above; size 0 when there is none.
  MatchingBlock findLongestMatch(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) const;
  // The matching blocks in increasing order of both positions, adjacent
  // blocks joined, closed by the block (len a, len b, 0).
  const std::vector<MatchingBlock>& matchingBlocks();
  // The steps that turn a into b, covering both sequences in order.
  std::vector<Opcode> opcodes();

  // 2 × matched items / (len a + len b); 1 when both are empty.
  double ratio();
  // An upper bound of ratio that ignores order.
  double quickRatio();
  // An upper bound of quickRatio from the lengths alone.
  double realQuickRatio() const;

 private:
  void chainB();

  std::vector<Symbol> a_, b_;
  std::unordered_map<Symbol, std::vector<std::size_t>> b2j_;  // item to its positions in b (popular ones left out)
  std::optional<std::vector<MatchingBlock>> blocks_;
  std::optional<std::unordered_map<Symbol, std::size_t>> fullbcount_;
  mutable std::array<std::vector<std::size_t>, 2> scratch_;  // findLongestMatch's rows, all zero between calls
};

// ---- line differences ----

enum class LineMark {
  Unchanged,  // in both sequences
  Removed,    // only in the first
  Inserted,   // only in the second
};

struct DiffLine {
  LineMark mark = LineMark::Unchanged;
  std::string text;
  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

// The lines of `a` and `b` compared line by line, in the order of the common
// tools' "ndiff" output without its hint lines: the lines marked unchanged
// or removed are those of `a` in order, the lines marked unchanged or
// inserted those of `b`.  Within a block of replaced lines the most similar
// pair of lines (by the ratio of their code points, above 0.74 and at least
// 0.75) is put side by side and the lines before and after it are compared
// again; a block with no similar pair is given as a whole, its removed lines
// first unless the inserted ones are fewer.  Lines compare as whole texts,
// line ends included.
std::vector<DiffLine> diffLines(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace vellumix
