/*
 * Turns INI text into an ordered document and back. Parsing cuts the text into numbered lines,
 * gathers an option's lines in pending sections, then joins them into values and moves them into
 * the document, with DEFAULT kept apart from the other sections. A hash index holds the position
 * of each section in the ordered map, so code that adds or removes a section must keep the two in
 * step. Lookups go to the section first and then to the defaults, with option names lower-cased
 * both when stored and when sought. Writing escapes what the reader would take for a comment, and
 * the reader undoes it.
 */
#include "vellumix/services/ini.h"

#include <set>
#include <utility>

#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

// One line of the text with its number (from 1).
struct Line {
  // A view into the text being split, so a Line must not outlive that text.
  std::string_view text;
  int number;
};

// Splits at LF, CRLF and CR.  A text that ends in a line end has no empty
// last line.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back({text.substr(start, i - start), number++});
    // Steps over the LF of a CRLF pair; otherwise the pair would count as two lines, with a false
    // empty one between them and wrong numbers in messages.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back({text.substr(start), number});
  return lines;
}

// Leading white space in code points.
std::size_t indentOf(std::string_view line) {
  // Each white-space code point counts one, whatever its width or byte length: a tab weighs as
  // much as a blank.
  std::size_t i = 0, count = 0;
  while (i < line.size()) {
    std::size_t next = i;
    if (!markweft::isSpace(markweft::nextCodePoint(line, next))) break;
    i = next;
    ++count;
  }
  return count;
}

// The header of a section line, or no value: the text between the opening
// "[" and the last "]", which must not be empty.
std::optional<std::string> sectionHeader(std::string_view stripped) {
  if (stripped.empty() || stripped.front() != '[') return std::nullopt;
  auto close = stripped.rfind(']');
  // "[]" has its "]" at index 1 and is refused, so readLine goes on to treat it as an option line;
  // "[a]" has it at 2 and gives "a".
  if (close == std::string_view::npos || close < 2) return std::nullopt;
  return std::string(stripped.substr(1, close - 1));
}

bool isComment(std::string_view stripped) {
  return !stripped.empty() && (stripped.front() == '#' || stripped.front() == ';');
}

// Whether a further line of a value must be written escaped: its text would
// read as a comment ("#", ";"), or it is such a line escaped already
// (backslashes, then "#" or ";").  The writer puts one backslash before it,
// the reader takes one away.
bool needsEscape(std::string_view text) {
  // Skips the whole run of backslashes: "\\\\#x" needs an escape, "\\path" does not, and neither
  // does a text of backslashes alone.
  std::size_t i = text.find_first_not_of('\\');
  return i != std::string_view::npos && (text[i] == '#' || text[i] == ';');
}

// An option of the text being read: its lines until they are joined.
struct PendingOption {
  std::string name;
  // The first entry is the text after the delimiter, empty if nothing stood there; the
  // continuation lines follow.
  std::vector<std::string> lines;
  int number = 0;  // of the option's own line
};
struct PendingSection {
  std::string name;
  bool isDefault = false;
  std::vector<PendingOption> options;
};

// Serves one text only: read() moves the sections out, while the sets of names seen stay filled.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  std::vector<PendingSection> read(std::string_view text) {
    // Must go before the split, or the mark would stand before the "[" of the first header and
    // hide it.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (const Line& line : splitLines(text)) readLine(line);
    return std::move(sections_);
  }

 private:
  // Being [[noreturn]], it lets callers go on without a return: addOption uses its delimiter
  // position right after the check.
  [[noreturn]] void fail(int number, const std::string& problem) const {
    throw IniFormatError(std::string(source_) + ", line " + std::to_string(number) + ": " + problem);
  }

  void readLine(const Line& line) {
    std::string stripped = markweft::strip(line.text);
    bool comment = isComment(stripped);
    // Settled before indentation is looked at, so an unindented comment does not end a value: "a =
    // 1", "# note", "  2" reads as "1", line break, "2".
    if (comment || stripped.empty()) {
      // An empty line belongs to the value being read; a comment does not.
      if (!comment && current_) current_->lines.emplace_back();
      return;
    }
    std::size_t indent = indentOf(line.text);
    // Compared with the option's own line, not with the line before, so continuation lines may be
    // indented unevenly. Text such as "[x]" or "b = 1" is part of the value here, since this test
    // comes before those for headers and options.
    if (current_ && indent > indent_) {
      if (stripped.front() == '\\' && needsEscape(stripped)) stripped.erase(0, 1);
      current_->lines.push_back(std::move(stripped));
      return;
    }
    indent_ = indent;
    // Tried before the option, so "[a] = 1" opens section [a] and does not set an option.
    if (auto header = sectionHeader(stripped))
      openSection(std::move(*header), line.number);
    else if (sections_.empty())
      fail(line.number, "option before any section");
    else
      addOption(stripped, line.number);
  }

  void openSection(std::string name, int number) {
    // The set takes a copy of the name, which is still needed for the message and the section
    // itself.
    if (!seenSections_.insert(name).second) fail(number, "section [" + markweft::excerpt(name) + "] occurs twice");
    bool isDefault = name == IniDocument::DefaultSection;
    sections_.push_back({std::move(name), isDefault, {}});
    // Without this, an indented line after the header would be added to the last option of the
    // section before.
    current_ = nullptr;
  }

  void addOption(std::string_view stripped, int number) {
    // "a:b=c" gives the name "a" and the value "b=c".
    auto delim = stripped.find_first_of("=:");
    if (delim == std::string_view::npos) fail(number, "not a section, an option or a comment");
    std::string name = iniOptionName(markweft::rstrip(stripped.substr(0, delim)));
    if (name.empty()) fail(number, "option without a name");
    PendingSection& section = sections_.back();
    // The section is part of the key, so two sections may share an option name; the name is in
    // lower case by now, so "Key" and "key" in one section clash.
    if (!seenOptions_.insert({section.name, name}).second)
      fail(number, "option " + markweft::excerpt(name) + " occurs twice in section [" +
                       markweft::excerpt(section.name) + "]");
    section.options.push_back({std::move(name), {markweft::strip(stripped.substr(delim + 1))}, number});
    // Points into the vector, whose elements may move when it grows, so it is set anew after each
    // push_back.
    current_ = &section.options.back();
  }

  std::string_view source_;
  std::vector<PendingSection> sections_;
  std::set<std::string> seenSections_;
  std::set<std::pair<std::string, std::string>> seenOptions_;
  PendingOption* current_ = nullptr;  // the option whose value may continue
  std::size_t indent_ = 0;            // indentation of its option line
};

std::string joinValue(const std::vector<std::string>& lines) {
  // Only the end is stripped: a value that starts on the line after its option keeps a leading
  // line break.
  return markweft::rstrip(markweft::join(lines, "\n"));
}

// The value as written: each further line after a line break and a tab, a
// line that would read as a comment escaped (needsEscape).
void writeValue(std::string& out, std::string_view value) {
  // The first line follows "name = " and cannot be read as a comment, so only the later ones are
  // escaped.
  bool first = true;
  while (true) {
    std::size_t end = value.find_first_of("\r\n");
    std::string_view line = value.substr(0, end);
    if (!first) {
      out += "\n\t";
      // The text after the white space the reader strips.
      std::size_t text = line.size() - markweft::lstrip(line).size();
      // The second line of "a\n  #b" is written as a tab, two blanks, then "\\#b". The prefix is
      // removed from the line because the text after it is written below.
      if (needsEscape(line.substr(text))) {
        out += line.substr(0, text);
        out += '\\';
        line.remove_prefix(text);
      }
    }
    out += line;
    if (end == std::string_view::npos) break;
    if (value[end] == '\r' && end + 1 < value.size() && value[end + 1] == '\n') ++end;
    value.remove_prefix(end + 1);
    first = false;
  }
}

bool sameInOrder(const IniDocument::Section& a, const IniDocument::Section& b) {
  // The form with both ends also compares the lengths, so a map that is merely the start of the
  // other is not equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

IniDocument IniDocument::parse(std::string_view text, std::string_view source) {
  IniDocument doc;
  doc.source_ = source;
  for (auto& pending : Reader(source).read(text)) {
    Section options;
    options.reserve(pending.options.size());
    for (auto& opt : pending.options) {
      // No line break can occur in a name read from a single line, so the joined key is
      // unambiguous. It is built before the option's name is moved away.
      doc.lines_.emplace(pending.name + '\n' + opt.name, opt.number);
      options.emplace_back(std::move(opt.name), joinValue(opt.lines));
    }
    if (pending.isDefault) {
      doc.defaults_ = std::move(options);
    } else {
      // The size before the append is the new section's position; the name is moved only after the
      // index has its copy.
      doc.sectionIndex_.emplace(pending.name, doc.sections_.size());
      doc.sections_.emplace_back(std::move(pending.name), std::move(options));
    }
  }
  return doc;
}

IniDocument IniDocument::read(const std::filesystem::path& file) {
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(file.string()); });
  std::string text = markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore);
  return parse(text, file.string());
}

std::vector<std::string> IniDocument::sections() const { return sections_.keys(); }

std::optional<int> IniDocument::lineOf(std::string_view section, std::string_view option) const {
  // Inheritance is not followed: the line of an inherited option is found under DEFAULT. Later
  // changes to the document leave these lines as they were read.
  auto it = lines_.find(std::string(section) + '\n' + iniOptionName(option));
  if (it == lines_.end()) return std::nullopt;
  return it->second;
}

// DEFAULT is not in the index, so it is not found here; sectionFor handles it.
const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
  auto it = sectionIndex_.find(std::string(name));
  if (it == sectionIndex_.end()) return nullptr;
  return &(sections_.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
}

// Removing the first of a, b, c moves b from position 1 to 0 and c from 2 to 1, so the positions
// are counted afresh.
void IniDocument::reindex() {
  sectionIndex_.clear();
  std::size_t i = 0;
  for (const auto& entry : sections_) sectionIndex_.emplace(entry.first, i++);
}

bool IniDocument::has_section(std::string_view name) const { return findSection(name) != nullptr; }

void IniDocument::add_section(const std::string& name) {
  // Needs its own test, as has_section does not find DEFAULT.
  if (name == DefaultSection) throw IniFormatError("Section DEFAULT cannot be added");
  if (has_section(name)) throw IniFormatError("Section [" + markweft::excerpt(name) + "] exists already");
  sectionIndex_.emplace(name, sections_.size());
  sections_.emplace_back(name, Section{});
}

bool IniDocument::remove_section(std::string_view name) {
  if (!sections_.erase(name)) return false;
  reindex();
  return true;
}

const IniDocument::Section* IniDocument::section(std::string_view name) const { return findSection(name); }

IniDocument::Section* IniDocument::sectionFor(std::string_view name) {
  if (name == DefaultSection) return &defaults_;
  // The cast is sound because this method is not const, so the section found belongs to a
  // modifiable document.
  return const_cast<Section*>(findSection(name));
}

std::vector<std::string> IniDocument::options(std::string_view section) const {
  const Section* s = this->section(section);
  if (!s) throw MissingOptionError("No section [" + std::string(section) + "]");
  std::vector<std::string> out = s->keys();
  // With own options b, a and defaults a, c the result is b, a, c.
  for (const auto& [name, value] : defaults_)
    if (!s->contains(name)) out.push_back(name);
  return out;
}

bool IniDocument::has_option(std::string_view section, std::string_view option) const {
  return get(section, option).has_value();
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view option) const {
  const Section* s = this->section(section);
  // A missing section gives no value even when DEFAULT holds the option.
  if (!s) return std::nullopt;
  std::string name = iniOptionName(option);
  // Presence decides, not content: an empty value of the section's own hides the inherited one.
  if (auto v = s->getptr(name)) return *v;
  if (auto v = defaults_.getptr(name)) return *v;
  return std::nullopt;
}

std::string IniDocument::at(std::string_view section, std::string_view option) const {
  // Checked apart from the option, since get answers both cases alike and the messages differ.
  if (!has_section(section)) throw MissingOptionError("No section [" + std::string(section) + "]");
  auto v = get(section, option);
  if (!v)
    throw MissingOptionError("No option " + iniOptionName(option) + " in section [" + std::string(section) + "]");
  return *v;
}

bool IniDocument::getboolean(std::string_view section, std::string_view option) const {
  std::string text = at(section, option);
  if (auto b = iniBoolean(text)) return *b;
  throw InvalidSettingError("Not a boolean: " + markweft::excerpt(text));
}

void IniDocument::set(std::string_view section, std::string_view option, std::string value) {
  Section* s = sectionFor(section);
  if (!s) throw MissingOptionError("No section [" + std::string(section) + "]");
  s->set(iniOptionName(option), std::move(value));
}

bool IniDocument::remove_option(std::string_view section, std::string_view option) {
  Section* s = sectionFor(section);
  // False for a missing section too; an inherited option is untouched unless the section named is
  // DEFAULT.
  return s && s->erase(iniOptionName(option));
}

namespace {

void writeSection(std::string& out, std::string_view name, const IniDocument::Section& options) {
  out += '[';
  out += name;
  out += "]\n";
  for (const auto& [option, value] : options) {
    out += option;
    out += " = ";
    writeValue(out, value);
    out += '\n';
  }
  // The reader adds this empty line to the last option's value, and joinValue strips it again.
  out += '\n';
}

}  // namespace

std::string IniDocument::write(const WriteOptions& opts) const {
  std::string out;
  if (opts.defaults && !defaults_.empty()) writeSection(out, DefaultSection, defaults_);
  for (const auto& [name, options] : sections_) writeSection(out, name, options);
  return out;
}

void IniDocument::writeFile(const std::filesystem::path& file, const WriteOptions& opts) const {
  // The whole text is made before the file is touched.
  std::string text = write(opts);
  ownErrors([&] { markweft::writeFileAtomically(file, text); });
}

bool operator==(const IniDocument& a, const IniDocument& b) {
  // The sizes must agree first, as the loop below tests only the end of a. Source and line numbers
  // are not compared.
  if (!sameInOrder(a.defaults_, b.defaults_) || a.sections_.size() != b.sections_.size()) return false;
  for (auto ia = a.sections_.begin(), ib = b.sections_.begin(); ia != a.sections_.end(); ++ia, ++ib)
    if (ia->first != ib->first || !sameInOrder(ia->second, ib->second)) return false;
  return true;
}

std::string iniOptionName(std::string_view option) { return markweft::lower(option); }

std::optional<std::string> iniOptionNameProblem(std::string_view name) {
  std::string stripped = markweft::strip(name);
  // Comes first because the last test takes name.front(), which needs a name that is not empty.
  if (stripped.empty()) return "it is empty";
  if (name.find_first_of("\r\n") != std::string_view::npos) return "it holds a line break";
  if (stripped.size() != name.size()) return "it begins or ends with a blank";
  if (name.find_first_of("=:") != std::string_view::npos) return "it holds \"=\" or \":\"";
  if (name.front() == '[' || isComment(name)) return "it begins with \"[\", \"#\" or \";\"";
  return std::nullopt;
}

// The text is not stripped: "YES" is true, " yes" gives no value.
std::optional<bool> iniBoolean(std::string_view text) {
  std::string l = markweft::lowerAscii(text);
  if (l == "1" || l == "yes" || l == "true" || l == "on") return true;
  if (l == "0" || l == "no" || l == "false" || l == "off") return false;
  return std::nullopt;
}

}  // namespace vellumix
