/*
 * Keeps the job lock as one atomic pointer, null when free.
 */
#include "vellumix/app/joblock.h"

#include <atomic>
#include <stdexcept>

namespace vellumix {
namespace {

std::atomic<const PrintJob*> holder{nullptr};

}  // namespace

bool lockme(const PrintJob* job) {
  if (!job) throw std::invalid_argument("lockme: no job");
  // Only an empty slot matches, so a second call by the holder fails too.
  const PrintJob* expected = nullptr;
  return holder.compare_exchange_strong(expected, job);
}

void unlockme() { holder.store(nullptr); }

bool isLocked() { return holder.load() != nullptr; }

}  // namespace vellumix
