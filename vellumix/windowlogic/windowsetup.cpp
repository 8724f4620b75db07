/*
 * Turns the user settings and the raw menu rows into values that the window can show directly.
 * Reading goes through two small helpers that treat an absent document like an absent key, so the
 * defaults in InitChoices stand unless a usable value replaces them. The three menus share one
 * builder and differ in the test for the current row and in the colour. Nothing is kept between
 * calls.
 */
#include "vellumix/windowlogic/windowsetup.h"

#include <charconv>
#include <functional>

#include "markweft/ustring.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/windowlogic/viewlists.h"

namespace vellumix {
namespace {

std::optional<std::string> initValue(const IniDocument* uc, std::string_view key) {
  if (!uc) return std::nullopt;
  return uc->get("init", key);
}

// Text that is present but not a boolean also gives the default.
bool initFlag(const IniDocument* uc, std::string_view key, bool dflt) {
  auto text = initValue(uc, key);
  if (!text) return dflt;
  return iniBoolean(*text).value_or(dflt);
}

std::vector<MenuItem> menu(const std::vector<MenuRow>& rows, std::string_view colour,
                           const std::function<bool(const MenuRow&)>& isCurrent) {
  std::vector<MenuItem> items;
  for (const auto& r : rows) {
    bool current = isCurrent(r);
    items.push_back({menuLabelMarkup(r.label, current, colour), r.value, current});
  }
  return items;
}

}  // namespace

InitChoices readInitChoices(const IniDocument* uc) {
  InitChoices c;
  if (auto level = initValue(uc, "userinterface")) {
    const std::string t = markweft::strip(*level);
    int n = 0;
    // The number must fill the whole stripped text: without the end check "2x" would pass as 2.
    // Text that is no number, or one too large for an int, leaves the default.
    auto res = std::from_chars(t.data(), t.data() + t.size(), n);
    // Levels run from 1 to 6; any other number is the default.
    if (res.ec == std::errc() && res.ptr == t.data() + t.size()) c.uilevel = n < 1 || n > 6 ? 4 : n;
  }
  c.quickrun = initFlag(uc, "quickrun", false);
  c.updatepdf = initFlag(uc, "updatepdf", true);
  c.bkview = initFlag(uc, "bkview", true);
  if (auto mru = initValue(uc, "mruBooks"); mru && !mru->empty()) {
    // The default holds one empty entry, which would otherwise stay in front of the books read.
    c.mruBooks.clear();
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = mru->find('\n', start);
      std::string line = mru->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      c.mruBooks.push_back(std::move(line));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  // A key that is present but unreadable gives false, not none, so that none keeps meaning an
  // absent key.
  if (auto ni = initValue(uc, "nointernet")) c.noInt = iniBoolean(*ni).value_or(false);
  if (auto mode = initValue(uc, "showPDFmode"); mode && !mode->empty()) c.showPDFmode = *mode;
  return c;
}

std::vector<MenuItem> levelMenu(const std::vector<MenuRow>& rows, int uilevel) {
  const std::string level = std::to_string(uilevel);
  return menu(rows, kLevelMenuColour, [&](const MenuRow& r) { return r.value == level; });
}

std::vector<MenuItem> showPDFMenu(const std::vector<MenuRow>& rows, std::string_view mode) {
  return menu(rows, kShowPDFMenuColour, [&](const MenuRow& r) { return r.value == mode; });
}

std::vector<MenuItem> languageMenu(const std::vector<MenuRow>& rows, std::string_view lang) {
  // The row's value is the prefix: "fr" matches "fr_FR.UTF-8". An empty value would match every
  // language.
  return menu(rows, kShowPDFMenuColour, [&](const MenuRow& r) { return lang.starts_with(r.value); });
}

std::vector<std::string> splashCommand(const std::filesystem::path& exeDir, const std::filesystem::path& splashFile) {
  return {(exeDir / "runsplash").string(), splashFile.string()};
}

std::string updateDelayText(double seconds) {
  std::string text = "(";
  text += f2s(seconds);
  text += "s delay)";
  return text;
}

}  // namespace vellumix
