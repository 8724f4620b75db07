/*
 * Traces lines of a converted text back to its source, so that messages about the converted file
 * can name the place in the source. alignLines pairs the lines of both texts by their opening
 * markers, and sourceLinesText packs the pairs into runs, written as text. parseSourceLines reads
 * that text back into a table, which SourcePlaces loads on demand and keeps by converted file
 * name. inSource rewrites the places in a message through the function it is given. Line numbers
 * count from 1.
 */
#include "vellumix/job/sourcelines.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "markweft/utils.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

// The views point into `text`, which has to outlive them. A final line break opens no further
// line, and an empty text has no lines.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// What a line is matched by: the marker that opens it, with the number that
// follows a chapter, verse or book marker; "" for a line of text.
std::string_view keyOf(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  if (at == line.size() || line[at] != '\\') return {};
  std::size_t end = at + 1;
  while (end < line.size() && !blank(line[end]) && line[end] != '\\' && line[end] != '*') ++end;
  const std::string_view marker = line.substr(at, end - at);
  // The number keeps verses apart: "\v 3 In the" gives "\v 3", while "\p In the" gives only "\p".
  if (marker == "\\c" || marker == "\\v" || marker == "\\id") {
    while (end < line.size() && blank(line[end])) ++end;
    while (end < line.size() && !blank(line[end]) && line[end] != '\\') ++end;
  }
  return line.substr(at, end - at);
}

// A chapter or book line is looked for to the end (the conversion may leave
// out a whole introduction, or cut the book to a range of chapters); any
// other line among the next lines only.
bool farKey(std::string_view key) { return key.starts_with("\\c ") || key.starts_with("\\id "); }
// The limit keeps a marker that the source lacks nearby from matching far ahead, which would pull
// all later lines along, as the search never goes back.
constexpr std::size_t nearLines = 64;

std::optional<int> number(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text has to be a number from 1 up; "0", "12 " and a value too large for int give
  // nothing.
  if (ec != std::errc() || p != s.data() + s.size() || v < 1) return std::nullopt;
  return v;
}

}  // namespace

std::vector<int> alignLines(std::string_view source, std::string_view converted) {
  const std::vector<std::string_view> src = linesOf(source), conv = linesOf(converted);
  std::vector<std::string_view> keys;
  keys.reserve(src.size());
  for (std::string_view l : src) keys.push_back(keyOf(l));
  std::vector<int> out;
  out.reserve(conv.size());
  std::size_t next = 0;  // the first source line not matched yet
  // With the source "\id GEN", "\ip x", "\c 1" and the converted lines "\id GEN", "\c 1", the
  // result is 1, 3.
  for (std::string_view line : conv) {
    const std::string_view key = keyOf(line);
    const std::size_t last = farKey(key) ? keys.size() : std::min(keys.size(), next + nearLines);
    std::size_t found = next;
    while (found < last && keys[found] != key) ++found;
    if (found < last) {
      out.push_back(static_cast<int>(found) + 1);
      next = found + 1;
    } else {
      // An unmatched line gets the next open source line, or the last one when none is left, and
      // `next` stays put so that the following lines can still match.
      out.push_back(static_cast<int>(std::min(next, keys.empty() ? 0 : keys.size() - 1)) + 1);
    }
  }
  return out;
}

fs::path sourceLinesFile(const fs::path& converted) {
  fs::path out = converted;
  out += ".lines";
  return out;
}

std::string sourceLinesText(const std::string& file, std::string_view source, std::string_view converted) {
  if (file.empty() || file.find_first_of("\r\n") != std::string::npos) return {};
  std::string out = file + "\n";
  const std::vector<int> lines = alignLines(source, converted);
  // A run is written only where the source line is not the one after its predecessor: 1, 3, 4
  // gives "1 1" and "2 3".
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (i == 0 || lines[i] != lines[i - 1] + 1) out += std::to_string(i + 1) + " " + std::to_string(lines[i]) + "\n";
  return out;
}

std::optional<SourceLine> SourceLinesTable::place(int line) const {
  auto it = runs.upper_bound(line);
  if (it == runs.begin()) return std::nullopt;
  --it;
  const long long src = static_cast<long long>(it->second) + (line - it->first);
  if (src < 1 || src > 2147483647LL) return std::nullopt;
  return SourceLine{file, static_cast<int>(src)};
}

std::optional<SourceLinesTable> parseSourceLines(std::string_view text) {
  const std::vector<std::string_view> lines = linesOf(text);
  if (lines.empty() || lines[0].empty()) return std::nullopt;
  SourceLinesTable t;
  t.file = std::string(lines[0]);
  int last = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    const std::size_t sp = l.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    const auto conv = number(l.substr(0, sp)), src = number(l.substr(sp + 1));
    // Converted lines have to rise strictly; one bad row rejects the whole table.
    if (!conv || !src || *conv <= last) return std::nullopt;
    t.runs[*conv] = *src;
    last = *conv;
  }
  if (t.runs.empty()) return std::nullopt;
  return t;
}

std::string inSource(std::string_view text, const SourcePlace& place) {
  static constexpr std::string_view tag = ") line ";
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + 1)) {
    const std::size_t open = text.rfind('(', at);
    // Skips a tag whose parenthesis lies in text already copied or encloses nothing. Skipped
    // places stay as they were, since `done` does not move.
    if (open == std::string_view::npos || open < done || open + 1 == at) continue;
    const std::string_view name = text.substr(open + 1, at - open - 1);
    if (name.find(')') != std::string_view::npos) continue;
    std::size_t end = at + tag.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const auto line = number(text.substr(at + tag.size(), end - at - tag.size()));
    if (!line) continue;
    const std::optional<SourceLine> p = place ? place(std::string(name), *line) : std::nullopt;
    if (!p) continue;
    out.append(text.substr(done, open + 1 - done));
    out += p->file;
    out += tag;
    out += std::to_string(p->line);
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

std::optional<SourceLine> SourcePlaces::place(const std::string& converted, int line) {
  // The entry is made before the file is looked for, so a name without a usable table is
  // remembered too and not tried again.
  auto [it, fresh] = tables_.try_emplace(converted);
  if (fresh && !dir_.empty()) {
    const fs::path rel = fs::path(converted).lexically_normal();
    // Only a relative name that stays below `dir_` once normalized is looked up: "a/../b" becomes
    // "b", but "../b" is refused.
    const bool inside = !rel.empty() && rel.is_relative() && *rel.begin() != ".." && rel.has_filename();
    std::error_code ec;
    const fs::path table = sourceLinesFile(dir_ / rel);
    if (inside && fs::is_regular_file(table, ec)) {
      try {
        it->second = parseSourceLines(markweft::readFileBytes(table.string()));
      } catch (const std::exception&) {
        it->second.reset();
      }
    }
  }
  return it->second ? it->second->place(line) : std::nullopt;
}

}  // namespace vellumix
