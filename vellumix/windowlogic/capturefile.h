// The GUI capture file: a zip archive (or a folder laid out the same way)
// that a recording of the window writes and a test run replays.
//
//   before/<project>/Settings.xml            the host settings when a value
//                                            first changed ("LMOXSettings.xml"
//                                            when that is what the project has)
//   before/<project>/<configuration>/<file>  vellumix.cfg, vellumix.sty then
//   after/<project>/<configuration>/<file>   the same files when the window closed
//   events.json                              {"events": [...]} in the order they came
//
// An event is an array: [id, "set", value] (the widget now holds the
// value), [id, "signal", signal, arg...] (the signal was emitted, its
// further arguments as text) or [id, "rowactivated", path, column] (a tree
// view's row activated, the path and the column's index as text).  An id is
// null for a widget made in code.
//
// The archive comes from outside: before anything of it is used every
// member name is checked, and a name that is not one of the forms above,
// with each part one plain folder or file name, refuses the whole archive
// (CaptureFileError).  So a replay can write only the files it names into
// the project folders it finds, never elsewhere.
//
// Plain data and functions; any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "vellumix/model/setting.h"
#include "vellumix/services/errors.h"

namespace vellumix {

class ZipSource;

// A capture file that cannot be used: the message names the file and why.
class CaptureFileError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

// One recorded event.
struct CaptureEvent {
  std::optional<std::string> id;  // none: a widget made in code
  std::string kind;               // "set", "signal", "rowactivated", ...
  SettingValue value;             // "set": the value
  std::vector<std::string> args;  // "signal": the signal, then its arguments; "rowactivated": path, column
  friend bool operator==(const CaptureEvent&, const CaptureEvent&) = default;
};

// The events of "events.json".  CaptureFileError for a text that is no JSON
// object with an "events" list of arrays of the forms above (`source` names
// it in the message).
std::vector<CaptureEvent> parseEvents(std::string_view json, std::string_view source = "events.json");
// "events.json" for the events: UTF-8 kept, indented by 4.
std::string writeEvents(const std::vector<CaptureEvent>& events);

// A value as an event holds it and back: none is null, booleans and numbers
// stay themselves, a list is an array of texts, a font its configuration
// text.  Back from JSON, an object or a list of other than texts is no
// setting value (none).
nlohmann::json eventValue(const SettingValue& v);
std::optional<SettingValue> settingOfEvent(const nlohmann::json& j);

// One settings file of a capture.
struct CaptureMember {
  std::string name;                   // the member's name in the archive
  bool before = true;                 // under "before/", else "after/"
  std::string project;                // the project id
  std::optional<std::string> config;  // none: a project-level file
  std::string file;                   // the file name
  // Where the file lies below the project folder: the file name, or
  // <shareddir>/<configuration>/<file name>.
  std::filesystem::path inProject(std::string_view shareddir = "shared/vellumix") const;
  friend bool operator==(const CaptureMember&, const CaptureMember&) = default;
};

// What a member name stands for: a settings file (a value), a folder entry
// or "events.json" (no value).  CaptureFileError "Refused member '<name>'"
// for any other name: one that is not under "before/" or "after/", has a
// part that is empty, ".", "..", holds "\" or ":" or a NUL, an "after" file
// that is not at configuration level, or a path deeper than the forms
// allow.
std::optional<CaptureMember> classifyMember(std::string_view name);

// A capture file opened for a test run: a zip archive, or a folder that
// holds the same files.  Every member name is checked when it opens.
class CaptureArchive {
 public:
  // MissingFileError when `file` does not exist, FileAccessError when it is
  // no readable zip archive, CaptureFileError for a refused member or a
  // missing or unreadable "events.json".
  explicit CaptureArchive(const std::filesystem::path& file);
  ~CaptureArchive();
  CaptureArchive(CaptureArchive&&) noexcept;
  CaptureArchive& operator=(CaptureArchive&&) noexcept;

  const std::filesystem::path& file() const { return file_; }
  const std::vector<CaptureEvent>& events() const { return events_; }
  // The settings files, in member order (sorted by name).
  const std::vector<CaptureMember>& members() const { return members_; }
  // A member's bytes.
  std::string read(const CaptureMember& m) const;

 private:
  std::filesystem::path file_;
  std::unique_ptr<ZipSource> src_;
  std::vector<CaptureMember> members_;
  std::vector<CaptureEvent> events_;
};

}  // namespace vellumix
