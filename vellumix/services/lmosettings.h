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

using markweft::BookNameTable;
using markweft::BookStringTable;

// The reference environment of a host project: the markup library's
// book-names environment, with its tables installed from the project's
// settings (shared with them) and its separators from the project's settings.
// Differs from the base in two ways: a book without a name at the level asked
// for is written as its code (never title-cased), and a book-names file is
// read as the host writes it (in its code page, with the usual fallbacks).
class LMOEnvironment : public markweft::BookNamesEnvironment {
 public:
  LMOEnvironment() = default;

  // Installs the two tables; they are shared, not copied.  Null installs an
  // empty table.
  void setBookNames(std::shared_ptr<BookNameTable> names, std::shared_ptr<BookStringTable> strings);

  // The book's name at `level` (the environment's level when -1); the code
  // itself when the book has no entry or no name at that level.
  std::string localbook(const std::string& bk, int level = -1) const override;

  // Adds every `book` element of a host book-names file, names in the order
  // abbreviation, short, long.  InvalidValueError when the file cannot be
  // decoded or is not XML.
  void readBookNames(const std::string& fpath) override;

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
  // The value; MissingKeyError "Unknown key: <key>" for a missing setting.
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
  // The font element of the LDML's extensions
  // (special/external-resources/font, both in one extension namespace, the
  // pinned one when SettingsReadOptions names it) whose `name` is `family`,
  // or null.
  markweft::ElementPtr findLdmlFont(std::string_view family) const;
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
  // How calcbookspresent finds the books.
  struct BookScan {
    // Read every book file's \id line even when a naming pattern is set.
    bool inferred = false;
    // Keep an empty result instead of inferring the pattern again.
    bool forced = false;
  };
  // Finds the book files (by the naming pattern, else by their \id lines)
  // into `bookmap` and sets BooksPresent.  When the pattern finds no book
  // (and not `forced`), the pattern is inferred again and the scan repeated.
  void calcbookspresent(BookScan scan);
  void calcbookspresent() { calcbookspresent(BookScan{}); }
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
