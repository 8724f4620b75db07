// The batch program's heap, reserved in one step at start.  A print takes a
// few hundred megabytes in small pieces (the converted books, the log, the
// position files); grown page by page the heap costs a page fault per 4 kB.
// Reserved at once and, where the kernel allows transparent huge pages,
// marked for them, the same memory comes in 2 MB pages.  Nothing is touched
// here: memory the print does not use is never backed.
//
// glibc's main heap only; under AddressSanitizer (which brings its own
// allocator) and on other C libraries nothing is done.  Call it once, early,
// on the main thread.  The way back, for a process that lives on after a big
// piece of work (the window after a print): returnFreeHeap().
#pragma once

#include <cstddef>

namespace vellumix {

struct HeapReservation {
  std::size_t bytes = 0;   // the room added at the top of the heap
  bool hugePages = false;  // marked for transparent huge pages
};

// Grows the heap by at least `bytes` and marks it for huge pages where the
// kernel's setting ("always" or "madvise") allows.  Sets glibc's trim
// threshold to twice `bytes`, so that the room is not handed back; a caller
// that wants another threshold sets it after.
HeapReservation reserveHeap(std::size_t bytes);

// Hands the free pages of every heap back to the system (the main heap's and
// the threads'), e.g. when a long-lived process has finished a piece of work
// that took much memory in small pieces: glibc keeps them otherwise.  Any
// thread; costs a walk over the free blocks.
void returnFreeHeap();

}  // namespace vellumix
