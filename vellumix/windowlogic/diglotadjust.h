// The search for the width split of a diglot that prints on the fewest
// pages.
//
// The primary text takes the fraction f of the page width and the secondary
// text "R" the rest.  `runDiglotAdjust` asks its host for trial prints
// (one XeTeX pass, nothing shown) at the fractions Brent's minimiser
// chooses, starting from the current split, and reads each trial's page
// count.  When the search ends it sets the best split and has one ordinary
// print made.  When a trial print fails, cannot start (another print holds
// the job lock) or holds no page of the book, the search stops: the split goes back to where it was,
// the print files the trials overwrote are put back, and the host says why.
//
// The host does the printing and waits for it on the main loop (never by
// polling); this file decides.  GUI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumix {

// How one trial print ended: its page count, or why there is none.
struct DiglotTrial {
  std::optional<double> pages;
  std::string failure;  // when there are no pages
};

class DiglotAdjustHost {
 public:
  virtual ~DiglotAdjustHost() = default;
  // The primary text's width share now, 0 to 1 (none without a table).
  virtual std::optional<double> fraction() = 0;
  virtual void setFraction(double f) = 0;
  // Prints once at the current split and counts the pages.
  virtual DiglotTrial trial() = 0;
  // The ordinary print after a search that found its split.
  virtual void finalPrint() = 0;
  // Tells the user why the search stopped.
  virtual void stopped(const std::string& message) = 0;
};

// The files of a print that trials overwrite: copies of the files whose
// names begin with the job's base name or its file stem (jobFileStem), in the configuration's print folder
// and in the folder of the PDFs, taken before the first trial.  `restore`
// puts them back and removes such files that the trials made anew.  The
// copies go when the object goes.
class PrintFilesBackup {
 public:
  PrintFilesBackup(std::vector<std::filesystem::path> folders, std::string basename);
  ~PrintFilesBackup();
  PrintFilesBackup(const PrintFilesBackup&) = delete;
  PrintFilesBackup& operator=(const PrintFilesBackup&) = delete;

  // Copies the files; false (and nothing kept) when they cannot be copied.
  bool snapshot();
  void restore();
  std::size_t fileCount() const { return saved_.size(); }

 private:
  bool ours(const std::filesystem::path& p) const;
  std::vector<std::filesystem::path> folders_;
  std::string basename_;
  std::filesystem::path store_;
  // Original path and its copy.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> saved_;
};

struct DiglotAdjustEnd {
  bool found = false;  // false: the search stopped
  double fraction = 0;
  int trials = 0;
  std::string message;  // why it stopped
};

// Brent's method over [0, 1] from the current split, to 0.001, with at
// most 20 iterations after the first trial (so at most 21 trial prints).
DiglotAdjustEnd runDiglotAdjust(DiglotAdjustHost& host, PrintFilesBackup* backup = nullptr);

}  // namespace vellumix
