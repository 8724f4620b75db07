// Builds and runs a mini dialog (see minidialog.h).
#include "vellumix/gui/minidialog.h"

#include <gtk/gtk.h>

#include "vellumix/model/view.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

// The structure is moved into the object first and the buttons are built from that copy, which run
// walks again later. Cancel and OK carry GTK's standard response numbers, which run compares.
MiniDialog::MiniDialog(ViewModel& parent, MiniStructure structure, const std::string& title)
    : parent_(parent), structure_(std::move(structure)) {
  dialog_ = gtk_dialog_new_with_buttons(title.c_str(), nullptr, GtkDialogFlags(0), _("Cancel").c_str(),
                                        GTK_RESPONSE_CANCEL, _("OK").c_str(), GTK_RESPONSE_OK, nullptr);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
  gtk_orientable_set_orientation(GTK_ORIENTABLE(area), GTK_ORIENTATION_VERTICAL);
  gtk_widget_set_margin_start(area, 6);
  gtk_widget_set_margin_end(area, 6);
  gtk_widget_set_margin_top(area, 6);
  gtk_widget_set_margin_bottom(area, 6);
  addTo(area, structure_, true);
  gtk_widget_show_all(dialog_);
}

MiniDialog::~MiniDialog() {
  if (dialog_) gtk_widget_destroy(dialog_);
}

// Walks the description depth first and adds each check button to buttons_ as it meets it. That
// order must stay the same as miniElements, because run pairs the two by index. `vertical` is the
// direction of `box`, so a nested list lies across its parent: horizontal in the content area,
// vertical one level further in.
void MiniDialog::addTo(GtkWidget* box, const MiniStructure& s, bool vertical) {
  for (const auto& n : s) {
    if (const auto* e = std::get_if<MiniCheckButton>(&n.item)) {
      GtkWidget* b = e->label ? gtk_check_button_new_with_label(e->label->c_str()) : gtk_check_button_new();
      // A setting the view does not know comes back as no value instead of failing, and leaves the
      // button unticked.
      SettingValue v = parent_.get(e->modelid, {}, {.skipmissing = true});
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), !v.isNone() && truthy(v));
      if (e->tip) gtk_widget_set_tooltip_text(b, e->tip->c_str());
      gtk_container_add(GTK_CONTAINER(box), b);
      buttons_.push_back(b);
      continue;
    }
    GtkWidget* inner = gtk_box_new(vertical ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(box), inner);
    addTo(inner, std::get<MiniStructure>(n.item), !vertical);
  }
}

int MiniDialog::run() {
  int response = gtk_dialog_run(GTK_DIALOG(dialog_));
  // Cancel and closing the window both end here, before anything is written.
  if (response != GTK_RESPONSE_OK) return response;
  auto elements = miniElements(structure_);
  for (std::size_t i = 0; i < elements.size(); ++i)
    parent_.set(elements[i]->modelid, static_cast<bool>(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons_[i]))),
                {.skipmissing = true});
  return response;
}

}  // namespace vellumix
