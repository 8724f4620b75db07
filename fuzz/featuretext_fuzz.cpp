// The feature text a user types into the font chooser: read against a
// font's tables, shown as the feature dialog's controls and written back.
// Writing back what was read and reading it again shows every control that
// was on (or non-zero) the same way (one that was off may come back at an
// "on" default: off is never written), and no feature is ever written with
// the value 0.
#include <algorithm>
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/windowlogic/fontfeatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumix;
  const std::string_view text = fuzzing::bytes(data, size);
  FeatureTables t;
  t.feats = {{"smcp", "Small caps"}, {"cv01", "Alternate"}, {"aalt", "All alternates"}, {"dotl", "Dotless"}};
  t.values["cv01"] = {{0, "Off"}, {1, "One"}, {2, "Two"}};
  t.langs = {{"xyz", "xyz"}};
  t.defaults = {{"dotl", 1}};
  t.langDefaults["xyz"] = {{"dotl", 0}};
  FeatureSelection sel = readFeatureText(text, t);
  std::vector<FeatureRow> rows = featureRows(t, sel.values);
  std::map<std::string, int> shown;
  for (const auto& r : rows) shown[r.id] = r.shown;
  const std::string rebuilt = rebuildFeatureText(t, rows, shown, sel.lang, t.defaults);
  // The language a user typed is written back as typed ("language=0" too).
  std::string_view feats = rebuilt;
  if (sel.lang && !sel.lang->empty()) feats.remove_prefix(std::min(feats.size(), 9 + sel.lang->size()));
  if (feats.find("=0,") != std::string_view::npos || feats.ends_with("=0")) std::abort();
  FeatureSelection again = readFeatureText(rebuilt, t);
  std::vector<FeatureRow> rows2 = featureRows(t, again.values);
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].shown != 0 && rows[i].shown != rows2[i].shown) std::abort();
  std::map<std::string, int> defaults = t.defaults;
  switchLanguage(t, rows, shown, std::string(text.substr(0, 8)), defaults);
  return 0;
}
