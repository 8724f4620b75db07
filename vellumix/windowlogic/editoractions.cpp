/*
 * Maps key names to editing actions and carries those actions out on a plain text with a cursor
 * and a selection. The line actions find their range through currentLine, whose result is half
 * open and includes the line's break, so a range can be cut or copied without joining its
 * neighbours. The functions that change the text also set or keep the cursor and drop the
 * selection, whose offsets would no longer fit. textChange compares the texts before and after, so
 * a caller can apply the result as one replacement.
 */
#include "vellumix/windowlogic/editoractions.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {

namespace {

constexpr char32_t TatweelChar = U'\u0640';

// Walks back to just after the previous line break. A position on a break belongs to the line that
// break ends: in "a\nb", 1 gives 0 and 2 gives 2. Positions past the end are clamped first.
std::size_t lineStart(const std::u32string& s, std::size_t pos) {
  pos = std::min(pos, s.size());
  while (pos > 0 && s[pos - 1] != U'\n') --pos;
  return pos;
}

// Just after the line break of the line holding `pos` (the text's end on a
// last line without one).
std::size_t lineEnd(const std::u32string& s, std::size_t pos) {
  std::size_t nl = s.find(U'\n', std::min(pos, s.size()));
  return nl == std::u32string::npos ? s.size() : nl + 1;
}

// The line break is left out, so stripping blanks cannot join two lines.
bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\f' || c == U'\v'; }

}  // namespace

std::optional<EditorBinding> editorBinding(int page, std::string_view key) {
  using A = EditorAction;
  bool front = page == viewerpage::FrontMatter;
  // A range test, so the settings pages must keep consecutive numbers.
  bool editor = page >= viewerpage::Settings1 && page <= viewerpage::Settings3;
  bool viewOnly = isViewOnlyViewerPage(page);
  if (!front && !editor && !viewOnly) return std::nullopt;
  if (key == "minus") return EditorBinding{A::ShrinkText, {}};
  if (key == "equal") return EditorBinding{A::GrowText, {}};
  if (key == "x") return EditorBinding{A::ShowUnicodeValues, {}};
  // The keys above leave the text alone and so work on view-only pages too; a key that edits
  // belongs below this line.
  if (viewOnly) return std::nullopt;
  if (key == "0") return EditorBinding{A::CommentOut, front ? U"\\rem" : U"#"};
  if (key == "comma") return EditorBinding{A::CommentOut, front ? U"\\rem" : U"%"};
  if (key == "grave") return EditorBinding{A::Tatweel, {}};
  if (key == "d") return EditorBinding{A::DuplicateLine, {}};
  if (key == "Up") return EditorBinding{A::MoveLinesUp, {}};
  if (key == "Down") return EditorBinding{A::MoveLinesDown, {}};
  if (key == "l") return EditorBinding{A::RemoveLine, {}};
  return std::nullopt;
}

std::pair<std::size_t, std::size_t> currentLine(const EditorText& t) {
  return {lineStart(t.text, t.cursor), lineEnd(t.text, t.cursor)};
}

// Toggles: a line that begins with the mark loses it and the blanks after it, another line gets
// the mark and one space. The mark counts only in the line's first column. With "#", "a" becomes
// "# a" and then "a" again.
void commentOut(EditorText& t, std::u32string_view mark) {
  auto [from, to] = currentLine(t);
  std::u32string line = t.text.substr(from, to - from);
  std::u32string out;
  if (!mark.empty() && line.starts_with(mark)) {
    std::size_t i = mark.size();
    while (i < line.size() && line[i] != U'\n' && isBlank(line[i])) ++i;
    out = line.substr(i);
  } else {
    out = std::u32string(mark) + U" " + line;
  }
  t.text.replace(from, to - from, out);
  // At the line start the cursor is still on the same line, so a second call undoes the first.
  t.cursor = from;
  t.selection.reset();
}

void insertTatweel(EditorText& t) {
  std::size_t at = std::min(t.cursor, t.text.size());
  t.text.insert(at, 1, TatweelChar);
  t.cursor = at + 1;
  t.selection.reset();
}

// The copy goes in after the line, at or behind the cursor, so the cursor needs no adjustment and
// stays in the first copy.
void duplicateLine(EditorText& t) {
  auto [from, to] = currentLine(t);
  std::u32string line = t.text.substr(from, to - from);
  // A last line without a break gets one between it and its copy.
  if (line.empty() || line.back() != U'\n') {
    t.text.insert(to, U"\n" + line);
  } else {
    t.text.insert(to, line);
  }
  t.selection.reset();
}

void removeLine(EditorText& t) {
  auto [from, to] = currentLine(t);
  t.text.erase(from, to - from);
  t.cursor = std::min(from, t.text.size());
  t.selection.reset();
}

// Cuts the selection, or the cursor's line without one, and puts it back one line further up or
// down. A selection is taken exactly as it stands, not widened to whole lines.
void moveLines(EditorText& t, bool down) {
  std::size_t from, to;
  bool selected = t.selection && t.selection->first < t.selection->second;
  if (selected) {
    from = t.selection->first;
    to = std::min(t.selection->second, t.text.size());
  } else {
    std::tie(from, to) = currentLine(t);
  }
  // Must be read before the cut, which may take the final break away.
  bool endedWithBreak = !t.text.empty() && t.text.back() == U'\n';
  std::u32string moved = t.text.substr(from, to - from);
  t.text.erase(from, to - from);
  // The cursor's place after the deletion.
  std::size_t pos = t.cursor;
  if (pos >= to)
    pos -= to - from;
  else if (pos > from)
    pos = from;
  pos = std::min(pos, t.text.size());
  if (!selected) pos = lineStart(t.text, pos);
  if (down) {
    std::size_t nl = t.text.find(U'\n', pos);
    pos = nl == std::u32string::npos ? t.text.size() : nl + 1;
  } else {
    // At a line start, stepping back one character lands on the previous line's break, so
    // lineStart finds that line. On the first line the position stays 0.
    pos = lineStart(t.text, pos > 0 && lineStart(t.text, pos) == pos ? pos - 1 : pos);
  }
  // A moved last line without a break, put before other lines, gets one.
  if (!moved.empty() && moved.back() != U'\n' && pos < t.text.size()) moved += U'\n';
  // Text put after a last line without a break starts a line of its own.
  if (pos == t.text.size() && pos > 0 && t.text.back() != U'\n') {
    t.text += U'\n';
    pos = t.text.size();
    // The break just added takes the place of the moved line's own: "a\nb" with "a" moved down
    // becomes "b\na".
    if (!moved.empty() && moved.back() == U'\n') moved.pop_back();
  }
  t.text.insert(pos, moved);
  pos += moved.size();
  if (down) {
    // Steps back two line starts from the end of the moved text. For a single moved line that is
    // the line it jumped over: "a\nb\nc\n" with "b" moved down gives "a\nc\nb\n" and goes from 6
    // to 4 to 2.
    for (int i = 0; i < 2; ++i) pos = pos > 0 ? lineStart(t.text, pos - 1) : 0;
  }
  // The text keeps its ending: without a final break it gets none.
  if (!endedWithBreak && !t.text.empty() && t.text.back() == U'\n') t.text.pop_back();
  t.cursor = std::min(pos, t.text.size());
  t.selection.reset();
}

std::optional<std::string> unicodeValues(const EditorText& t) {
  if (!t.selection || t.selection->first >= t.selection->second) return std::nullopt;
  std::size_t from = t.selection->first, to = std::min({t.selection->second, t.text.size(), from + 20});
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    std::array<char, 16> b{};
    std::snprintf(b.data(), b.size(), "\\u%04X", static_cast<unsigned>(t.text[i]));
    out += b.data();
  }
  return out;
}

std::optional<TextChange> textChange(const std::u32string& before, const std::u32string& after) {
  if (before == after) return std::nullopt;
  std::size_t pre = 0, n = std::min(before.size(), after.size());
  while (pre < n && before[pre] == after[pre]) ++pre;
  std::size_t suf = 0;
  while (suf < n - pre && before[before.size() - 1 - suf] == after[after.size() - 1 - suf]) ++suf;
  return TextChange{pre, before.size() - suf, after.substr(pre, after.size() - suf - pre)};
}

}  // namespace vellumix
