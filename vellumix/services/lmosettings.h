// What the program knows of one host project folder: the host's settings
// file, the language's LDML file, the book names, the versification file and
// the names of the book files; and the reference environment localised with
// the project's book names and separators.
//
// A LumoraSettings reads everything when it is made and does not watch the
// folder afterwards.  It is a plain object for one thread at a time; the
// environment it hands out shares its book-name tables.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/reference.h"
#include "markweft/xmlutils.h"

namespace vellumix {

// How a host project folder is read.
struct SettingsReadOptions {
  // The namespace of the host's LDML extension elements (note caller
  // characters, fonts).  No value: an element of that local name in any
  // namespace but LDML's own (LDML's elements have none) is an extension.
  std::optional<std::string> ldmlExtensionNamespace;
};

// Reference environment field and the host setting that fills it.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> lmorefsepvals = {{
    {"booksep", "BookSequenceSeparator"},
    {"chapsep", "ChapterNumberSeparator"},
    {"cvsep", "ChapterVerseSeparator"},
    {"rangemk", "RangeIndicator"},
    {"chaprange", "ChapterRangeSeparator"},
    {"bookcsep", "BookChapterSeparator"},
}};

// Book code to its names, indexed by level.
using BookNameTable = std::map<std::string, std::vector<std::string>, std::less<>>;
// Lookup text (a name prefix as written, or a code) to book code; looked up
// through markweft::findBookPrefix.
using BookStringTable = markweft::BookPrefixMap;

// The reference environment of a host project: book names from its tables,
// separators from the project's settings.
class LMOEnvironment : public markweft::Environment {
 public:
  // Shared with whoever installed them (setBookNames); never null.
  std::shared_ptr<BookNameTable> booknames = std::make_shared<BookNameTable>();
  std::shared_ptr<BookStringTable> bookstrings = std::make_shared<BookStringTable>();
  // The name level written when none is asked for.
  int level = 2;

  LMOEnvironment() = default;

  // Installs the two tables; they are shared, not copied.
  void setBookNames(std::shared_ptr<BookNameTable> names, std::shared_ptr<BookStringTable> strings);

  // The book's name at `level` (the environment's level when -1); the code
  // itself when the book has no entry or no name at that level.
  std::string localbook(const std::string& bk, int level = -1) const override;
  // The code stored for the text (as written, else in any case when that
  // leads to one book), else the base rule.
  std::string parsebook(const std::string& bk) const override;
  // Base fields from `settings` or from this object; the same tables and level.
  std::shared_ptr<markweft::Environment> copy(const markweft::EnvSettings& settings = {}) const override;

  // Adds every `book` element of a book-names XML file, names in the order
  // abbreviation, short, long.
  void readBookNames(const std::string& fpath);
  // Stores the names (in the order given) under the code, the code under
  // itself, and the code under every prefix of each name's first word (as
  // written); a later book takes over a prefix from an earlier one.  Missing
  // names are skipped.
  void addBookName(const std::string& bkid, const std::vector<std::optional<std::string>>& names);

 protected:
  std::shared_ptr<markweft::Environment> newInstance() const override;
};

// The settings of one host project folder.
class LumoraSettings {
 public:
  // Setting name to value (no value for an empty element).
  using Dict = std::map<std::string, std::optional<std::string>, std::less<>>;

  // Reads the folder's settings, LDML, book names and book files at once.
  // A settings file that cannot be read as XML fails with the parser's
  // InvalidValueError (naming the file); an LDML or book-names file that cannot be
  // read is logged and left out.
  explicit LumoraSettings(std::filesystem::path prjdir, SettingsReadOptions options = {});

  Dict dict;
  std::filesystem::path prjdir;
  // The parsed LDML document, or null.
  markweft::ElementPtr ldml;
  // The language id naming the LDML file; no value when no settings file was read.
  std::optional<std::string> langid;
  // Writing direction: "left" or "right".
  std::string dir = "left";
  // True once a GUID has been made for this folder (the caller should save).
  bool saveme = false;
  // Book code to the name of its file in the project folder.
  std::map<std::string, std::string, std::less<>> bookmap;
  bool hasLocalBookNames = false;
  // The versification file name inside the project folder, or no value.
  std::optional<std::string> versification;

  // Book code to [long name, short name, abbreviation].
  const BookNameTable& bookStrs() const { return *bookStrs_; }
  // Name prefix (as written) to the one book it belongs to.
  const BookStringTable& bkNames() const { return *bkNames_; }

  // The value, or `dflt` when the setting is missing or has no value.
  std::optional<std::string> get(std::string_view key, std::optional<std::string> dflt = std::nullopt) const;
  // The value; MissingKeyError "'<key>'" for a missing setting.
  const std::optional<std::string>& operator[](std::string_view key) const;
  void set(const std::string& key, std::optional<std::string> value) { dict[key] = std::move(value); }

  // The file name of a book: its found file, else the naming pattern filled
  // with the code and its file code ("0" for a book without one).
  std::string getBookFilename(const std::string& bk) const;
  // The first book after `bk` in the book table (from the start when `bk` is
  // not in it) whose file exists; no value when none.
  std::optional<std::string> getABook(const std::optional<std::string>& bk = std::nullopt) const;
  // The book's name at `level`, the code itself when unknown.
  std::string getLocalBook(const std::string& s, int level = 0) const;

  // A localised month or day name for a key "ldml.<month|day>.<key>";
  // otherwise the key's last part as written.  `length`: "a" short, "s"
  // abbreviated, "l" wide, any other abbreviated.
  std::string get_ldml(std::string_view length, std::string_view key) const;
  // The element at `path` ("a/b[@type=\"x\"]/c") of the LDML document.
  markweft::ElementPtr find_ldml(std::string_view path) const;
  // The LDML's standard collation rules element (`cr`), or null.
  markweft::ElementPtr getCollation() const;
  // The strings of the LDML's index exemplar set, or no value.
  std::optional<std::vector<std::string>> getIndexList() const;
  // The project's reference environment, made once.
  std::shared_ptr<LMOEnvironment> getRefEnvironment() const;
  // Full path to bare name of the settings files present.
  std::map<std::string, std::string> getArchiveFiles() const;

  // Makes, stores and returns a new GUID; marks the settings for saving.
  std::string createGuid();
  // Infers the book file naming pattern from the book files (always when
  // `forced`, else only when the settings name none), then fills in
  // DefaultFont, Encoding, BooksPresent, Guid and the versification.
  void inferValues(bool forced = false);
  // Finds the book files (by the naming pattern, else by their \id lines)
  // into `bookmap` and sets BooksPresent.
  void calcbookspresent(bool inferred = false, bool forced = false);
  // Writes every setting as a host-style settings file (UTF-8, sorted).
  void saveAs(const std::filesystem::path& fname) const;

 private:
  void readSettingsFile();
  void readLdml();
  void readBookNames();
  void setVersification();
  // The folder's files whose names end in "sfm" (any case), sorted by name.
  std::vector<std::string> sfmFiles() const;

  std::shared_ptr<BookNameTable> bookStrs_ = std::make_shared<BookNameTable>();
  std::shared_ptr<BookStringTable> bkNames_ = std::make_shared<BookStringTable>();
  SettingsReadOptions options_;
  mutable std::optional<markweft::ElementPtr> collation_;
  mutable std::shared_ptr<LMOEnvironment> refenv_;
};

// A new GUID: the 128-bit value of a time-based UUID as upper-case
// hexadecimal without separators or leading zeros.
std::string makeGuid();

// What a line scan of one settings file tells (no well-formed XML needed).
struct SettingsScan {
  bool skip = false;  // a consultant-notes or study-bible-additions project
  std::optional<std::string> guid;  // no value when no non-empty <Guid> line
};
// Scans a settings file line by line; no value when the file cannot be
// decoded.
std::optional<SettingsScan> scanSettingsFile(const std::filesystem::path& fname);

// The language id of a LanguageIsoCode ("en:::" -> "en", "en::US:" -> "en-US").
std::string ldmlLangId(std::string_view isocode);

}  // namespace vellumix
