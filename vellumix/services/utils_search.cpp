/*
 * Finds the minimum of a score over an interval, and builds a common subsequence of several texts.
 * brent keeps a bracket [a, b] around its best point x and picks each trial by a parabola through
 * three remembered points or by a golden-section step. mlcs works from the ends of the texts
 * towards their starts, taking in each round the shared character nearest to the current ends, and
 * reverses what it found. The two share no state.
 */
#include "vellumix/services/utils_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "markweft/ustring.h"
#include "vellumix/services/errors.h"

namespace vellumix {

// ---- brent ----

double brent(double left, double right, double mid, const BrentFn& fn, double tol, BrentLog* log, int maxiter) {
  constexpr double golden = 0.381966;
  auto score = [&](double at) {
    std::optional<double> s = fn(at);
    if (log) log->emplace_back(at, s);
    return s;
  };
  double a = left, b = right;
  double x = mid, w = mid, v = mid;
  // A start without a score is beaten by any scored point.
  double fx = score(mid).value_or(std::numeric_limits<double>::infinity());
  double fw = fx, fv = fx;
  double d = 0, e = 0;
  for (int iter = 0; iter < maxiter; ++iter) {
    const double xm = (a + b) / 2;
    const double t1 = tol * std::fabs(x) + 1e-08;
    const double t2 = 2 * t1;
    // Adding (b - a) / 2 to the left side gives x's distance to the farther end of the bracket, so
    // the search stops once both ends are within t2 of x.
    if (std::fabs(x - xm) <= t2 - (b - a) / 2) return x;
    bool parabolic = false;
    // e starts at 0, so the first step is a golden-section one.
    if (std::fabs(e) > t1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::fabs(q);
      const double etemp = e;
      e = d;
      // The parabola's step p / q must be no more than half of etemp and land strictly inside the
      // bracket. A q of 0 fails one of the last two tests, so the division is not reached with it.
      if (!(std::fabs(p) > std::fabs(q * etemp / 2) || p <= q * (a - x) || p >= q * (b - x))) {
        d = p / q;
        const double u = x + d;
        if (u - a < t2 || b - u < t2) return xm;
        parabolic = true;
      }
    }
    if (!parabolic) {
      // The step goes into the larger part of the bracket: from 0.5 in [0, 1], e is -0.5, d is
      // -0.190983 and the trial is at 0.309017.
      e = x >= xm ? a - x : b - x;
      d = golden * e;
    }
    // The step is widened to the tolerance only near zero.
    const double u = std::fabs(x) >= t1 ? x + d : x + (d > 0 ? t1 : -t1);
    // A failed trial counts as worse than the best by the step's size, so it
    // never becomes the best point.
    const double fu = score(u).value_or(fx + std::fabs(d));
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      // The three points all start at mid; the equality tests let a trial replace such a duplicate
      // even when it scores worse.
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  return (a + b) / 2;
}

// ---- mlcs ----

std::string mlcs(const std::vector<std::string>& strings) {
  if (strings.empty()) throw InvalidValueError("mlcs() argument is an empty sequence");
  std::vector<std::u32string> texts;
  // The set also sorts the texts, so their order in the call does not affect the result.
  for (const auto& s : std::set<std::string>(strings.begin(), strings.end())) texts.push_back(markweft::toU32(s));

  // Characters present in every text, in ascending order, with their
  // positions in each text.
  std::map<char32_t, std::vector<std::vector<long>>> positions;
  for (char32_t c : texts[0]) positions.emplace(c, std::vector<std::vector<long>>(texts.size()));
  // Positions are added in ascending order, which the binary search below relies on.
  for (std::size_t t = 0; t < texts.size(); ++t)
    for (std::size_t i = 0; i < texts[t].size(); ++i)
      if (auto it = positions.find(texts[t][i]); it != positions.end()) it->second[t].push_back(static_cast<long>(i));
  std::erase_if(positions, [](const auto& kv) {
    return std::any_of(kv.second.begin(), kv.second.end(), [](const auto& p) { return p.empty(); });
  });

  std::vector<long> ends;
  for (const auto& t : texts) ends.push_back(static_cast<long>(t.size()));
  std::u32string found;
  for (;;) {
    std::optional<char32_t> best;
    std::vector<long> bestPos;
    long bestDist = 0;
    for (const auto& [c, perText] : positions) {
      std::vector<long> pos;
      long dist = 0;
      bool ok = true;
      for (std::size_t t = 0; t < texts.size() && ok; ++t) {
        // The last position before the current end.
        auto it = std::lower_bound(perText[t].begin(), perText[t].end(), ends[t]);
        if (it == perText[t].begin()) {
          ok = false;
          break;
        }
        long p = *std::prev(it);
        pos.push_back(p);
        // For "abcbdab" and "bdcaba" the ends start at 7 and 6: "a" at 5 and 5 gives 4 + 1, "b" at
        // 6 and 4 gives 1 + 4, and the tie goes to "a".
        dist += (ends[t] - p) * (ends[t] - p);
      }
      if (ok && (!best || dist < bestDist)) {  // ties keep the smaller character
        best = c;
        bestDist = dist;
        bestPos = std::move(pos);
      }
    }
    if (!best) break;
    found.push_back(*best);
    // The ends are exclusive, so each round moves left in every text and the loop must finish.
    ends = std::move(bestPos);
  }
  std::reverse(found.begin(), found.end());
  return markweft::toUtf8(found);
}

}  // namespace vellumix
