// The window's controls start at the initial values of a configuration: the
// assembled UI definition, read as text, gives every id of the initial
// values table the table's value, and a choice list offers what the
// program builds.  Needs no display.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/model/initvalues.h"
#include "vellumix/windowlogic/uidef.h"
#include "vellumix/windowlogic/windowtables.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/pdf/pdfsig.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {

using markweft::ElementPtr;

// The objects of the assembled file by id.
struct Objects {
  ElementPtr root;
  std::map<std::string, ElementPtr> byId;
};

const Objects& objects() {
  static const Objects objs = [] {
    auto path = uiDefinitionFile();
    UiDefinition def = rewriteUiDefinition(markweft::readFileBytes(path.string()), {}, path.string());
    Objects res;
    res.root = markweft::parseXmlText(def.xml);
    for (const auto& o : res.root->iter("object"))
      if (auto id = o->get("id")) res.byId[*id] = o;
    return res;
  }();
  return objs;
}

// A property the object itself sets (not one of its children's).
std::optional<std::string> property(const ElementPtr& obj, std::string_view name) {
  for (const auto& c : obj->children())
    if (c->tag == "property" && c->get("name") == std::string(name)) return c->text.value_or("");
  return std::nullopt;
}

// What the control shows when the window is built, in the configuration
// file's text form; no value when the file does not say it.
std::optional<std::string> startingText(const std::string& id, const ElementPtr& obj) {
  if (id.starts_with("c_")) {
    std::string active = markweft::lower(property(obj, "active").value_or("False"));
    return active == "true" || active == "1" || active == "yes" ? "true" : "false";
  }
  if (id.starts_with("s_")) {
    auto adj = property(obj, "adjustment");
    if (!adj) return std::nullopt;
    auto it = objects().byId.find(*adj);
    if (it == objects().byId.end()) return std::nullopt;
    auto number = [&](std::string_view name) { return markweft::parseFloat(property(it->second, name).value_or("0")); };
    auto value = number("value"), lower = number("lower"), upper = number("upper");
    if (!value || !lower || !upper) return std::nullopt;
    // The adjustment keeps its value within its bounds.
    double v = std::min(std::max(*value, *lower), *upper);
    return f2s(v);
  }
  if (id.starts_with("ecb_")) {
    // The text of the combo's own entry.
    for (const auto& c : obj->children()) {
      if (c->tag != "child" || c->get("internal-child") != std::string("entry")) continue;
      for (const auto& entry : c->children())
        if (entry->tag == "object") return property(entry, "text").value_or("");
    }
    return property(obj, "active-id");
  }
  if (id.starts_with("fcb_")) return property(obj, "active-id");
  if (id.starts_with("t_")) return property(obj, "text").value_or("");
  // A colour button without a colour of its own starts black.
  if (id.starts_with("col_")) return property(obj, "rgba").value_or("rgb(0,0,0)");
  return std::nullopt;
}

// The member a radio group shows when the window is built: the one marked
// active, else the one the others join (a button that joins a group starts
// off), else the first.
std::optional<std::string> startingMember(const std::string& group) {
  std::optional<std::string> first, owner;
  for (const auto& o : objects().root->iter("object")) {
    auto id = o->get("id");
    if (!id || !id->starts_with(group + "_")) continue;
    std::string member = id->substr(group.size() + 1);
    if (markweft::lower(property(o, "active").value_or("False")) == "true") return member;
    if (!first) first = member;
    if (!owner && !property(o, "group")) owner = member;
  }
  return owner ? owner : first;
}

TEST(InitialValues, TheWindowStartsAtTheTable) {
  const auto& table = initialValues();
  ASSERT_GE(table.size(), 20u);
  for (const auto& v : table) {
    if (v.widget.starts_with("r_")) {
      EXPECT_EQ(startingMember(v.widget), v.text) << v.widget;
      continue;
    }
    auto it = objects().byId.find(v.widget);
    if (it == objects().byId.end()) {
      ADD_FAILURE() << v.widget << " has no control in the UI definition";
      continue;
    }
    auto shown = startingText(v.widget, it->second);
    if (!shown && v.widget.starts_with("fcb_")) {
      // A choice list with no row chosen starts where the model's reset puts
      // it: at the table's value, which must be a row the list offers (the
      // script list's rows are the program's scripts).
      std::vector<std::string> offered;
      if (v.widget == "fcb_script")
        for (const auto& row : allScripts()) offered.emplace_back(row.code);
      for (const auto& item : it->second->iter("item")) offered.push_back(item->get("id").value_or(""));
      EXPECT_NE(std::find(offered.begin(), offered.end(), v.text), offered.end()) << v.widget << ": " << v.text;
      continue;
    }
    EXPECT_TRUE(shown) << v.widget << ": the UI definition gives it no starting value";
    if (!shown) continue;
    if (v.widget.starts_with("s_")) {
      auto want = markweft::parseFloat(v.text);
      ASSERT_TRUE(want) << v.widget;
      EXPECT_EQ(*shown, f2s(*want)) << v.widget;
    } else {
      EXPECT_EQ(*shown, v.text) << v.widget;
    }
  }
}

// Bounds that hold the starting value and are a real range, not the
// placeholder that lets any number through.
TEST(InitialValues, TheirSpinButtonsHaveRealRanges) {
  for (const auto& v : initialValues()) {
    if (!v.widget.starts_with("s_")) continue;
    auto it = objects().byId.find(v.widget);
    ASSERT_NE(it, objects().byId.end()) << v.widget;
    auto adj = objects().byId.at(property(it->second, "adjustment").value_or(""));
    double lower = markweft::parseFloat(property(adj, "lower").value_or("0")).value_or(0);
    double upper = markweft::parseFloat(property(adj, "upper").value_or("0")).value_or(0);
    double value = *markweft::parseFloat(v.text);
    EXPECT_LE(lower, value) << v.widget;
    EXPECT_GE(upper, value) << v.widget;
    EXPECT_GT(lower, -1000) << v.widget;
    EXPECT_LT(upper, 1000) << v.widget;
  }
}

// The pages-per-side list offers no imposition and each layout finishing
// builds, and nothing else.
TEST(WindowChoices, PagesPerSideAreTheLayoutsThereAre) {
  std::vector<std::string> offered;
  for (const auto& item : objects().byId.at("fcb_pagesPerSpread")->iter("item"))
    offered.push_back(item->get("id").value_or(""));
  std::vector<std::string> built = {"1"};
  for (int n : PagesPerSide) built.push_back(std::to_string(n));
  EXPECT_EQ(offered, built);
}

}  // namespace
}  // namespace vellumix
