#include "vellumix/model/joblock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

std::atomic<const PrintJob*> holder{nullptr};

}  // namespace

bool lockme(const PrintJob* job) {
  if (!job) throw std::invalid_argument("lockme: no job");
  const PrintJob* expected = nullptr;
  return holder.compare_exchange_strong(expected, job);
}

void unlockme() { holder.store(nullptr); }

bool isLocked() { return holder.load() != nullptr; }

std::string anotherPrintText(std::string_view prjid, std::string_view cfg) {
  return "Another print of " + std::string(prjid) + "/" + std::string(cfg) + " is running";
}

bool printFolderBusy(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) && !PrintFolderLock::tryTake(folder);
}

std::optional<PrintFolderLock> PrintFolderLock::tryTake(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / PrintLockName;
  // The holder removes the file when it is done; a lock taken on a file that
  // was removed meanwhile guards nothing, so it is taken again on the new one.
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw Error("Cannot make the print lock " + path.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return std::nullopt;
      throw Error("Cannot lock " + path.string() + ": " + std::strerror(err));
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      std::string pid = std::to_string(::getpid()) + "\n";
      // A new file is empty already: emptying it all the same would have the
      // file system write it out when it is closed, and the release wait
      // for that write and free its block again.
      if (held.st_size == 0 || ::ftruncate(fd, 0) == 0) (void)!::write(fd, pid.data(), pid.size());
      return PrintFolderLock(fd, path);
    }
    ::close(fd);
  }
}

PrintFolderLock::PrintFolderLock(PrintFolderLock&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}

PrintFolderLock& PrintFolderLock::operator=(PrintFolderLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
  }
  return *this;
}

PrintFolderLock::~PrintFolderLock() { release(); }

void PrintFolderLock::release() noexcept {
  if (fd_ < 0) return;
  // Removed while still held, so no one locks the file on its way out.
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace vellumix
