#include "vellumix/services/heapreserve.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace vellumix {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OWN_ALLOCATOR 1
#endif
#endif

std::string firstLine(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The VmFlags of the mapping of this process that holds `addr`.
std::string vmFlagsAt(const void* addr) {
  std::ifstream in("/proc/self/smaps");
  const auto a = reinterpret_cast<std::uintptr_t>(addr);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    unsigned long lo = 0, hi = 0;
    // A mapping's first line starts with its range; its fields start with a
    // name and a colon.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2) {
      inside = a >= lo && a < hi;
      continue;
    }
    if (inside && line.starts_with("VmFlags:")) return line;
  }
  return {};
}

TEST(ReserveHeap, GrowsTheHeapOnceAndMarksItForHugePages) {
#if defined(OWN_ALLOCATOR) || !defined(__GLIBC__)
  GTEST_SKIP() << "the allocator is not glibc's";
#else
  constexpr std::size_t want = 64u << 20;
  char* before = static_cast<char*>(sbrk(0));
  HeapReservation r = reserveHeap(want);
  char* after = static_cast<char*>(sbrk(0));
  EXPECT_GE(r.bytes, want);
  EXPECT_EQ(static_cast<std::size_t>(after - before), r.bytes);
  // Memory taken now comes from the reserved room: the heap grows no more.
  void* p = std::malloc(100000);
  void* q = std::malloc(8u << 20);
  ASSERT_TRUE(p && q);
  std::memset(q, 1, 8u << 20);
  EXPECT_EQ(static_cast<char*>(sbrk(0)), after);
  const std::string thp = firstLine("/sys/kernel/mm/transparent_hugepage/enabled");
  const bool allowed = thp.find("[always]") != std::string::npos || thp.find("[madvise]") != std::string::npos;
  EXPECT_EQ(r.hugePages, allowed) << thp;
  if (allowed) {
    EXPECT_NE(vmFlagsAt(after - 4096).find(" hg"), std::string::npos) << vmFlagsAt(after - 4096);
    // What is taken next begins at a huge page, not in the 4 kB pages below
    // the first 2 MB boundary.
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const std::uintptr_t off = reinterpret_cast<std::uintptr_t>(p) % hugePage;
    EXPECT_LT(std::min(off, hugePage - off), 4096u) << p;
  }
  std::free(q);
  std::free(p);
#endif
}

TEST(ReserveHeap, NothingAskedNothingDone) { EXPECT_EQ(reserveHeap(0).bytes, 0u); }

}  // namespace
}  // namespace vellumix
