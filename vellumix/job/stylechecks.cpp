/*
 * Scans stylesheet text line by line and collects a message for each record whose marker name or
 * value could act as TeX. Marker and end marker lines are held to a strict set of name characters,
 * while other keys are searched for a backslash or brace. The last accepted marker is carried from
 * line to line so that a message can name the record it belongs to. The file version runs the same
 * scan over each sheet it can read and joins the results in order.
 */
#include "vellumix/job/stylechecks.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "markweft/ustring.h"
#include "markweft/utils.h"

namespace vellumix {

namespace {

// Counting "\r" as blank lets sheets with CRLF line ends pass, as the trimming takes it off.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The cast matters: std::isalnum is undefined for a negative char, which bytes beyond ASCII can
// be.
bool markerName(std::string_view n) {
  return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  });
}

// A marker's name as a record may give it: a bare name, or a category's
// "cat:<category>|<name>"; an end marker may end in "*".
bool recordName(std::string_view v, bool end) {
  // For "cat:my cat|esb" the bar is at 10, so the category is "my cat", where blanks are fine, and
  // "esb" is checked as the name. A second bar would stay in the name and be refused.
  if (v.starts_with("cat:")) {
    const std::size_t bar = v.find('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view cat = v.substr(4, bar - 4);
    if (std::any_of(cat.begin(), cat.end(), [](char c) { return c == '\\' || c == '{' || c == '}'; })) return false;
    v = v.substr(bar + 1);
  }
  // One "*" at most is taken off, so "p**" fails, and so does "*" alone, which leaves an empty
  // name.
  if (end && v.ends_with('*')) v.remove_suffix(1);
  return markerName(v);
}

// The text shown for a value in a message: at most 60 bytes, cut at a
// character's start.
std::string shown(std::string_view v) {
  if (v.size() <= 60) return std::string(v);
  // Steps back over UTF-8 continuation bytes: if a two-byte character fills bytes 59 and 60, the
  // cut moves to 59. The dots come on top of the 60 bytes.
  std::size_t cut = 60;
  while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
  return std::string(v.substr(0, cut)) + "...";
}

}  // namespace

std::vector<std::string> stylesheetProblems(std::string_view text, const std::string& name) {
  std::vector<std::string> out;
  std::string marker;  // the record the lines belong to
  std::size_t lineno = 0;
  std::size_t pos = 0;
  // With "<=", text that is empty or ends in a line end gives one last empty line, which is
  // skipped; pos then passes the size and the loop ends.
  while (pos <= text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineno;
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() != '\\') continue;
    std::size_t sp = 1;
    while (sp < line.size() && !isBlank(line[sp])) ++sp;
    const std::string key = markweft::lowerAscii(std::string(line.substr(1, sp - 1)));
    std::string_view value = sp < line.size() ? line.substr(sp) : std::string_view();
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
    if (key == "name" || key == "description") continue;
    const std::string where = name + ", line " + std::to_string(lineno) + ": ";
    if (key == "marker" || key == "endmarker") {
      if (!recordName(value, key == "endmarker")) {
        out.push_back(where + "the " + (key == "marker" ? "marker" : "end marker") + " name \"" + shown(value) +
                      "\" may hold only letters, digits and \"-\"");
        // Forgets the previous marker too, or the lines under the refused one would be reported as
        // belonging to it.
        if (key == "marker") marker.clear();
        continue;
      }
      if (key == "marker") marker = std::string(value);
      continue;
    }
    // A category line closes the marker's record but is still checked below like other keys.
    if (key == "category" || key == "endcategory") marker.clear();
    // Searches key and value together, so a brace typed straight after the key, with no blank, is
    // found too. Only the first bad character of a line is reported.
    const std::string_view rest = line.substr(1);
    const std::size_t bad = rest.find_first_of("\\{}");
    if (bad == std::string_view::npos) continue;
    const std::string keyText = std::string(line.substr(0, sp));
    const std::string what = rest[bad] == '\\' ? "a second backslash" : std::string("\"") + rest[bad] + "\"";
    out.push_back(where + (marker.empty() ? std::string() : "marker " + marker + ", ") + keyText + " \"" +
                  shown(value) + "\" holds " + what + ", which no style value may hold");
  }
  return out;
}

std::vector<std::string> stylesheetFileProblems(const std::vector<std::filesystem::path>& sheets) {
  std::vector<std::string> out;
  for (const std::filesystem::path& sheet : sheets) {
    std::error_code ec;
    // The error_code overload keeps a failed file query from throwing, so the sheet is skipped and
    // the rest are still checked.
    if (!std::filesystem::is_regular_file(sheet, ec)) continue;
    std::string text;
    try {
      text = markweft::readFileBytes(sheet.string());
    } catch (const std::exception&) {
      continue;
    }
    for (std::string& p : stylesheetProblems(text, sheet.string())) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace vellumix
