// Internal to the library: arena memory for the many small objects of one
// element tree or one parse.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace markweft::detail {

// Memory for many small objects of one tree (or of one parse) that are made
// one after another and mostly die together: allocation takes the next bytes
// of a block; freeing one object does nothing.  Every object made in the
// arena, and its creator, holds one reference; the last one to go frees the
// blocks.  Objects are made by one thread (the creator's), which also drops
// the creator's reference; other references may be dropped from any thread.
//
// Making an object costs no atomic operation: the count starts with a bias
// that stands for the creator and every object it will make, and the
// creator settles it once, in releaseCreator(), with the number it made.
//
// A recycling arena also keeps the memory of each object dropped and hands
// it to the next object of the same size: its peak is the most objects
// alive at once, not all ever made.  All its objects must be dropped on the
// creator's thread too (the parse's nodes are).
class Arena {
 public:
  enum class Reuse { None, Recycle };
  static Arena* create(Reuse reuse = Reuse::None) {
    Arena* a = new Arena();
    a->recycle_ = reuse == Reuse::Recycle;
    return a;
  }
  // `align` is a power of two (an alignof).
  void* allocate(std::size_t n, std::size_t align) {
    if (recycle_)
      for (auto& f : free_)
        if (f.size == n && f.align == align && f.head) {
          void* p = f.head;
          f.head = *static_cast<void**>(p);
          ++made_;
          return p;
        }
    std::size_t pad = padFor(cur_, align);
    if (pad + n > left_) {
      std::size_t size = std::max(kBlock, n + align);
      blocks_.emplace_back(new char[size]);  // left uninitialised: objects are constructed in it
      cur_ = blocks_.back().get();
      left_ = size;
      pad = padFor(cur_, align);
    }
    void* p = cur_ + pad;
    cur_ += pad + n;
    left_ -= pad + n;
    ++made_;
    return p;
  }
  // Drops the reference of one object made here, whose `n` bytes at `p`
  // (allocated with `align`) a recycling arena keeps for reuse.
  void release(void* p, std::size_t n, std::size_t align) noexcept {
    if (recycle_ && n >= sizeof(void*)) keep(p, n, align);
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // Drops the creator's reference; no object may be made afterwards.
  void releaseCreator() noexcept {
    const long drop = kCreator - made_;
    if (refs_.fetch_sub(drop, std::memory_order_acq_rel) == drop) delete this;
  }

 private:
  Arena() = default;
  // Bytes from `p` to the next multiple of `align`.
  static std::size_t padFor(const char* p, std::size_t align) {
    return (0 - reinterpret_cast<std::uintptr_t>(p)) & (align - 1);
  }
  void keep(void* p, std::size_t n, std::size_t align) noexcept {
    for (auto& f : free_)
      if (f.size == n && f.align == align) {
        *static_cast<void**>(p) = f.head;
        f.head = p;
        return;
      }
    if (free_.size() == free_.capacity()) return;  // (room made up front: keeping never allocates)
    *static_cast<void**>(p) = nullptr;
    free_.push_back({n, align, p});
  }
  // Memory kept for reuse: a list threaded through the freed blocks, per
  // object size and alignment (a parse makes objects of a few sizes only).
  struct FreeList {
    std::size_t size, align;
    void* head;
  };
  bool recycle_ = false;
  std::vector<FreeList> free_ = [] {
    std::vector<FreeList> v;
    v.reserve(16);
    return v;
  }();
  // More than any arena makes objects.
  static constexpr long kCreator = 1L << 60;
  std::atomic<long> refs_{kCreator};
  long made_ = 0;
  static constexpr std::size_t kBlock = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

// Gives the arena's memory to std::allocate_shared.
template <typename T>
struct ArenaAllocator {
  using value_type = T;
  Arena* arena;
  explicit ArenaAllocator(Arena* a) : arena(a) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& o) : arena(o.arena) {}
  T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { arena->release(p, n * sizeof(T), alignof(T)); }
  template <typename U>
  bool operator==(const ArenaAllocator<U>& o) const {
    return arena == o.arena;
  }
};

}  // namespace markweft::detail
