// The program's one reader and writer of INI files: configuration files
// (vellumix.cfg and its override files), the user settings file and every
// other settings file in the same dialect.
//
// The dialect:
//  - "[name]" opens a section; names compare exactly.  The header is read
//    from the start of the stripped line to its last "]" ("[a] x" is [a]).
//  - An option line is a name, "=" or ":" (the first of either), and a value;
//    blanks around name and value are dropped.  Option names compare without
//    regard to case and are kept in lower case.
//  - A line indented deeper than its option line continues the value; each
//    such line is stripped and joined with a line break.  Empty lines inside
//    a value stay; empty lines at its end are dropped.
//  - A line whose stripped text begins with "#" or ";" is a comment, also
//    inside a continued value, where it is skipped.  Nothing after a value is
//    a comment; "%" is an ordinary character (no interpolation).
//  - An option before any section, a line that is neither section nor option
//    nor comment, an empty option name, and a section or option that occurs
//    twice in one text are errors (IniFormatError naming the line, from 1).
//  - A section named DEFAULT holds options that every other section inherits;
//    it is read, and written only when asked for.
//  - Line ends may be LF, CRLF or CR; a leading UTF-8 byte-order mark is
//    dropped.
// The writer puts sections in their order of creation and options in their
// order of setting, writes "name = value" (an empty value as "name = "),
// puts a tab before each further line of a value and an empty line after
// every section.  A further line that would read as a comment ("#", ";" after
// blanks) is written with a backslash before its text, and so is one that
// begins with backslashes followed by "#" or ";"; the reader takes that one
// backslash away again, so every value reads back as it was written (less
// the blanks around each line).
//
// Values are texts.  How settings are spelt in them is the application's
// business (vellumix/model/ini.h).
//
// An IniDocument is a plain value owned by its user; not synchronised.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markweft/orderedmap.h"

namespace vellumix {

class IniDocument {
 public:
  // Option name (lower case) to value, in order of setting.
  using Section = markweft::OrderedMap<std::string, std::string>;

  // The name of the section of inherited options.
  static constexpr std::string_view DefaultSection = "DEFAULT";

  IniDocument() = default;

  // Parses INI text.  `source` names the text in messages, which have the
  // form "<source>, line <n>: <problem>".  Throws IniFormatError.
  static IniDocument parse(std::string_view text, std::string_view source = "<text>");
  // Reads a file as UTF-8, dropping bytes that do not decode, and parses it
  // (the path is the source in messages).  MissingFileError when the file
  // does not exist, FileAccessError when it cannot be read.
  static IniDocument read(const std::filesystem::path& file);

  // What the document was read from: the `source` of parse, the path of read;
  // empty for a document made in memory.
  const std::string& source() const { return source_; }
  // The line (from 1) of the option's own line in the text read, or no value
  // for an option that was not read.
  std::optional<int> lineOf(std::string_view section, std::string_view option) const;

  // Section names in order of creation (DEFAULT not among them).
  std::vector<std::string> sections() const;
  bool has_section(std::string_view name) const;
  // Adds an empty section at the end.  IniFormatError when it exists or is
  // named DEFAULT.
  void add_section(const std::string& name);
  // Removes a section with its options; whether it was there.
  bool remove_section(std::string_view name);
  // The section's own options (not the inherited ones), or null.
  const Section* section(std::string_view name) const;
  // The options of DEFAULT.
  const Section& defaults() const { return defaults_; }

  // The section's options in order, then the inherited ones it does not
  // have.  MissingOptionError "No section [<name>]" when it is missing.
  std::vector<std::string> options(std::string_view section) const;
  // Whether the section has the option (its own or inherited); the option
  // compares without regard to case.
  bool has_option(std::string_view section, std::string_view option) const;
  // The option's text (its own, else inherited); no value when the section or
  // the option is missing.
  std::optional<std::string> get(std::string_view section, std::string_view option) const;
  // The option's text.  MissingOptionError "No section [<section>]" or "No
  // option <option> in section [<section>]" when missing.
  std::string at(std::string_view section, std::string_view option) const;
  // The option as a boolean (iniBoolean).  MissingOptionError as for `at`;
  // InvalidSettingError "Not a boolean: <text>" for any other text.
  bool getboolean(std::string_view section, std::string_view option) const;
  // Sets the option (its name in lower case); an option already set keeps
  // its place.  Section DEFAULT sets an inherited option.  MissingOptionError
  // "No section [<section>]" when the section is missing.
  void set(std::string_view section, std::string_view option, std::string value);
  // Removes the section's own option; whether it was there.
  bool remove_option(std::string_view section, std::string_view option);

  // How a document is written.
  struct WriteOptions {
    // Write DEFAULT first, when it holds options (files whose readers expect
    // their defaults in the file).
    bool defaults = false;
  };
  // The text of the document (DEFAULT left out unless asked for), with "\n"
  // line ends.
  std::string write(const WriteOptions& opts) const;
  std::string write() const { return write(WriteOptions{}); }
  // Writes the text to `file` in UTF-8, through a file beside it that then
  // replaces it, so that a failed write leaves the old file whole.
  // FileAccessError when it cannot be written.
  void writeFile(const std::filesystem::path& file, const WriteOptions& opts) const;
  void writeFile(const std::filesystem::path& file) const { writeFile(file, WriteOptions{}); }

  // Same sections, options and values in the same order.
  friend bool operator==(const IniDocument& a, const IniDocument& b);

 private:
  Section* sectionFor(std::string_view name);
  // Section names looked up by hash: a document with many sections reads in
  // time linear in its size.
  const Section* findSection(std::string_view name) const;
  void reindex();
  markweft::OrderedMap<std::string, Section> sections_;
  std::unordered_map<std::string, std::size_t> sectionIndex_;
  Section defaults_;
  std::string source_;
  // Section, "\n", option: its line in the text read.
  std::unordered_map<std::string, int> lines_;
};

// The option name as kept and written: in lower case.
std::string iniOptionName(std::string_view option);

// Why `name` cannot be written as an option name that reads back as itself
// (apart from its case), or no value when it can: "it is empty" (or blank),
// "it holds a line break", "it begins or ends with a blank", "it holds "="
// or ":"", "it begins with "[", "#" or ";"".
std::optional<std::string> iniOptionNameProblem(std::string_view name);

// "1", "yes", "true", "on" (true) and "0", "no", "false", "off" (false), in any
// case and without surrounding blanks; no value for any other text.
std::optional<bool> iniBoolean(std::string_view text);

}  // namespace vellumix
