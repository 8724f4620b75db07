/*
 * Moves values between GTK widgets and settings, picking the widget call by the prefix of the id.
 * getWidgetVal reads and falls back to the caller's default, while setWidgetVal runs setValue and
 * turns what it throws into an InvalidValueError that names the id. For combos both directions go
 * by the rows first and turn to the entry only when no row serves. A font button carries its font
 * as object data, which setFontButton stores and getWidgetVal reads back under the same key.
 */
#include "vellumix/gui/widgetval.h"

#include <gtk/gtk.h>

#include <stdexcept>

#include "markweft/numtext.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

// Key of the object data that holds a button's font: a FontRefPtr on the heap, owned by the
// button.
constexpr const char* FontKey = "vellumix-font";

// No value becomes empty text, so writing none clears an entry, a label or a text buffer.
std::string textOf(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

// The text in column `col` of the combo's active row, or none.
std::optional<std::string> activeColumn(GtkComboBox* combo, int col) {
  GtkTreeIter iter;
  if (!gtk_combo_box_get_active_iter(combo, &iter)) return std::nullopt;
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  return model ? textCell(model, &iter, col) : std::nullopt;
}

// Makes the first row whose column `col` holds `text` active; whether one did.
bool activateByColumn(GtkComboBox* combo, int col, const std::string& text) {
  GtkTreeModel* model = gtk_combo_box_get_model(combo);
  if (!model || col < 0 || col >= gtk_tree_model_get_n_columns(model)) return false;
  // gtk_tree_model_get below writes a string pointer through &s, which only fits a column of
  // strings.
  if (gtk_tree_model_get_column_type(model, col) != G_TYPE_STRING) return false;
  GtkTreeIter iter;
  for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
    gchar* s = nullptr;
    gtk_tree_model_get(model, &iter, col, &s, -1);
    // A null cell matches nothing, not even empty text.
    bool same = s && text == s;
    g_free(s);
    if (same) {
      gtk_combo_box_set_active_iter(combo, &iter);
      return true;
    }
  }
  return false;
}

// Both a combo without an entry and one whose text column is unset (-1) fall back to column 0.
int entryColumn(GtkComboBox* combo) {
  int col = gtk_combo_box_get_has_entry(combo) ? gtk_combo_box_get_entry_text_column(combo) : -1;
  return col < 0 ? 0 : col;
}

GtkEntry* comboEntry(GtkComboBox* combo) {
  if (!gtk_combo_box_get_has_entry(combo)) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(combo));
  return child && GTK_IS_ENTRY(child) ? GTK_ENTRY(child) : nullptr;
}

std::string colourText(const GdkRGBA& c) {
  gchar* s = gdk_rgba_to_string(&c);
  std::string out(s);
  g_free(s);
  return out;
}

// No prefix tested here is the start of another ("lb_" does not begin with "l_"), so the order of
// the branches does not matter. A new prefix has to keep to that or be placed with care.
void setValue(std::string_view wid, GObject* w, const SettingValue& value, bool useMarkup, int sub) {
  if (wid.starts_with("ecb_") || wid.starts_with("fcb_")) {
    if (!GTK_IS_COMBO_BOX(w)) throw std::invalid_argument("not a combo box");
    GtkComboBox* combo = GTK_COMBO_BOX(w);
    std::string text = textOf(value);
    if (wid.starts_with("fcb_") && sub < 0) {
      // An unknown id leaves the combo's choice as it was, so the choice is cleared by hand;
      // otherwise the old row would be read back as the new value.
      if (!gtk_combo_box_set_active_id(combo, text.c_str())) gtk_combo_box_set_active(combo, -1);
      return;
    }
    if (!activateByColumn(combo, sub < 0 ? entryColumn(combo) : sub, text)) {
      if (GtkEntry* entry = comboEntry(combo)) {
        // getWidgetVal asks the active row before the entry, so the row has to be given up for the
        // entry's text to count.
        gtk_combo_box_set_active(combo, -1);
        gtk_entry_set_text(entry, text.c_str());
      } else {
        gtk_combo_box_set_active(combo, -1);
      }
    }
  } else if (wid.starts_with("t_")) {
    gtk_entry_set_text(GTK_ENTRY(w), textOf(value).c_str());
  } else if (wid.starts_with("txbf_")) {
    std::string text = textOf(value);
    // The length is in bytes, not characters, which is what size() gives for UTF-8.
    gtk_text_buffer_set_text(GTK_TEXT_BUFFER(w), text.c_str(), static_cast<int>(text.size()));
  } else if (wid.starts_with("c_")) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), widgetBoolean(value));
  } else if (wid.starts_with("s_")) {
    auto t = value.text();
    // Checked before the button is touched, so bad text leaves the old number in place: "abc"
    // throws, while "" passes and counts as 0.
    if (t && !t->empty() && !markweft::parseFloat(*t)) throw std::invalid_argument("not a number: " + *t);
    // The spin button clamps to its own range: 0 written to one that runs from 1 to 10 shows 1.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(w), widgetNumber(value));
  } else if (wid.starts_with("btn_")) {
    gtk_widget_set_tooltip_text(GTK_WIDGET(w), textOf(value).c_str());
  } else if (wid.starts_with("bl_")) {
    setFontButton(w, value);
  } else if (wid.starts_with("lb_")) {
    // set_label keeps the label's own markup and underline settings; the set_text used for l_
    // switches both off.
    gtk_label_set_label(GTK_LABEL(w), textOf(value).c_str());
  } else if (wid.starts_with("l_")) {
    if (useMarkup)
      gtk_label_set_markup(GTK_LABEL(w), textOf(value).c_str());
    else
      gtk_label_set_text(GTK_LABEL(w), textOf(value).c_str());
  } else if (wid.starts_with("col_")) {
    GdkRGBA c;
    std::string text = textOf(value);
    // Empty text is no colour either, so writing no value throws here instead of clearing.
    if (!gdk_rgba_parse(&c, text.c_str())) throw std::invalid_argument("not a colour: " + text);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(w), &c);
  } else if (wid.starts_with("nbk_")) {
    // GTK takes a negative index as the last page.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(w), static_cast<int>(widgetNumber(value)));
  }
}

}  // namespace

// Where a prefix has a type check, a widget of the wrong type reads as `dflt` and nothing is
// thrown.
SettingValue getWidgetVal(std::string_view wid, GObject* w, const SettingValue& dflt, int sub) {
  if (!w) return dflt;
  if (wid.starts_with("ecb_") || wid.starts_with("fcb_")) {
    if (!GTK_IS_COMBO_BOX(w)) return dflt;
    GtkComboBox* combo = GTK_COMBO_BOX(w);
    if (wid.starts_with("fcb_") && sub < 0) {
      const gchar* id = gtk_combo_box_get_active_id(combo);
      return id ? SettingValue(std::string(id)) : dflt;
    }
    // An active row whose cell holds "" still counts and gives ""; the entry is asked only when
    // there is no active row or its cell gives no text.
    if (auto text = activeColumn(combo, sub < 0 ? entryColumn(combo) : sub)) return *text;
    if (GtkEntry* entry = comboEntry(combo)) return std::string(gtk_entry_get_text(entry));
    return dflt;
  }
  if (wid.starts_with("t_") && GTK_IS_ENTRY(w)) return std::string(gtk_entry_get_text(GTK_ENTRY(w)));
  if (wid.starts_with("txbf_") && GTK_IS_TEXT_BUFFER(w)) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(GTK_TEXT_BUFFER(w), &start, &end);
    // TRUE includes text hidden by tags, so that nothing in the buffer is lost.
    gchar* s = gtk_text_buffer_get_text(GTK_TEXT_BUFFER(w), &start, &end, TRUE);
    std::string out(s);
    g_free(s);
    return out;
  }
  if (wid.starts_with("c_") && GTK_IS_TOGGLE_BUTTON(w)) return bool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)));
  if (wid.starts_with("s_") && GTK_IS_SPIN_BUTTON(w)) return f2s(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)));
  if (wid.starts_with("btn_") && GTK_IS_WIDGET(w)) {
    gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(w));
    if (!tip) return dflt;
    std::string out(tip);
    g_free(tip);
    return out;
  }
  if (wid.starts_with("bl_")) {
    // The data is absent when no font is set; either that or an empty pointer gives `dflt`.
    auto* font = static_cast<FontRefPtr*>(g_object_get_data(w, FontKey));
    return font && *font ? SettingValue(*font) : dflt;
  }
  if (wid.starts_with("lb_") && GTK_IS_LABEL(w)) return std::string(gtk_label_get_label(GTK_LABEL(w)));
  if (wid.starts_with("l_") && GTK_IS_LABEL(w)) return std::string(gtk_label_get_text(GTK_LABEL(w)));
  if (wid.starts_with("col_") && GTK_IS_COLOR_CHOOSER(w)) {
    GdkRGBA c;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(w), &c);
    return colourText(c);
  }
  // A notebook without pages gives -1, not `dflt`.
  if (wid.starts_with("nbk_") && GTK_IS_NOTEBOOK(w)) return gtk_notebook_get_current_page(GTK_NOTEBOOK(w));
  return dflt;
}

void setWidgetVal(std::string_view wid, GObject* w, const SettingValue& value, bool useMarkup, int sub) {
  try {
    setValue(wid, w, value, useMarkup, sub);
  } catch (const std::exception& e) {
    // Bad text "abc" for the id "s_size" reads "Setting s_size, not a number: abc".
    throw InvalidValueError("Setting " + std::string(wid) + ", " + e.what());
  }
}

// A style given by the font wins; otherwise one is put together from its features and flags. A
// font "Foo" with the feature "embolden" and isItalic set gives "Foo", a line break and "(bold)
// Italic". A font with none of these still ends in the line break.
std::string fontButtonLabel(const FontRef* font, bool missing) {
  if (!font) return _("Set Font...");
  std::string style;
  if (font->style && !font->style->empty()) {
    style = *font->style;
  } else {
    std::vector<std::string> words;
    if (font->feats.contains("embolden")) words.emplace_back("(bold)");
    if (font->feats.contains("slant")) words.emplace_back("(italic)");
    if (font->isBold) words.emplace_back("Bold");
    if (font->isItalic) words.emplace_back("Italic");
    for (const auto& w : words) style += (style.empty() ? "" : " ") + w;
  }
  return font->name + (missing ? " " + _("(missing)") : std::string()) + "\n" + style;
}

bool fontKnownMissing(const FontRef& font) {
  if (font.name.empty()) return false;
  // (asked only of a font list already made: asking must not start one,
  // whose worker would outlive a window that never wanted it)
  TTFontCache* cache = fccache();
  // The tests stop at the first that holds, so the cache is used only if there is one and searched
  // only when it is not busy.
  if (!cache || cache->busy() || cache->get(font.name)) return false;
  // Without the system's fonts listed (no font list asked for) nothing
  // can be said.
  return !cache->fccache().empty();
}

std::string missingFontTip(const std::string& family) {
  return f_("{family} is not installed: nothing stands in for it, so a print stops at it. Choose an installed font "
            "here, or install it.",
            {{"family", family}});
}

void setFontButton(GObject* btn, const SettingValue& value) {
  static constexpr const char* OwnTip = "vellumix-own-tooltip";
  FontRefPtr font;
  // A value of another kind counts as no font and clears the button.
  if (auto p = std::get_if<FontRefPtr>(&value.variant())) font = *p;
  // Replacing the data runs the deleter on the former pointer, and a null pointer removes the key.
  // This comes before the button check, so getWidgetVal can read the font back from other objects
  // too.
  g_object_set_data_full(btn, FontKey, font ? new FontRefPtr(font) : nullptr,
                         [](gpointer p) { delete static_cast<FontRefPtr*>(p); });
  if (!GTK_IS_BUTTON(btn)) return;
  const bool missing = font && fontKnownMissing(*font);
  gtk_button_set_label(GTK_BUTTON(btn), fontButtonLabel(font.get(), missing).c_str());
  GtkWidget* w = GTK_WIDGET(btn);
  // The button's own tooltip is kept the first time a font is set, and
  // shown alone again once the font is found.
  if (!g_object_get_data(btn, OwnTip)) {
    gchar* own = gtk_widget_get_tooltip_text(w);
    // No tooltip is kept as "", not as null: null would look like nothing kept, and a later call
    // could then take the missing-font warning for the button's own tooltip.
    g_object_set_data_full(btn, OwnTip, g_strdup(own ? own : ""), g_free);
    g_free(own);
  }
  const std::string own = static_cast<const char*>(g_object_get_data(btn, OwnTip));
  GtkStyleContext* ctx = gtk_widget_get_style_context(w);
  if (missing) {
    // The tip is rebuilt from the kept text each time, so repeated calls do not pile up warnings.
    const std::string tip = missingFontTip(font->name) + (own.empty() ? "" : "\n" + own);
    gtk_widget_set_tooltip_text(w, tip.c_str());
    gtk_style_context_add_class(ctx, "missing-font");
    gtk_button_set_image(GTK_BUTTON(btn), gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_BUTTON));
    // Without this the desktop's setting for images in buttons could hide the warning icon.
    gtk_button_set_always_show_image(GTK_BUTTON(btn), TRUE);
  } else if (gtk_style_context_has_class(ctx, "missing-font")) {
    gtk_widget_set_tooltip_text(w, own.empty() ? nullptr : own.c_str());
    gtk_style_context_remove_class(ctx, "missing-font");
    gtk_button_set_image(GTK_BUTTON(btn), nullptr);
  }
}

GtkWidget* makeSpinButton(double mini, double maxi, double /*start*/, double step, double page) {
  // The value starts at `mini`. The page size is 0 because an adjustment stops at its upper limit
  // less the page size: with 1, a range up to 10 would end at 9.
  GtkAdjustment* adj = gtk_adjustment_new(mini, mini, maxi, step, page, 0);
  // The 0 is the number of decimals shown; `step` also serves as the rate at which a held button
  // speeds up.
  return gtk_spin_button_new(adj, step, 0);
}

std::optional<std::string> textCell(GtkTreeModel* model, GtkTreeIter* iter, int col) {
  if (col < 0 || col >= gtk_tree_model_get_n_columns(model)) return std::nullopt;
  // Must come before the read, which stores a string pointer whatever the column holds.
  if (gtk_tree_model_get_column_type(model, col) != G_TYPE_STRING) return std::nullopt;
  gchar* s = nullptr;
  gtk_tree_model_get(model, iter, col, &s, -1);
  // Only a null cell gives none; a cell holding "" gives empty text.
  if (!s) return std::nullopt;
  std::string out(s);
  g_free(s);
  return out;
}

std::string getWidgetId(GObject* w) {
  if (!w || !GTK_IS_BUILDABLE(w)) return {};
  const gchar* name = gtk_buildable_get_name(GTK_BUILDABLE(w));
  // The name still belongs to the object, so it is copied and not freed.
  return name ? name : "";
}

}  // namespace vellumix
