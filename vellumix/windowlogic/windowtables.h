// The main window's own tables, as plain data: the script chooser's rows,
// the line-breaking languages of the CJK scripts, the notebooks whose pages
// the window records, the margin diagram's arrow colours, the viewer pages,
// the pages kept insensitive until a project is chosen, the signals recorded
// while capturing GUI events; and two small helpers
// of the window: the stretch sign of a paragraph (`getsign`) and a PDF path
// shown by its file name (`pdfName`).  Nothing here touches GTK.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

// One row of the script chooser: the four-letter script code and the name
// shown.
struct ScriptRow {
  std::string_view code;
  std::string_view name;
};
// The 154 rows of `ls_scripts`, in chooser order: "Zyyy" ("Default") first,
// then by code, "Zzzz" last.
const std::vector<ScriptRow>& allScripts();

// The language used for line breaking in a CJK script; none for any other
// script code.
std::optional<std::string_view> cjkLanguage(std::string_view scriptCode);
// The rows (script code, language), in table order.
const std::vector<std::pair<std::string_view, std::string_view>>& cjkLangs();

// The short names of the notebooks whose page ids the window records (the
// notebook's id is "nbk_" and the name).
const std::vector<std::string_view>& recordedNotebooks();

// Margin setting to the colour name of its arrow images in the margin
// diagram (images "img_" + colour; the "bot" ones also "img_ni" + colour).
const std::vector<std::pair<std::string_view, std::string_view>>& marginColours();

// The viewer pages in page order.
const std::vector<std::string_view>& viewerPages();

// The pages and frames kept insensitive from the start of the main loop
// until a project is chosen.
const std::vector<std::string_view>& untilProjectChosen();

// A signal recorded while capturing GUI events and the widget class whose
// signal is hooked.
struct CapturedSignal {
  std::string_view signal;
  std::string_view widgetClass;  // GTK type name
};
const std::vector<CapturedSignal>& capturedSignals();

// The ids of the header and footer lists: the key map's settings that hold
// a header choice (`ecb_hdrleft`, `ecb_hdrcenter`, `ecb_hdrright`,
// `ecb_ftrcenter`), in table order.
std::vector<std::string> headerChoiceLists();
// What those lists offer: the labels of the header table (headermappings)
// in the interface language, in table order.
std::vector<std::string> headerChoices();

// The stretch sign of a paragraph from its line counts typeset at
// looseness -1 (`b`), 0 (`v`) and +1 (`a`): "-" when 0 < b < v, with "+" in
// front when v < a.  (3, 4, 5) gives "+-", (0, 4, 5) "+", (3, 4, 4) "-".
std::string getsign(int b, int v, int a);

// A path to a PDF file ("/a/b/c.pdf", "C:\\x\\c.pdf") shown by its file
// name: everything up to the last slash or backslash is dropped when the
// name after it ends in ".pdf"; any other text is returned as it is.
std::string pdfName(std::string_view text);

}  // namespace vellumix
