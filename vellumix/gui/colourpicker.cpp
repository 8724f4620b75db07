/*
 * Builds a four-by-four grid of colour swatches plus a button for a custom colour, and reports the
 * choice through `selected_color` and the dialog's response. The signal handlers are thin: each
 * casts its data pointer and passes the click to a method of the dialog object. That method stores
 * the colour first and then answers OK, which ends `run`, so the caller reads the colour after
 * `run` returns. Drawing compares each swatch with `current_color`, which a choice leaves
 * unchanged.
 */
#include "vellumix/gui/colourpicker.h"

#include <gtk/gtk.h>

#include "vellumix/windowlogic/polyglotlayout.h"

namespace vellumix {

namespace {

constexpr int SwatchSize = 80;

// One record per swatch, shared by its draw and press handlers. It points back at the dialog
// object, which must outlive the widgets.
struct SwatchData {
  ColorPickerDialog* dlg;
  int index;
};

gboolean drawSwatch(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* sd = static_cast<SwatchData*>(data);
  const Swatch& s = PREDEFINED_COLORS[static_cast<std::size_t>(sd->index)];
  std::array<double, 3> rgb = swatchRgb(s.color);
  cairo_rectangle(cr, 0, 0, SwatchSize, SwatchSize);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  cairo_fill(cr);
  // The fill consumed the path, so the rectangle is laid again for the outline. Cairo centres a
  // stroke on its path, so only half of the line width falls inside the swatch.
  cairo_rectangle(cr, 0, 0, SwatchSize, SwatchSize);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_set_line_width(cr, swatchOutline(s.color, sd->dlg->current_color));
  cairo_stroke(cr);
  return FALSE;
}

gboolean swatchPressed(GtkWidget*, GdkEvent*, gpointer data) {
  auto* sd = static_cast<SwatchData*>(data);
  sd->dlg->chooseSwatch(sd->index);
  return TRUE;
}

void customClicked(GtkButton*, gpointer data) { static_cast<ColorPickerDialog*>(data)->chooseCustom(); }

}  // namespace

ColorPickerDialog::ColorPickerDialog(GtkWindow* parent, std::optional<std::string> current)
    : current_color(std::move(current)) {
  dialog_ = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog_), "Choose a Color");
  gtk_window_set_default_size(GTK_WINDOW(dialog_), 370, 300);
  gtk_window_set_modal(GTK_WINDOW(dialog_), TRUE);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog_), parent);
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(grid), 10);
  gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 10);
  for (int i = 0; i < 16; ++i) {
    const Swatch& s = PREDEFINED_COLORS[static_cast<std::size_t>(i)];
    GtkWidget* box = gtk_event_box_new();
    gtk_widget_set_size_request(box, SwatchSize, SwatchSize);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, SwatchSize, SwatchSize);
    gtk_container_add(GTK_CONTAINER(box), area);
    std::string tip = std::string(s.name) + "\n" + std::string(s.color);
    gtk_widget_set_tooltip_text(box, tip.c_str());
    auto* sd = new SwatchData{this, i};
    // The draw connection owns `sd`: its destroy notifier deletes the record when the drawing
    // area's handler goes. The press handler below only borrows the same pointer and must not free
    // it.
    g_signal_connect_data(area, "draw", G_CALLBACK(drawSwatch), sd,
                          [](gpointer d, GClosure*) { delete static_cast<SwatchData*>(d); }, GConnectFlags(0));
    g_signal_connect(box, "button-press-event", G_CALLBACK(swatchPressed), sd);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    // Fills the grid row by row: swatch 6 goes to column 2, row 1.
    gtk_grid_attach(GTK_GRID(grid), box, i % 4, i / 4, 1, 1);
    swatches_[i] = area;
  }
  GtkWidget* custom = gtk_button_new_with_label("Custom...");
  gtk_widget_set_size_request(custom, 80, 40);
  g_signal_connect(custom, "clicked", G_CALLBACK(customClicked), this);
  gtk_grid_attach(GTK_GRID(grid), custom, 0, 5, 4, 1);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog_))), grid, TRUE, TRUE, 0);
  gtk_widget_show_all(dialog_);
}

ColorPickerDialog::~ColorPickerDialog() {
  if (dialog_) gtk_widget_destroy(dialog_);
}

int ColorPickerDialog::run() { return gtk_dialog_run(GTK_DIALOG(dialog_)); }

GtkWidget* ColorPickerDialog::swatch(int i) const { return i >= 0 && i < 16 ? swatches_[i] : nullptr; }

void ColorPickerDialog::chooseSwatch(int i) {
  if (i < 0 || i >= 16) return;
  // Stored before the response, because the response makes `run` return. An index outside 0 to 15
  // has already left without answering, so the dialog stays open.
  selected_color = std::string(PREDEFINED_COLORS[static_cast<std::size_t>(i)].color);
  gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
}

void ColorPickerDialog::chooseCustom() {
  std::optional<std::string> chosen;
  // When the callback is set, its answer replaces the chooser completely, and an empty answer
  // counts as cancelled.
  if (answerCustom) {
    chosen = answerCustom();
  } else {
    GtkWidget* chooser = gtk_color_chooser_dialog_new("Custom Color", GTK_WINDOW(dialog_));
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_OK) {
      GdkRGBA rgba;
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &rgba);
      gchar* text = gdk_rgba_to_string(&rgba);
      // The text is copied into `chosen` before GLib's string is freed. Opaque red, for instance,
      // arrives as "rgb(255,0,0)".
      chosen = text;
      g_free(text);
    }
    gtk_widget_destroy(chooser);
  }
  if (!chosen) return;  // the picker stays open with nothing chosen
  selected_color = *chosen;
  gtk_dialog_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
}

}  // namespace vellumix
