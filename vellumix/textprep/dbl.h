// Importing a scripture text bundle as a new project.
//
// A user without a host project for a text can still typeset it: a ZIP file
// becomes a project folder that the rest of the program reads like a host
// project, holding the books as USFM files named by the host's scheme
// ("<book number><code><project id>.USFM", such as 41MATabc.USFM), a
// generated host settings file "lmoxSettings.xml" where the ZIP has none,
// the language's LDML file when the ZIP carries one, and a "BookNames.xml"
// made from the books' \toc lines where the ZIP has no book names.  Three
// kinds of ZIP are read: a bundle in the DBL layout (with "metadata.xml"), a
// zipped host project (with a settings file) and a plain ZIP of USFM, USX or
// USJ books.
//
// Everything taken from the ZIP to name a file is checked first: a project
// id or LDML name must be a plain file name, a book code a known one, a
// member extracted from a zipped project must stay inside the project
// folder.  An import that fails removes the project folder it made.
//
// Nothing here keeps state between calls; one import runs on one thread.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

class ZipFile;

// A bundle ZIP opened for import, with the book names gathered while books
// are unpacked.
class BundleZip {
 public:
  // MissingFileError when the file does not exist, FileAccessError when it is
  // no readable ZIP.
  explicit BundleZip(const std::filesystem::path& zip);
  ~BundleZip();
  BundleZip(const BundleZip&) = delete;
  BundleZip& operator=(const BundleZip&) = delete;

  // Every member, sorted by name.
  const std::vector<std::string>& namelist() const { return names_; }
  // The bytes of a member; MissingFileError when there is none of that name.
  std::string read(const std::string& name) const;
  const std::filesystem::path& path() const { return path_; }

  // A member's name, in lower case, ends with "booknames.xml".
  bool hasbooknames = false;
  // Book code to the texts of its \toc1, \toc2 and \toc3 (no value for a
  // missing one).
  std::map<std::string, std::array<std::optional<std::string>, 3>> booknames;

 private:
  std::filesystem::path path_;
  std::unique_ptr<ZipFile> zip_;
  std::vector<std::string> names_;
};

// Imports the ZIP as the project `prjid` in the projects folder `prjdir`
// (for a DBL bundle an empty id takes the bundle's abbreviation).  True when
// the project folder was made and filled; false when a DBL bundle has no
// metadata or a ZIP of books holds none.  A failure (a book member missing
// or unreadable, a name from the ZIP that could lead out of the project
// folder, an unknown book code) passes to the caller with its reason, after
// the project folder, when this call made it, has been removed.
bool UnpackBundle(const std::filesystem::path& zip, const std::string& prjid, const std::filesystem::path& prjdir);

// The project id a DBL bundle proposes: its language tag (the LDML tag, else
// the ISO code, cut before any "-") followed by its abbreviation.  No value
// when the ZIP has no "metadata.xml" or the id would not be a plain file
// name.
std::optional<std::string> GetDBLName(const std::filesystem::path& zip);

// Whether a name taken from outside can name a file or folder of its own
// inside a folder: not empty, not "." or "..", no "/", "\", ":" or control
// character.
bool isPlainFileName(std::string_view name);

}  // namespace vellumix
