// Notes left open in a book's text: found by walking its markers, and closed
// where their verse or paragraph ends.
#include <algorithm>
#include <optional>

#include "markweft/grammar.h"
#include "vellumix/job/jobrules.h"

namespace vellumix {

namespace {

bool isNoteOpener(std::string_view name) {
  return name == "f" || name == "fe" || name == "x" || name == "ef" || name == "ex" || name == "efe";
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// One marker of the text: "\name", "\+name", "\name*".
struct Marker {
  std::size_t at = 0;   // its backslash
  std::size_t end = 0;  // just after it
  std::string_view name;
  bool closing = false;
  bool nested = false;  // "\+name": a character style inside another
};

std::optional<Marker> markerAt(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  const bool nested = i < text.size() && text[i] == '+';
  if (nested) ++i;
  const std::size_t from = i;
  while (i < text.size() && isNameChar(text[i])) ++i;
  if (i == from) return std::nullopt;
  Marker m{at, i, text.substr(from, i - from), false, nested};
  if (i < text.size() && text[i] == '*') {
    m.closing = true;
    m.end = i + 1;
  }
  return m;
}

// Whether a marker that opens ends every note open before it: verses,
// chapters, paragraphs of every kind, table rows and cells, sidebars,
// and other notes.
bool endsNotes(std::string_view name, const markweft::Grammar* grammar) {
  static const std::string_view internal[] = {"c", "v", "id", "periph", "esb", "esbe", "tr", "rem"};
  if (std::find(std::begin(internal), std::end(internal), name) != std::end(internal)) return true;
  if (isNoteOpener(name)) return true;
  const auto& cats = grammar ? grammar->marker_categories : markweft::Grammar::default_marker_categories();
  auto it = cats.find(name);
  if (it == cats.end()) return false;
  const std::string& cat = it->second;
  if (cat == "cell") return true;
  const auto& paras = markweft::Grammar::paragraphCategories();
  return std::find(paras.begin(), paras.end(), cat) != paras.end();
}

// The whole-number-like word after a chapter or verse marker.
std::string numberAfter(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  std::size_t end = at;
  while (end < text.size() && !isBlank(text[end]) && text[end] != '\\' && end - at < 16) ++end;
  return std::string(text.substr(at, end - at));
}

}  // namespace

ClosedNotes closeOpenNotes(std::string_view text, const std::string& bk, const markweft::Grammar* grammar) {
  ClosedNotes out;
  out.text.reserve(text.size() + 16);
  std::string chapter, verse;
  long line = 1;
  std::size_t counted = 0;  // line holds the line of text[counted]
  auto lineAt = [&](std::size_t pos) {
    line += static_cast<long>(std::count(text.begin() + static_cast<long>(counted), text.begin() + static_cast<long>(pos), '\n'));
    counted = pos;
    return line;
  };
  auto here = [&] {
    std::string r = bk;
    if (!chapter.empty()) r += " " + chapter + (verse.empty() ? std::string() : ":" + verse);
    return r;
  };
  std::optional<OpenNote> open;  // the note open now
  std::size_t openEnd = 0;       // where its opening marker ends in `text`
  std::size_t copied = 0;        // text[0, copied) is in out.text
  // Closes the open note before the blanks in front of `at`.
  auto close = [&](std::size_t at) {
    std::size_t cut = at;
    while (cut > openEnd && isBlank(text[cut - 1])) --cut;
    out.text.append(text.substr(copied, cut - copied));
    out.text += "\\" + open->marker + "*";
    copied = cut;
    out.open.push_back(std::move(*open));
    open.reset();
  };
  for (std::size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
    std::optional<Marker> m = markerAt(text, at);
    if (!m || m->nested) {
      if (m) at = m->end - 1;
      continue;
    }
    if (open) {
      if (m->closing && m->name == open->marker) {
        open.reset();
        at = m->end - 1;
        continue;
      }
      if (m->closing || !endsNotes(m->name, grammar)) {
        at = m->end - 1;
        continue;
      }
      close(at);
    }
    if (m->closing) {
      at = m->end - 1;
      continue;
    }
    if (m->name == "c") {
      chapter = numberAfter(text, m->end);
      verse.clear();
    } else if (m->name == "v") {
      verse = numberAfter(text, m->end);
    } else if (isNoteOpener(m->name) && (m->end == text.size() || isBlank(text[m->end]))) {
      open = OpenNote{std::string(m->name), lineAt(at), here()};
      openEnd = m->end;
    }
    at = m->end - 1;
  }
  if (open) close(text.size());
  out.text.append(text.substr(copied));
  return out;
}

}  // namespace vellumix
