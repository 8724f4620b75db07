// Recording what a user does in the window, and replaying it as a test.
//
// Recording (-C <capture file>): the window's emission hooks hand every
// watched signal to `GtkTester::addEvent`, which keeps it as an event (a
// widget's new value, or the signal itself).  The first value event in a
// project and configuration stores that pair's settings files as they were
// ("before/"); when the window closes `finalise` stores the same files as
// they are then ("after/") and the events, and writes the capture file
// (capturefile.h: its layout, BZIP2-compressed).  Without a value event no
// file is written.
//
// Replaying (-t <capture file>): `setuprun` checks the whole capture file
// and puts its "before" files back into the projects of the window's
// project trees (only there, and only those files); `startReplay` replays
// the events from the main loop once the window runs, one signal per turn
// of the loop, and closes the window after the last one unless it is to
// stay open; `run_finalise` then compares the files the replay left with
// the recorded "after" files (capturecompare.h).
//
// A GtkTester belongs to its window and the GUI thread.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vellumix/model/setting.h"
#include "vellumix/windowlogic/capturecompare.h"
#include "vellumix/windowlogic/capturefile.h"

typedef struct _GObject GObject;

namespace vellumix {

class GtkViewModel;
class ZipWriter;

// Per compared file ("<project>/<configuration>/<file>"), its difference
// lines (none when it matches), in the capture file's order.
using CaptureDiffs = std::vector<std::pair<std::string, std::vector<std::string>>>;

class GtkTester {
 public:
  // A recorder into `fname`, or a replayer when none is given; starts
  // unpaused, with no archive.
  GtkTester(std::optional<std::filesystem::path> fname, GtkViewModel& view);
  ~GtkTester();
  GtkTester(const GtkTester&) = delete;
  GtkTester& operator=(const GtkTester&) = delete;

  // ---- recording ----
  // One emission of a watched signal on widget `id` (none: made in code);
  // `value` is the window's value for the id (none when it has none);
  // `args` the signal's further arguments as text (for "row-activated" the
  // path and the column's index).  `time` is the seconds since recording
  // began.
  void addEvent(const std::optional<std::string>& id, std::string_view signal, double time, const SettingValue& value,
                const std::vector<std::string>& args);
  void pause() { paused_ = true; }
  void unpause() { paused_ = false; }
  bool paused() const { return paused_; }
  // The project and configuration whose files the next value event stores
  // (none: no project open).
  void setid(const std::optional<std::string>& project, const std::optional<std::string>& cfgid);
  // The window is going: the "after" files and the events are stored and the
  // capture file is written (when anything was stored); then paused.
  // FileAccessError when the file cannot be written.
  void finalise();
  const std::vector<CaptureEvent>& events() const { return events_; }

  // ---- replaying ----
  // Opens the capture file, checks it and writes its "before" files into
  // the projects; pauses recording.  CaptureFileError (nothing written) for
  // a refused member, a project the window's trees do not hold, or a target
  // that would lie outside its project folder; the capture file's own
  // failures as CaptureArchive reports them.
  void setuprun(const std::filesystem::path& fname);
  // Replays from the main loop, starting once the window runs; closes the
  // window after the last event unless `noclose`.
  void startReplay(bool noclose);
  // Replays from the main loop from now on (the window is up), through
  // the modal dialogs the events open.
  void replaySteps(bool noclose);
  // Whether replay steps are still to run.
  bool replaying() const { return stepSource_ != 0; }
  // Replays the next events: every "set" at once, up to and including one
  // signal.  True while events remain.
  bool run_action(bool noclose);
  // Events that could not be replayed, each with why.
  const std::vector<std::string>& replayProblems() const { return problems_; }
  // Compares each recorded "after" file with the project's file now.
  CaptureDiffs run_finalise();

 private:
  void addid();
  bool storeFile(const std::string& member, const std::filesystem::path& file);
  bool replayOne(const CaptureEvent& ev);
  bool rowactivated(const CaptureEvent& ev);
  bool emitRecorded(GObject* obj, const std::string& signal, const std::vector<std::string>& args);
  std::filesystem::path projectFile(const CaptureMember& m) const;

  std::optional<std::filesystem::path> fname_;
  GtkViewModel& view_;
  std::vector<CaptureEvent> events_;
  bool paused_ = false;
  struct Pair {
    std::string project, config;
    std::filesystem::path projectDir, configDir;
    auto operator<=>(const Pair& o) const { return std::tie(project, config) <=> std::tie(o.project, o.config); }
    bool operator==(const Pair& o) const { return project == o.project && config == o.config; }
  };
  std::optional<Pair> currid_;
  std::set<Pair> usedids_;
  std::map<std::string, std::filesystem::path> projects_;  // project id to its folder, for the pairs stored
  std::unique_ptr<ZipWriter> zip_;
  std::vector<std::string> zipFiles_;  // the member names of stored files, in order

  std::unique_ptr<CaptureArchive> runzip_;
  std::size_t runeventidx_ = 0;
  std::vector<std::string> problems_;
  bool noclose_ = false;
  unsigned waitSource_ = 0;  // waiting for the window to show
  unsigned stepSource_ = 0;  // the replay's idle steps
};

// Two stylesheets' markers and fields compared (compareMarkers) after
// reading them as stylesheets.
CompareLines compare_sty(std::string_view replayed, std::string_view recorded);

}  // namespace vellumix
