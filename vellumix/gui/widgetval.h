// Reading and writing a widget's value by the prefix of its id:
//   ecb_  combo with entry: the text of the chosen column of the active row
//         (the entry's text column when none is chosen), else the entry's
//         text; written: the first row whose column holds the value becomes
//         active, else the entry shows the value;
//   fcb_  combo with fixed rows: the active row's id (with a column: as ecb_);
//   t_    entry text;  txbf_ whole text of a text buffer;
//   c_    check or toggle button state (text: "true" in any case is true);
//   s_    spin button value as f2s text (written: no value, "" or 0 give 0);
//   btn_  file button: the path kept as its tooltip;
//   bl_   font button: the FontRef kept on it (setFontButton labels it);
//   lb_, l_ label text (l_ optionally as markup);
//   col_  colour button: "rgb(r,g,b)" or "rgba(r,g,b,a)";
//   nbk_  notebook page index.
// Any other prefix reads as the default and writes nothing.  GUI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vellumix/model/setting.h"

typedef struct _GObject GObject;
typedef struct _GtkTreeModel GtkTreeModel;
typedef struct _GtkTreeIter GtkTreeIter;
typedef struct _GtkWidget GtkWidget;

namespace vellumix {

// The value of `w` read by the prefix of `wid`; `dflt` when it gives none.
// `sub` 0 or more: that column of a combo's model.
SettingValue getWidgetVal(std::string_view wid, GObject* w, const SettingValue& dflt = {}, int sub = -1);
// Writes `value` into `w` by the prefix of `wid`.  InvalidValueError
// "Setting <id>, <reason>" when the widget refuses it.
void setWidgetVal(std::string_view wid, GObject* w, const SettingValue& value, bool useMarkup = false, int sub = -1);

// Attaches the font (or none) to the button and labels it: "Set Font..."
// without a font, else the font's name, a line break and its style.  A font
// the listed fonts lack is shown as missing: "(missing)" after its name, a
// warning icon, the style class "missing-font" and a tooltip that says so
// before the button's own.
void setFontButton(GObject* btn, const SettingValue& value);
// The label setFontButton gives a font (none: "Set Font..."); `missing`
// adds " (missing)" to the name.
std::string fontButtonLabel(const FontRef* font, bool missing = false);
// Whether the font's family is known not to be installed: the font list is
// there, lists the system's fonts, and lacks it.  False while that is not
// known.
bool fontKnownMissing(const FontRef& font);
// What a missing font's button tooltip says before the button's own.
std::string missingFontTip(const std::string& family);

// A new spin button from `mini` to `maxi` stepping by `step` and `page`
// (`start` is left to the caller).
GtkWidget* makeSpinButton(double mini, double maxi, double start, double step = 1, double page = 1);

// The id the UI definition gives the object ("" for none).
std::string getWidgetId(GObject* w);

// The text in column `col` of the row `iter` of `model`; none when the
// column is not one of texts or the cell is empty.
std::optional<std::string> textCell(GtkTreeModel* model, GtkTreeIter* iter, int col);

}  // namespace vellumix
