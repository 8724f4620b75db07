// The UiPort of the window: the same operations over the builder's objects.
// GUI thread only.
#pragma once

#include <functional>

#include "vellumix/gui/widgetshelf.h"
#include "vellumix/windowlogic/uiport.h"

typedef struct _GObject GObject;

namespace vellumix {

class GtkUiPort : public UiPort {
 public:
  // `lookup` finds an object by id (null when there is none); values of
  // the widgets `shelf` holds (when given) are read and written there, and
  // what is set on a widget it names waiting is kept there.
  explicit GtkUiPort(std::function<GObject*(std::string_view)> lookup, WidgetShelf* shelf = nullptr)
      : lookup_(std::move(lookup)), shelf_(shelf) {}

  bool exists(std::string_view id) const override;
  SettingValue get(std::string_view id, const SettingValue& dflt = {}, int sub = -1) const override;
  void set(std::string_view id, const SettingValue& value, bool markup = false, int sub = -1) override;
  void setSensitive(std::string_view id, bool on) override;
  bool isSensitive(std::string_view id) const override;
  void setVisible(std::string_view id, bool on) override;
  bool isVisible(std::string_view id) const override;
  void addClass(std::string_view id, std::string_view cls) override;
  void removeClass(std::string_view id, std::string_view cls) override;
  bool hasClass(std::string_view id, std::string_view cls) const override;
  void setMarkup(std::string_view id, std::string_view markup) override;
  void setTooltip(std::string_view id, std::string_view text) override;
  std::string tooltip(std::string_view id) const override;
  void setRows(std::string_view id, const std::vector<ComboRow>& rows) override;
  std::vector<ComboRow> rows(std::string_view id) const override;
  int currentPage(std::string_view id) const override;
  void setPage(std::string_view id, int page) override;

 private:
  // Whether `id` is a widget not built yet.
  bool waiting(std::string_view id) const;

  std::function<GObject*(std::string_view)> lookup_;
  WidgetShelf* shelf_;
};

}  // namespace vellumix
