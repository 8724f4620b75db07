// The viewer pages' editing keys as plain data: which key with Control or
// Alt runs which action on which page, and the actions over a text with its
// cursor and selection.  The window (gui/gtkview_viewer.cpp) turns a key
// press into a binding, runs the action on its buffer's text and applies the
// change as one edit.  Stateless; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vellumix {

// A page's text: characters, the insertion cursor and the selection (as
// character offsets, start before end).
struct EditorText {
  std::u32string text;
  std::size_t cursor = 0;
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  friend bool operator==(const EditorText&, const EditorText&) = default;
};

enum class EditorAction {
  CommentOut,
  Tatweel,
  DuplicateLine,
  MoveLinesUp,
  MoveLinesDown,
  ShrinkText,
  GrowText,
  RemoveLine,
  ShowUnicodeValues,
};

struct EditorBinding {
  EditorAction action;
  std::u32string mark;  // the comment mark of CommentOut
};

// The binding of the key named `key` (the toolkit's key name, unshifted:
// "0", "comma", "grave", "d", "Up", "Down", "minus", "equal", "l", "x") on
// viewer page `page`; none where the page has no such key.
std::optional<EditorBinding> editorBinding(int page, std::string_view key);

// The current line: from the start of the cursor's line to just after its
// line break (the end of the text on a last line without one).
std::pair<std::size_t, std::size_t> currentLine(const EditorText& t);

// The actions that change the text.
void commentOut(EditorText& t, std::u32string_view mark);
void insertTatweel(EditorText& t);
void duplicateLine(EditorText& t);
void removeLine(EditorText& t);
void moveLines(EditorText& t, bool down);
// The selection's first 20 characters as "\uXXXX..." (upper case, at least
// four digits); none without a selection.
std::optional<std::string> unicodeValues(const EditorText& t);

// The one change that turns `before` into `after`: the characters
// [from, to) of `before` replaced by `insert`.
struct TextChange {
  std::size_t from = 0, to = 0;
  std::u32string insert;
};
std::optional<TextChange> textChange(const std::u32string& before, const std::u32string& after);

}  // namespace vellumix
