// The job locks: at most one print job runs in the process, and at most one
// print of a configuration runs on the machine.
//
// The process lock is one slot that holds the job that took it.  Jobs are
// started, and the lock taken and released, on the thread that starts jobs
// (the window's main thread or the batch run's main thread); the slot is
// atomic all the same, so that a check from another thread reads a whole
// value.
//
// The print folder lock (`PrintFolderLock`) is an exclusive flock on a file
// in the configuration's print folder, held for the whole job: a second
// program that prints the same configuration finds it taken and prints
// nothing.  The system drops it when the holder ends, however it ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vellumix {

class PrintJob;

// Stores `job` in the lock when it is free and answers true; otherwise
// answers false and changes nothing.  A null job is a programming error
// (std::invalid_argument).
bool lockme(const PrintJob* job);
// Empties the lock, whoever holds it.
void unlockme();
// Whether a job holds the lock.
bool isLocked();

// The refusal when another print of `prjid`/`cfg` holds its folder's lock.
std::string anotherPrintText(std::string_view prjid, std::string_view cfg);
// Whether another print holds the lock of `folder` (a missing folder is free).
bool printFolderBusy(const std::filesystem::path& folder);

// The lock file's name in the print folder.
inline constexpr std::string_view PrintLockName = "vellumix-print.lock";

class PrintFolderLock {
 public:
  // Takes the lock of `folder` (which must exist), making the lock file when
  // missing; no value when another process (or another lock in this one)
  // holds it.  Throws Error when the file cannot be made or locked.
  static std::optional<PrintFolderLock> tryTake(const std::filesystem::path& folder);

  PrintFolderLock(PrintFolderLock&& o) noexcept;
  PrintFolderLock& operator=(PrintFolderLock&& o) noexcept;
  PrintFolderLock(const PrintFolderLock&) = delete;
  PrintFolderLock& operator=(const PrintFolderLock&) = delete;
  // Removes the lock file and releases the lock.
  ~PrintFolderLock();

 private:
  PrintFolderLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void release() noexcept;

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace vellumix
