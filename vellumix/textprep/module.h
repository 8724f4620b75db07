// Module files: USFM files that assemble a booklet out of scripture
// passages.
//
// Besides ordinary paragraphs a module holds paragraph markers that pull in
// passages by reference (\ref, \refnp), rewrite the text of those passages
// (\rep "from => to" right after them), choose which kinds of content later
// passages keep (\inc, with the codes x, f, s, p and "-" for all), include
// other modules (\mod, a file name relative to the module's folder) and a
// marker that does nothing (\vrs).  "$(JHN 3:16)", "$a(...)", "$s(...)" and
// "$l(...)" in its text are written as references in the project's book
// names (the project's default form, the abbreviation, the short or the long
// name).
//
// A Module is used once, on the thread that owns the book cache it reads.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/reference.h"
#include "markweft/usxmodel.h"
#include "markweft/xmlutils.h"

namespace vellumix {

class ChangeRules;
class LumoraSettings;
class Usfm;
class UsfmCollection;

// What a module needs of the print job and the view model; the job settings
// model supplies it.
class ModuleJob {
 public:
  virtual ~ModuleJob() = default;
  // A job setting by key (section, "/" and option); no value when unset.
  virtual std::optional<std::string> setting(std::string_view key) const = 0;
  // Whether pictures are laid out for two columns (c_doublecolumn).
  virtual bool doubleColumn() const = 0;
  // The environment in which references are written (the view model's
  // getRefEnv); null for the library's default.
  virtual markweft::EnvPtr refEnv() const = 0;
  // The host project's settings, or null.
  virtual const LumoraSettings* hostSettings() const = 0;
  // Receives the failures of the "module" change rules.
  virtual void changeError(const std::string& message) = 0;
};

// What a module needs of the configuration's picture list.
class ModulePictures {
 public:
  virtual ~ModulePictures() = default;
  // The anchor of the first picture with that source whose anchor begins
  // with `prefix`, or no value.
  virtual std::optional<std::string> getAnchor(const std::string& src, const std::string& prefix) const = 0;
  // The first anchor "<prefix> 000", "<prefix> 001", ... not yet in use.
  virtual std::string emptyAnchor(const std::string& prefix) const = 0;
  // Adds the figure as a picture anchored at `anchor`, sets its source to
  // `src` and its position for `columns` columns (1 or 2).
  virtual void add_from_fig(const markweft::ParentElement& fig, const std::string& anchor, const std::string& src,
                            int columns) = 0;
};

// How a Module gets its text: a parsed document, the text itself, or (with
// neither) its file read as UTF-8; text and file pass through the "module"
// change rules.
struct ModuleSource {
  std::shared_ptr<Usfm> usfm{};
  std::optional<std::string> text{};
  const ChangeRules* changes = nullptr;
};

class Module {
 public:
  // The kinds of content an exclusion removes from passages.
  enum class Kind { Note, Paragraph, Figure };
  // One row of the exclusion table.
  struct Exclusion {
    std::string code;
    std::vector<std::string> styles;  // none: every style
    std::optional<std::string> setting;  // the job setting that excludes the kind
    Kind kind;
  };
  // x (cross-references), f (footnotes), s (section heads), p (figures).
  static const std::vector<Exclusion>& exclusionmap();

  // Reads the module (see ModuleSource) with the book cache's grammar and
  // the module markers; makes the cache's book names.  MissingFileError for a
  // missing file.
  Module(std::filesystem::path fname, UsfmCollection& usfms, ModuleJob* model = nullptr,
         const ModuleSource& source = {});

  std::filesystem::path fname;
  UsfmCollection& usfms;
  ModuleJob* model;
  // The default form letter of localised references ("a", "s" or "l"); no
  // value without a model.
  std::optional<std::string> refmode;
  std::shared_ptr<Usfm> doc;
  // The codes of the exclusion rows in force.
  std::set<std::string> removes;

  // Expands the document in place: passages for \ref paragraphs, included
  // modules, localised references, and figures made anchors of the picture
  // list (when given).  SyntaxError for a reference list or replacement that
  // cannot be read, InvalidValueError "Missing book <code> at line <l> char
  // <c>" for a book the project lacks and for a cycle of module inclusions
  // (lines and characters from 1).
  void parse(ModulePictures* piclist = nullptr);
  // Writes the document as USFM.
  void outUsfm(const std::filesystem::path& path, const markweft::UsfmOutOptions& opts = {}) const;
  // The books named by the \ref and \refnp paragraphs; a reference that
  // cannot be read names none and is logged.
  std::set<std::string> getBookRefs() const;

 private:
  class Expander;
  // The modules that include this one, outermost first (for cycles).
  std::vector<std::filesystem::path> including_;
};

}  // namespace vellumix
