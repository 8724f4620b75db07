#include "vellumix/windowlogic/diglotadjust.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "markweft/logging.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_search.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.diglot"); }

// Ends the search from inside the minimiser.
struct SearchStopped {
  std::string message;
};

// The copies live beside the print files, in a folder of their own.
constexpr const char* BackupFolder = ".diglot-adjust-backup";

}  // namespace

// ---- the print files ----

PrintFilesBackup::PrintFilesBackup(std::vector<fs::path> folders, std::string basename)
    : folders_(std::move(folders)), basename_(std::move(basename)) {}

PrintFilesBackup::~PrintFilesBackup() {
  if (store_.empty()) return;
  std::error_code ec;
  fs::remove_all(store_, ec);
}

// The PDFs keep the base name; the print folder's files take its file stem.
bool PrintFilesBackup::ours(const fs::path& p) const {
  if (basename_.empty()) return false;
  const std::string name = p.filename().string();
  return name.starts_with(basename_) || name.starts_with(jobFileStem(basename_));
}

bool PrintFilesBackup::snapshot() {
  saved_.clear();
  if (folders_.empty() || basename_.empty()) return false;
  std::error_code ec;
  store_ = folders_.front() / BackupFolder;
  fs::remove_all(store_, ec);
  fs::create_directories(store_, ec);
  if (ec) {
    store_.clear();
    return false;
  }
  int n = 0;
  for (const fs::path& folder : folders_) {
    fs::path sub = store_ / std::to_string(n++);
    fs::create_directories(sub, ec);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file() || !ours(it->path())) continue;
      fs::path copy = sub / it->path().filename();
      std::error_code cec;
      fs::copy_file(it->path(), copy, fs::copy_options::overwrite_existing, cec);
      if (cec) {
        MW_WARNING(logger(), "Cannot keep " + it->path().string() + ": " + cec.message());
        saved_.clear();
        return false;
      }
      saved_.emplace_back(it->path(), copy);
    }
  }
  return true;
}

void PrintFilesBackup::restore() {
  std::set<fs::path> kept;
  for (const auto& [orig, copy] : saved_) kept.insert(orig);
  // Files the trials made anew go; those they overwrote come back.
  for (const fs::path& folder : folders_) {
    std::error_code ec;
    std::vector<fs::path> made;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file() && ours(it->path()) && !kept.contains(it->path())) made.push_back(it->path());
    for (const fs::path& p : made) fs::remove(p, ec);
  }
  for (const auto& [orig, copy] : saved_) {
    std::error_code ec;
    fs::copy_file(copy, orig, fs::copy_options::overwrite_existing, ec);
    if (ec) MW_WARNING(logger(), "Cannot put back " + orig.string() + ": " + ec.message());
  }
}

// ---- the search ----

DiglotAdjustEnd runDiglotAdjust(DiglotAdjustHost& host, PrintFilesBackup* backup) {
  DiglotAdjustEnd end;
  const double start = std::clamp(host.fraction().value_or(0.5), 0.0, 1.0);
  if (backup) backup->snapshot();
  auto score = [&](double x) -> std::optional<double> {
    host.setFraction(x);
    ++end.trials;
    DiglotTrial t = host.trial();
    if (!t.pages) throw SearchStopped{t.failure};
    // A trial with no page of the book (only a cover, or a file cut short)
    // would be the best split of all: it measures nothing.
    if (*t.pages <= 0) throw SearchStopped{_("the trial print holds no page of the book")};
    MW_INFO(logger(), "Diglot split " + std::to_string(x) + ": " + std::to_string(*t.pages) + " pages");
    return t.pages;
  };
  try {
    end.fraction = brent(0.0, 1.0, start, score, 0.001, nullptr, 20);
  } catch (const SearchStopped& s) {
    host.setFraction(start);
    if (backup) backup->restore();
    end.message = f_("The column widths were not adjusted: a trial print failed ({why}). The widths and the print "
                     "files are as they were.",
                     {{"why", s.message}});
    host.stopped(end.message);
    return end;
  }
  end.found = true;
  host.setFraction(end.fraction);
  host.finalPrint();
  return end;
}

}  // namespace vellumix
