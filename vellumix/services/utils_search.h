// Search and sequence routines, and the one entry point through which the
// program applies change rules to a text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellumix {

// ---- minimising a score ----

// A score at a point; no value when it cannot be computed there (a failed
// trial).
using BrentFn = std::function<std::optional<double>(double)>;
// The points evaluated, in order, with their scores.
using BrentLog = std::vector<std::pair<double, std::optional<double>>>;

// The argument in [left, right] at which `fn` is smallest, by Brent's method
// (parabolic interpolation with golden-section steps) starting from `mid`, to
// the relative tolerance `tol`, with at most `maxiter` further evaluations.
// A point without a score counts as worse than the best so far by the size
// of the step that reached it.  When `log` is given, each evaluation is
// appended to it.
double brent(double left, double right, double mid, const BrentFn& fn, double tol, BrentLog* log = nullptr,
             int maxiter = 20);

// ---- sequences ----

// A long (not always the longest) common subsequence of the texts, in code
// points; repeated texts count once.  InvalidValueError "mlcs() argument is an empty
// sequence" for no texts.
std::string mlcs(const std::vector<std::string>& strings);

// Binary search in the sorted sequence `arr`: `fn(arr, i, v)` is negative
// when the element at i sorts before v, positive when after, 0 when equal.
// The index of an equal element, else the last middle index probed (a
// neighbour of where v would stand); 0 for an empty sequence.
template <class Seq, class V, class Fn>
std::size_t binsearch(const Seq& arr, const V& v, Fn fn) {
  long lo = 0, hi = static_cast<long>(arr.size()) - 1, mid = 0;
  while (lo <= hi) {
    mid = lo + (hi - lo) / 2;
    auto c = fn(arr, static_cast<std::size_t>(mid), v);
    if (c == 0) return static_cast<std::size_t>(mid);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return static_cast<std::size_t>(mid);
}

// ---- change rules ----

// An ordered list of change rules (one pass of a change file); defined with
// the rule runner in vellumix/textprep/changes.h.
class ChangeRules;
// Receives the message of a rule that fails.
using ChangeErrorFn = std::function<void(const std::string& message)>;

// The text `dat` with the change rules applied in order for the book `bk` (a
// book code, or no value for texts of no book): rules bound to another book
// do nothing, a rule whose pattern fails is reported through `errorfn` (when
// given) and skipped.  No value when there is no text.  The rule runner
// (vellumix/textprep/changes_run.cpp) defines it.
std::optional<std::string> runChanges(const ChangeRules& changes, const std::optional<std::string>& bk,
                                      const std::optional<std::string>& dat, const ChangeErrorFn& errorfn = {});

}  // namespace vellumix
