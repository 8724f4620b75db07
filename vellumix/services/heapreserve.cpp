#include "vellumix/services/heapreserve.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VELLUMIX_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMIX_OWN_ALLOCATOR 1
#endif
#endif

namespace vellumix {

namespace {

// Whether the kernel hands out transparent huge pages to a range that asks
// for them: its setting reads "[always]" or "[madvise]".
bool hugePagesAllowed() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  if (!std::getline(in, line)) return false;
  return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

#if defined(__GLIBC__) && !defined(VELLUMIX_OWN_ALLOCATOR)
// Only whole 2 MB pages of the room can be huge: the part below the first
// 2 MB boundary above the heap's free top comes page by page, up to five
// hundred faults before the huge pages begin.  A block reaching up to that
// boundary is taken once and never freed nor touched (it costs address
// space only), so that what the program takes next starts on a huge page.
void skipToHugePage() {
  constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
  constexpr std::uintptr_t header = 2 * sizeof(std::size_t);  // a chunk's size fields
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t top = end - mallinfo2().keepcost;  // where the free top begins
  const std::uintptr_t gap = ((top + hugePage - 1) & ~(hugePage - 1)) - top;
  if (gap < 4 * header || top + gap >= end) return;  // at the boundary, or no room
  void* block = std::malloc(gap - header);
  // Taken from elsewhere than the top (a free block that fitted): no use.
  if (block && reinterpret_cast<std::uintptr_t>(block) != top + header) std::free(block);
}
#endif

}  // namespace

HeapReservation reserveHeap(std::size_t bytes) {
  HeapReservation res;
#if defined(__GLIBC__) && !defined(VELLUMIX_OWN_ALLOCATOR)
  if (bytes == 0) return res;
  constexpr std::size_t page = 4096;
  constexpr std::size_t defaultTopPad = 128 * 1024;  // glibc's M_TOP_PAD
  constexpr int defaultMmapMax = 65536;              // glibc's M_MMAP_MAX
  // glibc grows the heap by what a request lacks plus M_TOP_PAD: one request
  // larger than the free top of the heap grows it by `bytes` at once.  With
  // mmap off for that request it comes from the heap whatever its size.
  bytes = std::min<std::size_t>(bytes, INT_MAX / 2);
  const bool huge = hugePagesAllowed();
  // Freed memory at the top goes back to the system only beyond the trim
  // threshold: the reserved room stays.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes));
  auto* before = static_cast<char*>(sbrk(0));
  const std::size_t top = mallinfo2().keepcost;
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  mallopt(M_MMAP_MAX, 0);
  void* probe = std::malloc(top + 64 * 1024);
  mallopt(M_MMAP_MAX, defaultMmapMax);
  mallopt(M_TOP_PAD, static_cast<int>(defaultTopPad));
  auto* after = static_cast<char*>(sbrk(0));
  if (probe && after > before) {
    res.bytes = static_cast<std::size_t>(after - before);
    auto start = reinterpret_cast<std::uintptr_t>(before) & ~(page - 1);
    if (huge && madvise(reinterpret_cast<void*>(start), reinterpret_cast<std::uintptr_t>(after) - start, MADV_HUGEPAGE) == 0)
      res.hugePages = true;
  }
  std::free(probe);
  if (res.hugePages) skipToHugePage();
#else
  (void)bytes;
#endif
  return res;
}

void returnFreeHeap() {
#if defined(__GLIBC__) && !defined(VELLUMIX_OWN_ALLOCATOR)
  malloc_trim(0);
#endif
}

}  // namespace vellumix
