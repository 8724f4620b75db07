// Code snippets ("codelets") of the viewer pages as plain data: the sets in
// the program's "codelets.json", which set a page shows, and what choosing
// a snippet does to the page's text.  The window builds the buttons and
// menus and applies the outcome.  Stateless; any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/windowlogic/editoractions.h"

namespace vellumix {

struct Codelet {
  std::string label, description, type;
  std::optional<std::string> code;  // none: the label is the code
  // The code the snippet applies.
  const std::string& text() const { return code ? *code : label; }
};

// A category: the label of a button and its snippets in menu order.
struct CodeletCategory {
  std::string name;
  std::vector<Codelet> snippets;
};
// A set ("Front", or a lower-case file extension with its "."): its
// categories in file order.
struct CodeletSet {
  std::string name;
  std::vector<CodeletCategory> categories;
};

// The sets of a "codelets.json" text, in file order.  InvalidValueError
// naming the place for text that is not such a file (no JSON object, a
// snippet without "Label", "Type" or "Description").
std::vector<CodeletSet> readCodelets(std::string_view json, std::string_view fileName = "codelets.json");

// The set viewer page `page` shows for the file `path`: "Front" on the
// front-matter page, the file's lower-case extension on the editor pages,
// none elsewhere.
std::optional<std::string> codeletSetFor(int page, const std::filesystem::path& path);

// The window operations a "method" snippet may call (none take arguments).
const std::vector<std::string>& codeletMethods();

// The most rounds a repeating "line" snippet runs.
inline constexpr int CodeletRounds = 100;

// What choosing a snippet did.
struct CodeletOutcome {
  bool markChanged = false;             // the configuration counts as changed
  std::optional<std::string> method;    // a window operation to call
  std::optional<std::string> problem;   // a message for the status line
};
// Applies `snippet` to the text with its cursor.  A pattern that does not
// compile is a problem (the text stays).
CodeletOutcome applyCodelet(EditorText& t, const Codelet& snippet);

}  // namespace vellumix
