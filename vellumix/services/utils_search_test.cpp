/*
 * Checks brent by its result and by the log of points it tried, and mlcs and binsearch by tables
 * of inputs and expected answers. The scores are simple functions whose minimum is known
 * beforehand, so the results can be held to fixed bounds.
 */
#include "vellumix/services/utils_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace {

// Taking the first match for each byte is enough, since an earlier match leaves more of the text
// for the rest.
bool isSubsequence(const std::string& sub, const std::string& of) {
  std::size_t i = 0;
  for (char c : of)
    if (i < sub.size() && sub[i] == c) ++i;
  return i == sub.size();
}

}  // namespace

TEST(UtilsSearchBrent, FindsTheMinimumWithinTheBudget) {
  vellumix::BrentLog log;
  double x = vellumix::brent(0, 1, 0.5, [](double t) { return (t - 0.3) * (t - 0.3); }, 0.001, &log);
  EXPECT_NEAR(x, 0.3, 0.001);
  EXPECT_LE(log.size(), 21u);  // the start and at most 20 iterations
  EXPECT_EQ(log.front().first, 0.5);

  // A bumpy score with its minimum near an end.
  x = vellumix::brent(0, 1, 0.5, [](double t) { return std::fabs(t - 0.9) + 0.01 * std::sin(40 * t); }, 0.001);
  // The ripple's slope is at most 0.01 * 40 = 0.4, less than the slope 1 of the distance term, so
  // the minimum stays at 0.9.
  EXPECT_NEAR(x, 0.9, 0.05);
}

TEST(UtilsSearchBrent, FailedTrialsNeverBecomeTheBest) {
  // Trials below 0.4 fail; the best that can be scored is at 0.4.
  vellumix::BrentLog log;
  auto fn = [](double t) -> std::optional<double> {
    if (t < 0.4) return std::nullopt;
    return (t - 0.3) * (t - 0.3);
  };
  double x = vellumix::brent(0, 1, 0.6, fn, 0.001, &log);
  EXPECT_GE(x, 0.39);
  EXPECT_LE(x, 0.45);
  // Without a failed trial in the log the bounds above would prove nothing about failures.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& p) { return !p.second; }));
}

TEST(UtilsSearchMlcs, CommonSubsequences) {
  const struct { std::vector<std::string> in; std::string want; } cases[] = {
      {{"abcbdab", "bdcaba"}, "bcba"},
      {{"abc"}, "abc"},
      {{"abc", "abc", "abc"}, "abc"},  // repeats count once
      {{"abc", "xyz"}, ""},
      {{"\xD7\x90\xD7\x91\xD7\x92", "\xD7\x91\xD7\x92"}, "\xD7\x91\xD7\x92"},  // code points, not bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in[0]);
    std::string got = vellumix::mlcs(c.in);
    EXPECT_EQ(got, c.want);
    for (const auto& s : c.in) EXPECT_TRUE(isSubsequence(got, s)) << s;
  }
  EXPECT_THROW_MSG(vellumix::mlcs({}), vellumix::InvalidValueError, "mlcs() argument is an empty sequence");
}

TEST(UtilsSearchBinsearch, FindsOrLandsNextToTheValue) {
  const std::vector<int> arr = {1, 3, 5, 7, 9};
  auto cmp = [](const std::vector<int>& a, std::size_t i, int v) { return a[i] - v; };
  // For 4 the probes are index 2 (5), 0 (1) and 1 (3); the range is then empty and the last probe,
  // 1, is returned.
  const struct { int v; std::size_t want; } cases[] = {
      {7, 3}, {1, 0}, {9, 4},
      {4, 1},   // between 3 and 5
      {0, 0}, {10, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(vellumix::binsearch(arr, c.v, cmp), c.want);
  }
  EXPECT_EQ(vellumix::binsearch(std::vector<int>{}, 4, cmp), 0u);
}
