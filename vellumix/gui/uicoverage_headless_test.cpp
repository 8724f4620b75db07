// Keeps the assembled UI definition, its id manifest and the window's handler
// table in step.  Needs no display: the file is read as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/job/texpert.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/windowlogic/fileimport.h"
#include "vellumix/windowlogic/uidef.h"

namespace vellumix {
namespace {

struct ManifestRow {
  std::string id, cls;
  bool landed = false;
  bool built = false;  // built in code, never in the UI definition
};

std::vector<ManifestRow> readManifest() {
  std::ifstream in(testsupport::sourceDir() / "vellumix/gui/ui/ids.manifest");
  std::vector<ManifestRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    ManifestRow r;
    std::string state;
    words >> r.id >> r.cls >> state;
    EXPECT_TRUE(state == "landed" || state == "to-come" || state == "built") << line;
    r.landed = state == "landed" || state == "built";
    r.built = state == "built";
    rows.push_back(r);
  }
  return rows;
}

// The assembled file, read as the window reads it, without translations.
const UiDefinition& assembled() {
  static const UiDefinition def = [] {
    auto path = uiDefinitionFile();
    UiRewriteOptions opts;
    return rewriteUiDefinition(markweft::readFileBytes(path.string()), opts, path.string());
  }();
  return def;
}

TEST(UiCoverage, EveryIdIsDefinedOnce) {
  std::map<std::string, int> count;
  for (const auto& o : assembled().objects)
    if (!o.id.empty()) ++count[o.id];
  for (const auto& [id, n] : count) EXPECT_EQ(n, 1) << id << " is defined " << n << " times";
}

TEST(UiCoverage, LandedManifestIdsExistWithTheirClass) {
  std::map<std::string, std::string> classes;
  for (const auto& o : assembled().objects) classes[o.id] = o.cls;
  auto rows = readManifest();
  ASSERT_GT(rows.size(), 900u);
  std::size_t remaining = 0;
  std::vector<std::string> arrived;
  for (const auto& r : rows) {
    auto it = classes.find(r.id);
    if (r.built) {
      // The expert options page is built from the option table.
      const auto& opts = texpertOptions();
      EXPECT_TRUE(std::any_of(opts.begin(), opts.end(), [&](const O& o) { return o.widgetId() == r.id; })) << r.id;
      EXPECT_EQ(it, classes.end()) << r.id << " is built in code; the UI definition must not hold it too";
      continue;
    }
    if (!r.landed) {
      ++remaining;
      if (it != classes.end()) arrived.push_back(r.id);
      continue;
    }
    if (it == classes.end()) {
      ADD_FAILURE() << r.id << " is marked landed but the UI definition lacks it";
      continue;
    }
    EXPECT_EQ(it->second, r.cls) << r.id;
  }
  EXPECT_TRUE(arrived.empty()) << "now in the UI definition, mark them landed: " << testing::PrintToString(arrived);
  std::cout << "UI coverage: " << rows.size() - remaining << " of " << rows.size() << " manifest ids landed, "
            << remaining << " remain for later parts of the window\n";
}

TEST(UiCoverage, EveryKeyMapWidgetIsLandedInTheManifest) {
  std::set<std::string> landed;
  for (const auto& r : readManifest())
    if (r.landed) landed.insert(r.id);
  for (const auto& e : ModelMap::table()) {
    if (!e.widget) continue;
    std::string wid(*e.widget);
    // A radio group's own id ("r_book") names no widget: its members do.
    bool groupId = wid.starts_with("r_") && !radioMember(wid);
    if (wid.starts_with("_") || wid.starts_with("+") || wid.ends_with("_") || groupId) continue;
    EXPECT_TRUE(landed.contains(wid)) << wid << " (" << e.texname << ")";
  }
}

// The label that shows a path setting's file name is a widget of the window.
TEST(UiCoverage, EveryPathSettingLabelIsLandedInTheManifest) {
  std::set<std::string> landed;
  for (const auto& r : readManifest())
    if (r.landed) landed.insert(r.id);
  for (const auto& a : ViewModel::_attributes)
    if (a.label) {
      EXPECT_TRUE(landed.contains(std::string(*a.label))) << *a.label << " (" << a.key << ")";
    }
}

// Each PDF picker's button opens that picker, so the tooltip it is given
// after a choice lands on the button the user clicked.
TEST(UiCoverage, EveryPdfPickersButtonCallsItsHandler) {
  for (const auto& p : pdfPickers()) {
    bool found = false;
    for (const auto& s : assembled().signals)
      found = found || (s.object == p.button && s.name == "clicked" && s.handler == p.handler);
    EXPECT_TRUE(found) << p.button << " " << p.handler;
  }
}

// The expert options page names its sections, labels and controls when it
// is built; the UI definition must leave those ids free.
TEST(UiCoverage, ExpertOptionIdsAreLeftFree) {
  std::set<std::string> present;
  for (const auto& o : assembled().objects) present.insert(o.id);
  for (const auto& o : texpertOptions()) {
    EXPECT_FALSE(present.contains(o.widgetId())) << o.widgetId();
    EXPECT_FALSE(present.contains("l_" + o.ident)) << o.ident;
    EXPECT_FALSE(present.contains("ex_texpert" + o.group)) << o.group;
    EXPECT_FALSE(present.contains("gr_texpert" + o.group)) << o.group;
  }
}

TEST(UiCoverage, ClassesFollowThePrefixes) {
  const std::map<std::string, std::set<std::string>> byPrefix = {
      {"c", {"GtkCheckButton", "GtkToggleButton"}},
      {"r", {"GtkRadioButton"}},
      {"s", {"GtkSpinButton"}},
      {"t", {"GtkEntry", "GtkSearchEntry"}},
      {"txbf", {"GtkTextBuffer", "GtkSourceBuffer"}},
      {"textv", {"GtkTextView", "GtkSourceView"}},
      {"ecb", {"GtkComboBoxText", "GtkComboBox"}},
      {"fcb", {"GtkComboBoxText", "GtkComboBox"}},
      {"bl", {"GtkButton"}},
      {"lb", {"GtkLabel"}},
      {"l", {"GtkLabel"}},
      {"col", {"GtkColorButton", "GtkTreeViewColumn"}},
      {"nbk", {"GtkNotebook"}},
      {"ls", {"GtkListStore"}},
      {"adj", {"GtkAdjustment"}},
  };
  for (const auto& o : assembled().objects) {
    auto it = byPrefix.find(std::string(idPrefix(o.id)));
    if (it == byPrefix.end()) continue;
    EXPECT_TRUE(it->second.contains(o.cls)) << o.id << " is a " << o.cls;
  }
}

TEST(UiCoverage, EveryHandlerIsInTheTable) {
  const auto& table = GtkViewModel::handlerTable();
  for (const auto& s : assembled().signals) {
    auto route = routeHandler(s.handler);
    // Plug-in handlers are checked when a plug-in is registered; none is shipped.
    EXPECT_EQ(route.kind, HandlerRoute::Kind::View) << s.handler;
    EXPECT_TRUE(table.contains(route.method)) << missingHandlerMessage(s.handler, s.name) << " (on " << s.object << ")";
  }
}

TEST(UiCoverage, EverySettingWidgetHasADisplayName) {
  const auto& names = assembled().widgetnames;
  std::set<std::string> present;
  for (const auto& o : assembled().objects) present.insert(o.id);
  for (const auto& e : ModelMap::table()) {
    if (!e.widget) continue;
    std::string wid(*e.widget);
    if (!present.contains(wid) || wid.starts_with("l_") || wid.starts_with("txbf_")) continue;
    auto it = names.find(wid);
    EXPECT_TRUE(it != names.end() && !it->second.empty()) << wid << " has no display name";
  }
}

// The texts one object of the UI definition shows a person: its label, its
// name (the name assistive tools and the settings search give it) and its
// tooltip, read from the file's text up to the next object.
struct ShownTexts {
  std::string id, label, name, tooltip;
};

std::string xmlUnescaped(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (auto [from, to] : entities)
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  return s;
}

std::vector<ShownTexts> shownTexts() {
  const std::string xml = markweft::readFileBytes(uiDefinitionFile().string());
  auto between = [](std::string_view part, std::string_view open, char close) {
    auto at = part.find(open);
    if (at == std::string_view::npos) return std::string();
    at += open.size();
    return std::string(part.substr(at, part.find(close, at) - at));
  };
  std::vector<ShownTexts> out;
  for (auto at = xml.find("<object "); at != std::string::npos;) {
    const auto next = xml.find("<object ", at + 1);
    const std::string_view part(xml.data() + at, (next == std::string::npos ? xml.size() : next) - at);
    ShownTexts t;
    t.id = between(part.substr(0, part.find('>')), "id=\"", '"');
    for (auto [field, prop] : {std::pair{&t.label, "label"}, {&t.name, "name"}, {&t.tooltip, "tooltip-text"}})
      *field = xmlUnescaped(between(part, "<property name=\"" + std::string(prop) + "\" translatable=\"yes\">", '<'));
    out.push_back(std::move(t));
    at = next;
  }
  return out;
}

// Letters and digits in lower case: "Font size (pt)" gives "fontsizept".
std::string letters(std::string_view s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
  return out;
}

// Every control is named in words and its tooltip says what it does: no
// tooltip names the file's key instead or merely repeats the control's
// label, and no label is a settings file option run together.
TEST(UiCoverage, LabelsAreWordsAndTooltipsSayWhatAControlDoes) {
  const auto texts = shownTexts();
  ASSERT_GT(texts.size(), 1000u);
  std::map<std::string, std::set<std::string>> options;  // widget id: its file options
  for (const auto& e : ModelMap::table())
    if (e.widget && e.saved()) {
      std::string o = letters(e.option());
      options[std::string(*e.widget)].insert(o);
      if (o.starts_with("if")) options[std::string(*e.widget)].insert(o.substr(2));
    }
  for (const auto& t : texts) {
    SCOPED_TRACE(t.id);
    if (!t.tooltip.empty()) {
      EXPECT_EQ(t.tooltip.find("Kept in the layout as"), std::string::npos) << t.tooltip;
      EXPECT_FALSE(t.tooltip.starts_with("TeX only")) << t.tooltip;
      EXPECT_NE(letters(t.tooltip), letters(t.label)) << t.tooltip;
      EXPECT_NE(letters(t.tooltip), letters(t.name)) << t.tooltip;
    }
    // A long single word that is the option's name is the option run
    // together ("Figexclwebapp"), not a word.
    auto it = options.find(t.id);
    for (const std::string* shown : {&t.label, &t.name}) {
      if (it != options.end() && shown->find(' ') == std::string::npos && letters(*shown).size() >= 13) {
        EXPECT_FALSE(it->second.contains(letters(*shown))) << *shown;
      }
    }
  }
}

// A tooltip says what a control does for the user in the words the window
// uses, never by a settings file option's name ("xrpos", "pagesize"): a
// word of a tooltip that is an option's name is a word some label or name
// of the window shows too (a few plain words excepted).
TEST(UiCoverage, TooltipsSpeakNoSettingsFileOption) {
  const auto texts = shownTexts();
  std::set<std::string> options;
  for (const auto& e : ModelMap::table())
    if (e.widget) options.insert(markweft::lower(std::string(e.option())));
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text + " ") {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
        w += c;
      } else if (!w.empty()) {
        out.push_back(w);
        w.clear();
      }
    }
    return out;
  };
  std::set<std::string> shown = {"fraction"};
  for (const auto& t : texts)
    for (const std::string* s : {&t.label, &t.name})
      for (const auto& w : words(*s)) shown.insert(markweft::lower(w));
  std::vector<std::string> found;
  for (const auto& t : texts)
    for (const auto& w : words(t.tooltip))
      if (w == markweft::lower(w) && options.contains(w) && !shown.contains(w)) found.push_back(t.id + ": " + w);
  EXPECT_EQ(found, std::vector<std::string>{});
}

// The words of an id after its kind prefix, in lower case, split where its
// camel case or an underscore starts a new one: "r_CVsep_colon" gives "c",
// "vsep", "colon".
std::vector<std::string> idWords(std::string_view id) {
  std::vector<std::string> words;
  const auto start = id.find('_');
  if (start == std::string_view::npos) return words;
  const std::string_view rest = id.substr(start + 1);
  auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
  auto lower = [](char c) { return std::islower(static_cast<unsigned char>(c)) != 0; };
  std::string word;
  auto endWord = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '_') {
      endWord();
      continue;
    }
    // "Suppress" in "periphSuppress", "Vsep" in "CVsep".
    if (upper(c) && !word.empty() && (!upper(rest[i - 1]) || (i + 1 < rest.size() && lower(rest[i + 1])))) endWord();
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  endWord();
  return words;
}

TEST(UiCoverage, IdWords) {
  EXPECT_EQ(idWords("c_periphSuppressPage"), (std::vector<std::string>{"periph", "suppress", "page"}));
  EXPECT_EQ(idWords("r_CVsep_colon"), (std::vector<std::string>{"c", "vsep", "colon"}));
  EXPECT_EQ(idWords("r_pictureRes_High"), (std::vector<std::string>{"picture", "res", "high"}));
}

// A control named by its id in words, where the id abbreviates ("Periph
// suppress page", "Only diffs", "C vsep: Colon", "Missing chars"), shows
// the user a raw name: its label and its name say it in words instead.
TEST(UiCoverage, NoControlIsNamedByItsIdsShortForms) {
  static const std::set<std::string> shortForms = {"periph", "diffs", "refs", "res", "vsep", "chars", "para",
                                                   "max",    "min",   "intro", "mods", "pic", "fig",  "sty",
                                                   "fn",     "xr",    "frt",  "hdr",  "ftr", "num",  "adj"};
  int looked = 0;
  for (const auto& t : shownTexts()) {
    const std::vector<std::string> words = idWords(t.id);
    if (words.empty()) continue;
    const bool shortened = std::any_of(words.begin(), words.end(),
                                       [](const std::string& w) { return w.size() == 1 || shortForms.contains(w); });
    if (!shortened) continue;
    ++looked;
    std::string joined;
    for (const auto& w : words) joined += w;
    for (const std::string* shown : {&t.label, &t.name})
      EXPECT_NE(letters(*shown), joined) << t.id << ": " << *shown;
  }
  EXPECT_GT(looked, 20);
}

}  // namespace
}  // namespace vellumix
