// File paths as configuration files store them: a leading path variable
// ("${prjdir}/pics/a.jpg") expanded through the open project, and written
// back in the shortest form; relative paths and the lexical checks the
// other file modules share.  No function here touches the file system
// except where its comment says so.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/services/errors.h"

namespace vellumix {

// ---- paths with path variables ----

// What a path variable needs to know of the open project and configuration.
// The view model implements it.
class PathVarView {
 public:
  virtual ~PathVarView() = default;
  // The project's folder; no value when no project is open.
  virtual std::optional<std::filesystem::path> projectPath() const = 0;
  // The print working folder of the current configuration; no value when
  // none is open.
  virtual std::optional<std::filesystem::path> printPath() const = 0;
};

// The path variables in the order in which withvars tries them.
using VarLib = std::vector<std::pair<std::string, std::filesystem::path>>;

// A file path as stored in configuration files (no file-system access).  Its
// text form may begin with a variable: "${", a name, "}", a separator and the
// rest of the path ("${prjdir}/pics/a.jpg").
class Path {
 public:
  Path() = default;
  // A path from stored text; with a view, a leading variable is replaced by
  // its folder (UnknownNameError for a name that is not a path variable).  Without
  // a view the text is taken as it stands.
  explicit Path(std::string_view text, const PathVarView* view = nullptr);

  // prjdir, settingsdir (both the project's folder), workingdir (the print
  // working folder) and pdfassets (the "PDFassets" data folder); a variable
  // whose folder the view cannot give is left out.
  static VarLib create_varlib(const PathVarView& view);

  // The shortest text form using a variable, else the plain path with "/"
  // separators.  A relative path is first taken relative to `relto` when it
  // is given.
  std::string withvars(const PathVarView& view, const std::optional<std::filesystem::path>& relto = {}) const;

  const std::filesystem::path& path() const { return path_; }
  // The path with "/" separators.
  std::string str() const { return path_.generic_string(); }
  bool empty() const { return path_.empty(); }
  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::filesystem::path path_;
};

// ---- path helpers ----

// `p` relative to `r` (lexically, after making both absolute), without a
// trailing "/"; no value and "" are returned unchanged.
std::optional<std::string> saferelpath(const std::optional<std::string>& p, const std::string& r = ".");
// As saferelpath, but as the file system walks the path: both ends are taken
// with their links resolved first.  A text that a program reads relative to
// a folder that is a link (a print folder linked to another disk) then
// reaches `p`: ".." leaves the link's target, not the link.
std::optional<std::string> physicalRelpath(const std::optional<std::string>& p, const std::string& r = ".");

// `p` without a trailing separator ("/a/b/" -> "/a/b"); a root stays.
std::filesystem::path withoutTrailingSlash(std::filesystem::path p);

// Whether a relative path stays inside the folder it is relative to: not
// empty, not absolute, no ".." part.
bool staysInside(const std::filesystem::path& rel);

}  // namespace vellumix
