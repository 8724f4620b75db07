/*
 * Keeps the check answers of pictures in two INI stores and carries those of one picture at a time
 * to and from the view model. init reads both stores, loadpic shows an image's values, savepic
 * collects them again, and writeCfg saves, trims and writes the stores. src_ names the image shown
 * and ties the widgets to a section, so init clears it. filter and getCreditInfo answer from the
 * stores alone and do not see edits that savepic has not collected yet.
 */
#include "vellumix/editors/picchecks.h"

#include <algorithm>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/picseries.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"

namespace fs = std::filesystem;

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.picchecks"); }

constexpr std::string_view PicInfoFile = "picInfo.txt";
constexpr std::string_view PicChecksFile = "picChecks.txt";

// A setting as text; no value is the empty text.
std::string textOf(const SettingValue& v) { return v.isNone() ? std::string() : settingText(v); }

// Whether an image id can name a section of the stores: not empty, valid
// UTF-8, without control characters or blanks at its ends.
bool storableId(std::string_view id) {
  if (id.empty() || !markweft::isValidUtf8(id)) return false;
  // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be negative
  // there and be taken for control characters.
  if (std::any_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) return false;
  return id.front() != ' ' && id.back() != ' ';
}

}  // namespace

// This table drives loading, saving, filtering and the DEFAULT sections. The default texts are
// compared exactly, so "unknown" and "Unknown" are different values and must stay as the widgets
// use them.
const std::vector<CheckField>& picCheckFields() {
  static const std::vector<CheckField> fields = {
      {"r_picclear", "picclear", CheckStore::Shared, "unknown"},
      {"fcb_picaccept", "picaccept", CheckStore::Shared, "Unknown"},
      {"r_picreverse", "picreverse", CheckStore::Shared, "OK"},
      {"fcb_pubusage", "pubusage", CheckStore::Configuration, "Unknown"},
      {"r_pubclear", "pubclear", CheckStore::Configuration, "unchecked"},
      {"r_pubnoise", "pubnoise", CheckStore::Configuration, "unchecked"},
      {"fcb_pubaccept", "pubaccept", CheckStore::Configuration, "Unknown"},
      {"t_piccreditbox", "piccreditbox", CheckStore::Shared, ""},
      {"l_piccredit", "piccredit", CheckStore::Shared, ""},
  };
  return fields;
}

PicChecks::PicChecks(ViewModel& parent, PicChecksOptions opts) : parent_(parent), opts_(std::move(opts)) {}

const std::vector<std::string>& PicChecks::seriesCodes() const {
  return opts_.seriesCodes ? *opts_.seriesCodes : pictureSeries().pictureSeriesCodes;
}

std::string PicChecks::imageId(std::string_view fname) const {
  return opts_.imageId ? opts_.imageId(fname) : newBase(fname);
}

// Works for an id without a section as well, which is why filter and loadpic can ask about images
// that were never saved.
std::string PicChecks::valueOf(const IniDocument& store, std::string_view id, std::string_view name) {
  if (auto v = store.get(id, name)) return *v;
  if (auto d = store.defaults().getptr(std::string(name))) return *d;
  return "";
}

// A missing option and a text that iniBoolean cannot read both count as not approved.
bool PicChecks::isApproved(const IniDocument& store, std::string_view id) {
  auto v = store.get(id, "approved");
  return v && iniBoolean(*v).value_or(false);
}

void PicChecks::ensureSection(IniDocument& store, const std::string& id) {
  if (!store.has_section(id)) store.add_section(id);
}

// ---- reading and writing ----

void PicChecks::readStore(IniDocument& store, bool& unreadable, const fs::path& file, CheckStore which) {
  store = IniDocument();
  unreadable = false;
  try {
    // A missing file is no error and leaves the store with its defaults only.
    if (markweft::isFile(file)) store = IniDocument::read(file);
  } catch (const Error& e) {
    // Keep the user's file as it is: report it and never write over it.
    unreadable = true;
    store = IniDocument();
    parent_.doError(_("The picture checks file could not be read: ") + file.string(), std::string(e.what()));
  }
  // Set after reading, so the program's defaults replace those in the file and are present even
  // when nothing could be read.
  for (const auto& f : picCheckFields())
    if (f.store == which) store.set(IniDocument::DefaultSection, f.name, std::string(f.dflt));
}

void PicChecks::init(const std::optional<fs::path>& basepath) {
  if (!basepath) return;
  // Without this, the next savepic would store the widgets' values under the old image's id in the
  // newly read stores, and loadpic would pass over an image with the same id.
  src_.reset();
  readStore(cfgShared_, sharedUnreadable_, *basepath / PicInfoFile, CheckStore::Shared);
  fs::path cfgfile = parent_.cfgid ? *basepath / *parent_.cfgid / PicChecksFile : fs::path();
  readStore(cfgProject_, projectUnreadable_, cfgfile, CheckStore::Configuration);
}

namespace {

// Drops every option equal to its default and then every section without an
// option of its own.
void prune(IniDocument& store) {
  for (const auto& name : store.sections()) {
    std::vector<std::string> drop;
    // The names are gathered first so that the section does not change while it is being walked.
    // An option without a default, such as "approved", is kept, and with it its section.
    for (const auto& [opt, val] : *store.section(name)) {
      auto d = store.defaults().getptr(opt);
      if (d && *d == val) drop.push_back(opt);
    }
    for (const auto& opt : drop) store.remove_option(name, opt);
    if (store.section(name)->empty()) store.remove_section(name);
  }
}

}  // namespace

void PicChecks::writeStore(const IniDocument& store, const fs::path& file) const {
  if (!markweft::isDir(file.parent_path())) return;  // a missing folder is passed over
  store.writeFile(file, {.defaults = true});
}

bool PicChecks::writeCfg(const fs::path& basepath, const std::optional<std::string>& configid) {
  if (!configid) return false;
  // The image shown is stored first, so that its checks are not lost when it
  // is the only one that was ever shown.
  savepic();
  // Tested after savepic, which may have added the first section. Only the shared store is looked
  // at, as savepic gives the image shown a section in both.
  if (cfgShared_.sections().empty()) return false;
  // Trimming does not change what valueOf returns, since a dropped option falls back to the same
  // default.
  prune(cfgShared_);
  prune(cfgProject_);
  if (!sharedUnreadable_) writeStore(cfgShared_, basepath / PicInfoFile);
  if (!projectUnreadable_) writeStore(cfgProject_, basepath / *configid / PicChecksFile);
  // The result tells whether changes were noted since the flag was last cleared, not whether files
  // were written: an unchanged store is still trimmed and written.
  bool res = changed_;
  changed_ = false;
  return res;
}

// ---- the image shown ----

void PicChecks::loadpic(std::string_view fname) {
  // Does not save the image shown before; savepic has to run first if its edits are to be kept.
  // Asking for the same image again leaves the widgets, and edits in them, alone.
  std::string id = imageId(fname);
  if (!storableId(id) || src_ == id) return;  // e.g. a name without a file name: nothing to show
  src_ = id;
  for (const auto& f : picCheckFields()) {
    std::string val = valueOf(storeOf(f.store), id, f.name);
    // A stored "unknown" appears as "OK", the default. If left so, savepic stores "OK" and prune
    // drops it on writing.
    if (f.name == "picreverse" && val == "unknown") val = "OK";
    parent_.set(f.widget, val, {.mod = false});
  }
  parent_.set("txbf_picNotes", valueOf(cfgProject_, id, "notes"), {.mod = false});

  bool shown = false;
  // The shared store is asked first, so an approval for any configuration wins over one for this
  // configuration.
  for (CheckStore s : {CheckStore::Shared, CheckStore::Configuration}) {
    const IniDocument& store = storeOf(s);
    if (!isApproved(store, id)) continue;
    parent_.set("t_pubInits", store.get(id, "approved_by").value_or(""), {.mod = false});
    parent_.set("t_pubApprDate", store.get(id, "approval_date").value_or(""), {.mod = false});
    parent_.set("r_pubapprove", s == CheckStore::Shared ? "scopeAny" : "scopeProject", {.mod = false});
    parent_.set("c_pubApproved", true, {.mod = false});
    shown = true;
    break;
  }
  if (!shown) parent_.set("c_pubApproved", false, {.mod = false});
  onReverseRadioChanged();
  changed_ = false;
}

bool PicChecks::savepic() {
  if (!src_) return false;
  const std::string& id = *src_;
  bool changed = false;
  for (const auto& f : picCheckFields()) {
    SettingValue v = parent_.get(f.widget);
    // No value and empty text both leave the stored option as it is and add no section.
    if (v.isNone()) continue;
    std::string val = settingText(v);
    if (val.empty()) continue;
    IniDocument& store = storeOf(f.store);
    if (!store.has_section(id)) {
      store.add_section(id);
      changed = true;
    }
    // Compared before storing, and against the default when the image has no value of its own, so
    // saving an untouched default in an existing section is no change.
    if (valueOf(store, id, f.name) != val) changed = true;
    store.set(id, f.name, val);
  }

  // Approval is stored where its scope says; the other store is never approved.
  bool any = textOf(parent_.get("r_pubapprove")) == "scopeAny";
  IniDocument& target = any ? cfgShared_ : cfgProject_;
  IniDocument& other = any ? cfgProject_ : cfgShared_;
  ensureSection(target, id);
  ensureSection(other, id);
  if (truthy(parent_.get("c_pubApproved"))) {
    target.set(id, "approved_by", textOf(parent_.get("t_pubInits")));
    target.set(id, "approval_date", textOf(parent_.get("t_pubApprDate")));
    target.set(id, "approved", "true");
  } else {
    target.set(id, "approved", "false");
  }
  // Withdraws a former approval when the scope moves. If the shared store kept its "true", loadpic
  // would find it first and show the old scope.
  other.set(id, "approved", "false");
  cfgProject_.set(id, "notes", textOf(parent_.get("txbf_picNotes")));
  if (changed) changed_ = true;
  return changed;
}

// The parameter is already an id and hides the method of the same name. With only picclear
// changed, an image fails level 1 (all checks at default) but passes level 2 (at least one at
// default). Level 3 asks for approval in either store, and other levels let the image through.
bool PicChecks::filter(std::string_view imageId, int level) const {
  auto isDefault = [&](const CheckField& f) { return valueOf(storeOf(f.store), imageId, f.name) == f.dflt; };
  const auto& fields = picCheckFields();
  switch (level) {
    case 1:
      return std::all_of(fields.begin(), fields.end(), isDefault);
    case 2:
      return std::any_of(fields.begin(), fields.end(), isDefault);
    case 3:
      return isApproved(cfgShared_, imageId) || isApproved(cfgProject_, imageId);
    default:
      return true;
  }
}

// The mirror choice is locked first and released only when the permission prescribes nothing:
// "always" fixes it to "both" and "never" to "None".
void PicChecks::onReverseRadioChanged(bool mod) {
  parent_.setSensitive("fcb_plMirror", false);
  std::string reverse = textOf(parent_.get("r_picreverse"));
  if (reverse == "always")
    parent_.set("fcb_plMirror", "both", {.mod = mod});
  else if (reverse == "never")
    parent_.set("fcb_plMirror", "None", {.mod = mod});
  else
    parent_.setSensitive("fcb_plMirror", true);
}

// ---- credits ----

CreditInfo PicChecks::getCreditInfo(std::string_view imageId) const {
  CreditInfo res;
  if (!cfgShared_.has_section(imageId)) return res;
  res.text = valueOf(cfgShared_, imageId, "piccredit");
  // The whole text must match position, rotation and a word. "tr,,Frame" gives "tr", "0", "Frame",
  // as an empty rotation or "None" becomes "0"; "bl,45,x" does not match, and then only the credit
  // text is returned.
  static const markweft::Regex boxre(R"(([tcb]?[lcrio]?),(-?9?0?|None),(\w*))");
  std::string boxtext = valueOf(cfgShared_, imageId, "piccreditbox");
  if (auto m = boxre.fullmatch(boxtext)) {
    std::string rot = m->group(2);
    bool zero = rot.empty() || markweft::lower(rot) == "none";
    res.box = std::array<std::string, 3>{m->group(1), zero ? std::string(1, '0') : std::move(rot), m->group(3)};
  }
  return res;
}

void PicChecks::setMultiCreditOverlays(const std::vector<std::optional<std::string>>& names, const std::string& text,
                                       const std::string& box, std::string_view modelName) {
  const auto& codes = seriesCodes();
  auto model = findSeriesId(modelName, codes);
  if (!model) return;
  bool overwrite = truthy(parent_.get("c_plCreditOverwrite"));
  for (const auto& name : names) {
    if (!name) continue;
    auto sid = findSeriesId(*name, codes);
    // Three characters are compared, which with a two-letter series code takes in the first digit:
    // va10001 goes with va10023 (both "va1"), but va20001 does not.
    if (!sid || sid->substr(0, 3) != model->substr(0, 3)) continue;
    std::string id = imageId(*name);
    if (!storableId(id)) continue;
    // Without the overwrite setting, an image that has a credit keeps both its text and its box.
    if (!overwrite && !valueOf(cfgShared_, id, "piccredit").empty() && cfgShared_.has_section(id)) continue;
    ensureSection(cfgShared_, id);
    cfgShared_.set(id, "piccredit", text);
    cfgShared_.set(id, "piccreditbox", box);
  }
  changed_ = true;
  MW_DEBUG(logger(), "Credit copied to the series of " + *model);
}

}  // namespace vellumix
