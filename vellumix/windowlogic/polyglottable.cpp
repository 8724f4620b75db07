/*
 * Carries edits of the polyglot table through to the rows, to the view model's column settings and
 * to the secondary views. A typical edit checks its input, changes the row and calls `updateRow`,
 * which copies the row into the setting filed under its code and marks a view as changed; `load`
 * goes the other way and builds rows from settings and views. Settings and views are found by
 * code, but the link to the main view's own values hangs on index 0. Where widths or sides change,
 * `validatePageWidths` runs again over all the rows, because one row's share affects the marking
 * of its neighbours.
 */
#include "vellumix/windowlogic/polyglottable.h"

#include <algorithm>

#include "markweft/logging.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/setting.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.polyglot"); }

// A setting may hold a boolean, a number or text. Booleans count as 1 or 0, none and empty text
// give `dflt`, and other text is left to asfloat.
double numberOf(const SettingValue& v, double dflt) {
  if (const auto* b = v.boolean()) return *b ? 1 : 0;
  if (v.isNumber()) return asfloat(*v.toValue(), dflt);
  std::string t = settingText(v);
  if (v.isNone() || t.empty()) return dflt;
  return asfloat(markweft::Value(t), dflt);
}

// The view's background as the table keeps it.
std::string backgroundOf(ViewModel& v) {
  SettingValue c = v.get("_dibackcol");
  std::string t = c.isNone() ? std::string() : settingText(c);
  if (t.empty() || t == "None") return std::string(NoBackground);
  if (auto hex = hexColour(t)) return *hex;
  // Text that hexColour cannot read gets a second try after conversion by textocol; if that fails
  // too, the view counts as having no background.
  if (auto hex = hexColour(textocol(t))) return *hex;
  return std::string(NoBackground);
}

}  // namespace

// Only a reference to the view is kept, so the view has to outlive the table. `noUpdate` may be
// empty, which `updateRow` reads as "not in no-update mode". The table has no rows until `load` or
// `findOrCreateRow` makes some.
PolyglotTable::PolyglotTable(ViewModel& view, std::function<bool()> noUpdate)
    : view_(view), noUpdate_(std::move(noUpdate)) {}

PrimaryText PolyglotTable::primary() const {
  PrimaryText p;
  if (view_.project) {
    p.prjid = view_.project->prjid;
    p.guid = view_.project->guid;
  }
  // Without a configuration the id is empty text, and `findOrCreateRow` then does not save the row
  // made from it.
  p.cfgid = view_.cfgid.value_or("");
  return p;
}

void PolyglotTable::refuse(const std::string& message) const { view_.doStatus(message); }

// None means that there is no project tree or that the project is not in it. A project that is
// found gives at least one name, so `choose` may take `front()` unchecked. `guid` is written only
// on success; on failure the caller's value stands.
std::optional<std::vector<std::string>> PolyglotTable::projectConfigs(const std::string& prjid,
                                                                      std::string* guid) const {
  if (!view_.prjTree) return std::nullopt;
  std::optional<Project> prj = view_.prjTree->findProject(prjid);
  if (!prj) return std::nullopt;
  if (guid) *guid = prj->guid;
  std::vector<std::string> out;
  for (const auto& [name, dir] : prj->configs) out.push_back(name);
  if (out.empty()) out.push_back("Default");
  return out;
}

std::vector<std::string> PolyglotTable::configsOf(std::size_t row) const {
  if (row >= rows_.size()) return {};
  return projectConfigs(rows_[row].prj).value_or(std::vector<std::string>{});
}

ViewModel* PolyglotTable::viewOf(std::string_view code) {
  if (code == "L") return &view_;
  const std::string c(code);
  if (auto v = view_.diglotViews.get(c); v && *v) return v->get();
  // A secondary view is made only for a code that has a column setting. `updateRow` files the
  // setting before it calls here, so a freshly added code passes this test.
  if (!view_.polyglots.contains(c)) return nullptr;
  try {
    return view_.createDiglotView(c).get();
  } catch (const Error& e) {
    MW_DEBUG(logger(), std::string("No view for column ") + c + ": " + e.what());
    return nullptr;
  }
}

// Fills gaps only: a size or spacing of 0 and a missing background count as unset, any other value
// stays. A row with size 12 keeps it; one with 0 takes the view's size, or 11 if the view has
// none.
void PolyglotTable::fillFromView(PolyRow& row, ViewModel& v) const {
  if (row.fontsize == 0) row.fontsize = numberOf(v.get("s_fontsize"), 11.0);
  if (row.baseline == 0) row.baseline = numberOf(v.get("s_linespacing"), 15.0);
  if (row.color.empty() || row.color == NoBackground) row.color = backgroundOf(v);
}

// ---- loading ----

TableChange PolyglotTable::load() {
  // L and R come first so that they are rows 0 and 1 of an empty table, whatever order the
  // settings loop follows. Rows already present are found by code and overwritten, not added
  // again.
  for (std::string_view code : {"L", "R"}) findOrCreateRow(code);
  for (std::string_view code : PolyCodes) {
    const std::string c(code);
    auto setting = view_.polyglots.get(c);
    if (!setting || !*setting) continue;
    PolyglotConfig& pc = **setting;
    std::optional<std::size_t> at = findOrCreateRow(code);
    if (!at) continue;
    std::string guid;
    // The project tree has the last word on the guid; when the project is not found, the stored
    // one stays.
    if (projectConfigs(pc.prj.value_or(""), &guid)) pc.prjguid = guid;
    pc.code = c;
    PolyRow& r = rows_[*at];
    r.pg = pc.pg.value_or(r.pg);
    r.prj = pc.prj.value_or(r.prj);
    r.cfg = pc.cfg.value_or(r.cfg);
    r.captions = pc.captions.value_or(r.captions);
    // Zero makes `fillFromView` below take the main view's own size and spacing for L instead of
    // the numbers kept in the column setting.
    r.fontsize = code == "L" ? 0 : pc.fontsize.value_or(r.fontsize);
    r.baseline = code == "L" ? 0 : pc.baseline.value_or(r.baseline);
    r.fraction = pc.fraction.value_or(r.fraction);
    r.weight = pc.weight.value_or(r.weight);
    // A missing or unreadable colour becomes NoBackground, which `fillFromView` then replaces with
    // the view's background if it has one.
    r.color = pc.color ? hexColour(*pc.color).value_or(std::string(NoBackground)) : std::string(NoBackground);
    r.prjguid = pc.prjguid.value_or(r.prjguid);
    ViewModel* v = nullptr;
    if (code == "L") {
      v = &view_;
    } else {
      try {
        // Not done through `viewOf`, which turns a failure into null: here the error itself is
        // needed, to log it and drop the row.
        if (auto made = view_.diglotViews.get(c); made && *made)
          v = made->get();
        else
          v = view_.createDiglotView(c).get();
      } catch (const Error& e) {
        MW_INFO(logger(), std::string("Column ") + c + " is dropped: " + e.what());
        // `r` refers into the erased part of the vector from here on, so the loop must go on to
        // the next code without touching it.
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(*at));
        continue;
      }
    }
    if (v) fillFromView(rows_[*at], *v);
  }
  // The first text's font size and spacing are the view's own, also when no
  // column setting names the first text: a new row's would overwrite them.
  if (!rows_.empty()) {
    rows_.front().fontsize = 0;
    rows_.front().baseline = 0;
    fillFromView(rows_.front(), view_);
    updateRow(0);
  }
  validatePageWidths(rows_);
  return {.rows = true, .layout = true, .page = true};
}

// Empties the rows alone; the column settings are not touched here, so a later `load` can build
// the rows from them again.
TableChange PolyglotTable::clear() {
  rows_.clear();
  return {.rows = true, .layout = true, .forceLayout = true, .page = true};
}

std::optional<std::size_t> PolyglotTable::findOrCreateRow(std::string_view code, bool save) {
  if (auto at = rowOfCode(rows_, code)) return at;
  if (rows_.size() >= MaxPolyRows) {
    refuse("Maximum of 9 rows reached. Cannot add more.");
    return std::nullopt;
  }
  // Only the first row of an empty table takes the primary text. New rows go to the end, which
  // `addRow` relies on when it updates the last row.
  rows_.push_back(newPolyRow(code, rows_.empty(), primary()));
  if (save && !rows_.back().cfg.empty()) updateRow(rows_.size() - 1);
  return rows_.size() - 1;
}

void PolyglotTable::updateRow(std::size_t i) {
  if (i >= rows_.size()) return;
  const PolyRow& r = rows_[i];
  // A code without a setting and a code with a null setting are treated alike: both get a new one.
  std::shared_ptr<PolyglotConfig> pc = view_.polyglots.get(r.code).value_or(nullptr);
  if (!pc) {
    pc = std::make_shared<PolyglotConfig>();
    pc->code = r.code;
    view_.polyglots.set(r.code, pc);
  }
  pc->pg = r.pg;
  pc->prj = r.prj;
  pc->cfg = r.cfg;
  pc->captions = r.captions;
  pc->fontsize = r.fontsize;
  pc->baseline = r.baseline;
  pc->fraction = r.fraction;
  pc->weight = r.weight;
  pc->color = r.color;
  pc->prjguid = r.prjguid;
  const bool quiet = noUpdate_ && noUpdate_();
  // In no-update mode row 0 takes the other branch: its setting is written and the view is marked
  // changed, but the main view's size, spacing, share and background stay as they are.
  if (i == 0 && !quiet) {
    view_.set("s_fontsize", f2s(r.fontsize));
    view_.changed();
    view_.set("s_linespacing", f2s(r.baseline));
    view_.changed();
    view_.set("polyfraction_", f2s(r.fraction), {.skipmissing = true});
    view_.changed();
    view_.set("_dibackcol", r.color);
    view_.changed();
  } else if (ViewModel* v = viewOf(r.code)) {
    v->changed();
  }
}

// ---- edits ----

TableChange PolyglotTable::editNumber(std::size_t row, PolyNumber field, std::string_view text) {
  if (row >= rows_.size()) return {.refused = true};
  // Parsed before the row is touched, so refused text leaves the old number in place.
  std::optional<double> v = parsePolyNumber(text);
  if (!v) {
    refuse("Invalid input: " + std::string(text));
    return {.refused = true};
  }
  PolyRow& r = rows_[row];
  // Stays null for the weight, which is kept in the column setting but has no counterpart written
  // to the view.
  const char* viewKey = nullptr;
  switch (field) {
    case PolyNumber::FontSize:
      r.fontsize = *v;
      viewKey = "s_fontsize";
      break;
    case PolyNumber::Baseline:
      r.baseline = *v;
      viewKey = "s_linespacing";
      break;
    case PolyNumber::Fraction:
      r.fraction = *v;
      viewKey = "polyfraction_";
      // Only the share enters the page totals, so the other fields need no new check.
      validatePageWidths(rows_);
      break;
    case PolyNumber::Weight:
      r.weight = *v;
      break;
  }
  updateRow(row);
  // `updateRow` copies values into the main view only, and only for row 0; a secondary view gets
  // its number here.
  if (viewKey)
    if (ViewModel* rv = viewOf(rows_[row].code)) {
      rv->set(viewKey, f2s(*v), {.skipmissing = true});
      rv->changed();
    }
  return {.rows = true, .layout = true};
}

TableChange PolyglotTable::choose(std::size_t row, PolyChoice field, const std::string& value) {
  if (row >= rows_.size()) return {.refused = true};
  PolyRow& r = rows_[row];
  if (row == 0 && field != PolyChoice::Side) {
    refuse(_("Cannot edit that value for 'L' row"));
    return {.refused = true};
  }
  if (field == PolyChoice::Code && duplicateCode(rows_, row, value)) {
    refuse(_("Duplicate Code not allowed"));
    return {.refused = true};
  }
  TableChange change{.rows = true, .layout = true, .title = true};
  bool switched = false;
  if (field == PolyChoice::Project || field == PolyChoice::Config) {
    // Worked out on copies so that a refusal leaves the row whole. Example: L is WEB/Default, and
    // R, at ULT/Draft, chooses WEB, which offers only Default; R would become WEB/Default, a
    // duplicate of L, and stays ULT/Draft.
    std::string prj = r.prj, cfg = r.cfg, guid = r.prjguid;
    std::vector<std::string> configs;
    if (field == PolyChoice::Project) {
      std::optional<std::vector<std::string>> found = projectConfigs(value, &guid);
      if (!found) return {.refused = true};
      configs = *found;
      prj = value;
      // The configuration name is kept if the new project has one of that name; otherwise the
      // project's first one is taken.
      cfg = std::find(configs.begin(), configs.end(), r.cfg) != configs.end() ? r.cfg : configs.front();
    } else {
      cfg = value;
    }
    if (duplicateText(rows_, row, prj, cfg)) {
      refuse(_("Duplicate Project+Configuration not allowed)"));
      return {.refused = true};
    }
    r.prj = prj;
    r.cfg = cfg;
    r.prjguid = guid;
    std::shared_ptr<PolyglotConfig> pc = view_.polyglots.get(r.code).value_or(nullptr);
    if (!pc) {
      pc = std::make_shared<PolyglotConfig>();
      pc->code = r.code;
      view_.polyglots.set(r.code, pc);
    }
    // createDiglotView is handed nothing but the code, so the new project and configuration are
    // put into the column setting before it is called.
    pc->prj = prj;
    pc->cfg = cfg;
    pc->prjguid = guid;
    std::shared_ptr<ViewModel> sv = view_.diglotViews.get(r.code).value_or(nullptr);
    try {
      if (sv)
        sv->updateProjectSettings(prj, guid, {.configName = cfg});
      else
        sv = view_.createDiglotView(r.code);
    } catch (const Error& e) {
      refuse(e.what());
      // With no view, `switched` stays false, and neither pictures nor font values are taken over
      // from one.
      sv = nullptr;
    }
    if (sv) {
      view_.reloadDiglotPics(*sv, r.code, r.code);
      switched = true;
    }
  } else if (field == PolyChoice::Side) {
    r.pg = value;
  }
  const std::string oldcode = r.code;
  if (field == PolyChoice::Code) r.code = value;
  updateRow(row);
  // Runs after the row is written and fills only what is still unset, so sizes the user typed
  // survive a change of project.
  if (switched)
    if (ViewModel* v = viewOf(rows_[row].code)) fillFromView(rows_[row], *v);
  // The update above has already filed a setting under the new code. The old one has to go, or the
  // next `load` would bring back a row under the old letter. The last `updateRow` makes sure the
  // row's values stand in the setting that remains.
  if (field == PolyChoice::Code && oldcode != value) {
    if (view_.polyglots.contains(oldcode) || view_.diglotViews.contains(oldcode)) view_.moveDiglot(oldcode, value);
    view_.polyglots.erase(oldcode);
    updateRow(row);
  }
  if (field == PolyChoice::Side) {
    validatePageWidths(rows_);
    // The sides decide where the layout's comma goes, so a text the user arranged for the old
    // sides is replaced.
    change.forceLayout = true;
  }
  return change;
}

TableChange PolyglotTable::toggleCaptions(std::size_t row) {
  if (row >= rows_.size()) return {.refused = true};
  if (row == 0) {
    refuse(_("You cannot disable captions for the primary 'L' project in a diglot."));
  } else {
    rows_[row].captions = !rows_[row].captions;
  }
  updateRow(row);
  return {.rows = true, .layout = true};
}

TableChange PolyglotTable::setColour(std::size_t row, std::string_view colour) {
  if (row >= rows_.size()) return {.refused = true};
  std::optional<std::string> hex = hexColour(colour);
  if (!hex) return {.refused = true};
  // Stored in the form hexColour gives: "rgb(255,240,200)" is kept as "#fff0c8".
  rows_[row].color = *hex;
  updateRow(row);
  return {.rows = true, .layout = true};
}

TableChange PolyglotTable::removeAllColours() {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].color = std::string(NoBackground);
    updateRow(i);
  }
  return {.rows = true, .layout = true};
}

TableChange PolyglotTable::addRow() {
  if (rows_.size() >= MaxPolyRows) {
    refuse("Maximum of 9 rows reached. Cannot add more.");
    return {.refused = true};
  }
  std::vector<std::string> free = freeCodes(rows_);
  if (free.empty()) return {.refused = true};
  findOrCreateRow(free.front());
  // The code was free and there was room, so the new row is the last one. It is written even when
  // its configuration is empty, unlike with `save`.
  updateRow(rows_.size() - 1);
  validatePageWidths(rows_);
  return {.rows = true, .layout = true, .forceLayout = true, .page = true, .title = true};
}

TableChange PolyglotTable::moveRow(std::size_t row, int delta) {
  if (row >= rows_.size()) return {};
  // Signed, because moving row 0 up by one in std::size_t would wrap round to a huge index. A move
  // past either end answers an empty change: nothing to redraw.
  long to = static_cast<long>(row) + delta;
  if (to < 0 || to >= static_cast<long>(rows_.size())) return {};
  std::swap(rows_[row], rows_[static_cast<std::size_t>(to)]);
  return {.rows = true, .layout = true, .title = true};
}

TableChange PolyglotTable::copyFontSizeToAll(std::size_t row) {
  if (row >= rows_.size()) return {};
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].fontsize = rows_[row].fontsize;
    updateRow(i);
  }
  return {.rows = true};
}

TableChange PolyglotTable::copySpacingToAll(std::size_t row) {
  if (row >= rows_.size()) return {};
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i].baseline = rows_[row].baseline;
    updateRow(i);
  }
  return {.rows = true};
}

TableChange PolyglotTable::distribute(std::size_t row) {
  if (row >= rows_.size()) return {};
  const std::string pg = rows_[row].pg;
  // Rows on the other side keep their widths, so only this side is written back below. Three rows
  // get 33.33 each.
  distributeWidths(rows_, pg);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].pg == pg) updateRow(i);
  validatePageWidths(rows_);
  return {.rows = true, .layout = true};
}

TableChange PolyglotTable::deleteRow(std::size_t row) {
  if (row >= rows_.size()) return {};
  // Has to come before the erase, which would leave the index pointing at the next row's code.
  view_.removeDiglotView(rows_[row].code);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
  validatePageWidths(rows_);
  return {.rows = true, .layout = true, .forceLayout = true, .page = true, .title = true};
}

// ---- the primary text ----

std::optional<double> PolyglotTable::getFraction() const {
  if (rows_.empty()) return std::nullopt;
  return rows_.front().fraction / 100.0;
}

// Takes a share from 0 to 1 and stores percentages: 0.6 gives 60 and 40. It does nothing with
// fewer than two rows, as there is no one to take the rest.
void PolyglotTable::setFraction(double f) {
  if (rows_.size() < 2) return;
  rows_[0].fraction = 100.0 * f;
  rows_[1].fraction = 100.0 * (1.0 - f);
  // Set directly because `updateRow(0)` leaves the main view's share alone in no-update mode.
  view_.set("polyfraction_", f2s(100.0 * f), {.skipmissing = true});
  if (ViewModel* r = viewOf("R"); r && r != &view_) r->set("polyfraction_", f2s(100.0 * (1.0 - f)), {.skipmissing = true});
  updateRow(0);
  updateRow(1);
  validatePageWidths(rows_);
}

void PolyglotTable::setFontSize(double size) {
  if (rows_.empty()) return;
  rows_.front().fontsize = size;
  updateRow(0);
}

void PolyglotTable::setBaseline(double spacing) {
  if (rows_.empty()) return;
  rows_.front().baseline = spacing;
  updateRow(0);
}

void PolyglotTable::changeConfigName(const std::string& config) {
  if (rows_.empty()) return;
  rows_.front().cfg = config;
}

}  // namespace vellumix
