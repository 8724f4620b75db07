// Picture checks and credits: per image id, whether its rights are cleared,
// whether it is accepted, whether it may be mirrored, how this publication
// uses it, whether and by whom it is approved, its notes, and the credit line
// printed over it.
//
// Two INI stores hold the answers, one section per image id:
//  - "picInfo.txt" in the project's shared settings folder
//    (<project>/shared/vellumix), shared by all configurations: the checks
//    whose store names begin with "pic";
//  - "picChecks.txt" in the configuration's folder below it: the checks
//    whose store names begin with "pub", and the notes.
// Each store's DEFAULT section holds the defaults of its checks; on writing,
// options equal to their default and sections left empty are dropped.  A
// file that cannot be read is reported and never written over.
//
// PicChecks moves the checks of the image shown in the picture editor into
// the view model's check settings (by widget id) and back; the window binds
// those settings to its widgets.  One PicChecks belongs to one view model and
// its thread, and lives as long as the model.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/viewparts.h"
#include "vellumix/services/ini.h"

namespace vellumix {

class ViewModel;

// Which store a check lives in.
enum class CheckStore { Shared, Configuration };

// One check: the view model's widget id, the option name in its store, the
// store and the default text.
struct CheckField {
  std::string_view widget;
  std::string_view name;
  CheckStore store;
  std::string_view dflt;
};

// The nine checks, in the order they are shown and stored.
const std::vector<CheckField>& picCheckFields();

struct PicChecksOptions {
  // The image id of a file name; default: newBase.
  std::function<std::string(std::string_view fname)> imageId = {};
  // The series codes for copying credits; default: the program's
  // pictureSeriesCodes.
  std::optional<std::vector<std::string>> seriesCodes = std::nullopt;
};

class PicChecks : public PictureChecks {
 public:
  // Two empty stores, no image shown, nothing changed.
  explicit PicChecks(ViewModel& parent, PicChecksOptions opts = {});

  void init(const std::optional<std::filesystem::path>& basepath) override;
  bool writeCfg(const std::filesystem::path& basepath, const std::optional<std::string>& configid) override;
  void loadpic(std::string_view fname) override;
  bool savepic() override;
  bool filter(std::string_view imageId, int level) const override;
  void onReverseRadioChanged(bool mod = true) override;
  CreditInfo getCreditInfo(std::string_view imageId) const override;
  void setMultiCreditOverlays(const std::vector<std::optional<std::string>>& names, const std::string& text,
                              const std::string& box, std::string_view modelName) override;

  // The stores, as read and changed (for the window's lists and for tests).
  const IniDocument& cfgShared() const { return cfgShared_; }
  const IniDocument& cfgProject() const { return cfgProject_; }
  // The image id shown, or none.
  const std::optional<std::string>& src() const { return src_; }
  bool changed() const { return changed_; }

 private:
  IniDocument& storeOf(CheckStore s) { return s == CheckStore::Shared ? cfgShared_ : cfgProject_; }
  const IniDocument& storeOf(CheckStore s) const { return s == CheckStore::Shared ? cfgShared_ : cfgProject_; }
  // The image's value of an option: its own, else the store's default, else "".
  static std::string valueOf(const IniDocument& store, std::string_view id, std::string_view name);
  static bool isApproved(const IniDocument& store, std::string_view id);
  static void ensureSection(IniDocument& store, const std::string& id);
  void readStore(IniDocument& store, bool& unreadable, const std::filesystem::path& file, CheckStore which);
  void writeStore(const IniDocument& store, const std::filesystem::path& file) const;
  std::string imageId(std::string_view fname) const;
  const std::vector<std::string>& seriesCodes() const;

  ViewModel& parent_;
  PicChecksOptions opts_;
  IniDocument cfgShared_;
  IniDocument cfgProject_;
  // A store whose file could not be read is not written back.
  bool sharedUnreadable_ = false;
  bool projectUnreadable_ = false;
  std::optional<std::string> src_;
  bool changed_ = false;
};

}  // namespace vellumix
