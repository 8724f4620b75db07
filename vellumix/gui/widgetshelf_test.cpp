// Values kept for widgets of dialogs not built yet: every widget the shelf
// keeps from the window's own definition reads as the built widget does,
// writes give what the widget gives and reach it when it is built, and the
// window reads and writes such a setting without building its dialog or
// its page.
#include "vellumix/gui/widgetshelf.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <sstream>

#include "markweft/utils.h"
#include "vellumix/gui/gtkuiport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/windowlogic/uidef.h"

namespace vellumix {
namespace {

// Naming nbk_Main has the rewritten definition report the contents of that notebook's pages in
// `detached`, the list that pageContent searches; without it the tests could not tell a page's
// widgets from those of the main window.
UiRewriteOptions pagesApart() {
  UiRewriteOptions o;
  o.detachPagesOf = "nbk_Main";
  return o;
}

// A definition read into a builder that holds its top-level objects that
// are no dialogs and no page contents, as the window builds them at start.
struct Definition {
  explicit Definition(std::string_view xml) : def(rewriteUiDefinition(xml, pagesApart())) {
    // GtkBuilder finds a class by its name in the definition, so the GtkSourceView types have to
    // be registered before the definition is read; nothing else here has touched them yet.
    g_type_ensure(GTK_SOURCE_TYPE_VIEW);
    g_type_ensure(GTK_SOURCE_TYPE_BUFFER);
    builder = gtk_builder_new();
    std::vector<const char*> ids;
    // Adjustments and list stores that stand alone pass this filter, so they exist before any
    // dialog does. In kDialog that gives adj_n, adj_m, adj_twin and ls_kinds, while dlg_x is left
    // out by its class name.
    for (const auto& o : def.objects)
      if (o.id == o.toplevel && !o.cls.ends_with("Dialog") && o.id != "vellumix" && o.id != "mainapp_win" &&
          o.id != "menu_main" && o.id != "dlg_preview" && !pageContent(o.id))
        ids.push_back(o.id.c_str());
    // GTK reads the ids up to a null pointer, so this has to be the last one pushed. The pointers
    // before it refer to strings inside `def`, which must not change while they are in use.
    ids.push_back(nullptr);
    EXPECT_TRUE(gtk_builder_add_objects_from_string(builder, def.xml.c_str(), def.xml.size(),
                                                    const_cast<gchar**>(ids.data()), nullptr));
  }
  ~Definition() { g_object_unref(builder); }
  // Each entry of `detached` has the id of a page's content as its first half; only that half is
  // compared.
  bool pageContent(std::string_view id) const {
    return std::any_of(def.detached.begin(), def.detached.end(), [&](const auto& d) { return d.first == id; });
  }
  // The view is copied to a string because GTK needs a terminated one. The pointer is borrowed
  // from the builder, and it is null while the object is not built, which the tests use to see
  // whether a dialog exists.
  GObject* built(std::string_view id) const { return gtk_builder_get_object(builder, std::string(id).c_str()); }
  // The function holds a pointer to this Definition, so it must not be used after the Definition
  // is gone. It asks the builder at each call and so also finds what is built later.
  WidgetShelf::BuiltLookup lookup() const {
    return [this](std::string_view id) { return built(id); };
  }
  // Builds the dialog `top`; its widget `id`.
  GObject* build(const std::string& top, const std::string& id) {
    const char* ids[] = {top.c_str(), nullptr};
    // A dialog already in the builder is not added again, so build can be called for widget after
    // widget of the same dialog. The adjustments and stores the dialog names are found because the
    // constructor put them in this same builder.
    if (!built(top)) {
      EXPECT_TRUE(gtk_builder_add_objects_from_string(builder, def.xml.c_str(), def.xml.size(),
                                                      const_cast<gchar**>(ids), nullptr));
    }
    return built(id);
  }
  // The definition stays for the whole life of the struct, since build reads its text again for
  // each dialog.
  UiDefinition def;
  GtkBuilder* builder = nullptr;
};

// The shelf is read first and the dialog built after it, object by object. Nothing is handed over,
// so the shelf goes on answering from the definition even when an earlier object has already had
// the dialog built.
TEST(KeptValues, EveryKeptWidgetOfTheWindowReadsAsItsBuiltWidget) {
  Definition ui(markweft::readFileBytes(uiDefinitionFile().string()));
  WidgetShelf shelf;
  auto inDialog = [&](const UiObject& o) {
    return (o.toplevel.starts_with("dlg_") && o.toplevel != "dlg_preview") || ui.pageContent(o.toplevel);
  };
  // No `watch` is given, so widgets with handlers count as Other. That makes no difference here,
  // as the test only reads.
  shelf.fill(ui.def.objects, inDialog, ui.lookup());
  int kept = 0, looks = 0;
  for (const auto& o : ui.def.objects) {
    if (!inDialog(o) || o.id.empty()) continue;
    const auto sensitive = shelf.sensitive(o.id), visible = shelf.visible(o.id);
    const auto rows = shelf.rows(o.id);
    const bool holds = shelf.holds(o.id);
    // The text "(none)" is given as the default on both sides, so a widget that gives no value
    // must give none in the shelf as well, and cannot be mistaken for one with an empty text.
    const SettingValue before = shelf.get(o.id, "(none)");
    ASSERT_TRUE(ui.build(o.toplevel, o.id)) << o.id;
    // This port is given no shelf, so its answers come from the built widgets and are a fair
    // measure for the shelf's.
    GtkUiPort built([&](std::string_view id) { return ui.built(id); });
    if (sensitive) {
      ++looks;
      EXPECT_EQ(*sensitive, built.isSensitive(o.id)) << o.id;
      EXPECT_EQ(*visible, built.isVisible(o.id)) << o.id;
    }
    if (rows) {
      EXPECT_EQ(*rows, built.rows(o.id)) << o.id;
    }
    // Looks and rows are compared above for widgets without a kept value too; only the value needs
    // a slot.
    if (!holds) continue;
    ++kept;
    EXPECT_EQ(before, built.get(o.id, "(none)")) << o.id << ": " << settingText(before);
  }
  // These lower bounds keep the test from passing on an empty loop, for instance when the ids in
  // the definition no longer start with "dlg_".
  EXPECT_GT(kept, 10);
  EXPECT_GT(looks, 100);
}

// Small dialog in which the widgets stand for the different cases the shelf has to tell apart. Of
// the r_pick group r_pick_b starts on, as the definition turns it on; of the r_loud group it is
// r_loud_a, the first member. fcb_kind starts with no row chosen, ecb_list with its second, "two".
// A widget added here should also go into the id lists of the tests below.
constexpr std::string_view kDialog = R"(<interface>
  <object class="GtkAdjustment" id="adj_n"><property name="lower">0</property><property name="upper">50</property>
    <property name="value">4</property><property name="step-increment">1</property></object>
  <object class="GtkListStore" id="ls_kinds"><columns><column type="gchararray"/><column type="gchararray"/></columns>
    <data><row><col id="0">a</col><col id="1">Ay</col></row><row><col id="0">b</col><col id="1">Bee</col></row></data>
  </object>
  <object class="GtkAdjustment" id="adj_m"><property name="upper">9</property></object>
  <object class="GtkAdjustment" id="adj_twin"><property name="upper">9</property></object>
  <object class="GtkDialog" id="dlg_x"><child internal-child="vbox"><object class="GtkBox"><child>
    <object class="GtkBox">
      <child><object class="GtkCheckButton" id="c_on"><property name="active">yes</property></object></child>
      <child><object class="GtkEntry" id="t_text"><property name="text">start</property></object></child>
      <child><object class="GtkColorButton" id="col_ink"><property name="rgba">#ff0000</property></object></child>
      <child><object class="GtkColorButton" id="col_glass"><property name="use-alpha">True</property></object></child>
      <child><object class="GtkButton" id="btn_file"><property name="tooltip-text">/a/b.pdf</property></object></child>
      <child><object class="GtkSpinButton" id="s_n"><property name="adjustment">adj_n</property></object></child>
      <child><object class="GtkEntry" id="t_watched"><signal name="changed" handler="onX"/></object></child>
      <child><object class="GtkEntry" id="t_short"><property name="max-length">3</property></object></child>
      <child><object class="GtkSpinButton" id="s_own"><property name="adjustment">adj_m</property>
        <property name="value">2</property></object></child>
      <child><object class="GtkComboBoxText" id="fcb_side"><property name="active-id">out</property>
        <items><item id="in">Inside</item><item id="out">Outside</item><item>Nowhere</item></items></object></child>
      <child><object class="GtkComboBox" id="fcb_kind"><property name="model">ls_kinds</property>
        <property name="id-column">0</property></object></child>
      <child><object class="GtkComboBoxText" id="ecb_list"><property name="active">1</property>
        <items><item>one</item><item>two</item></items></object></child>
      <child><object class="GtkComboBoxText" id="ecb_typed"><property name="has-entry">True</property>
        <items><item>alpha</item><item id="b">beta</item></items>
        <child internal-child="entry"><object class="GtkEntry"/></child></object></child>
      <child><object class="GtkRadioButton" id="r_pick_a"/></child>
      <child><object class="GtkRadioButton" id="r_pick_b"><property name="group">r_pick_a</property>
        <property name="active">True</property></object></child>
      <child><object class="GtkRadioButton" id="r_pick_c"><property name="group">r_pick_a</property></object></child>
      <child><object class="GtkRadioButton" id="r_loud_a"/></child>
      <child><object class="GtkRadioButton" id="r_loud_b"><property name="group">r_loud_a</property>
        <signal name="toggled" handler="onX"/></object></child>
      <child><object class="GtkComboBoxText" id="ecb_picked"><property name="has-entry">True</property>
        <property name="active">0</property><items><item id="x">Ex</item><item>Why</item></items></object></child>
      <child><object class="GtkComboBoxText" id="fcb_typed"><property name="has-entry">True</property>
        <items><item id="p">Pee</item></items>
        <child internal-child="entry"><object class="GtkEntry"><property name="text">own</property></object></child>
      </object></child>
      <child><object class="GtkLabel" id="l_note"><property name="label">Note</property></object></child>
      <child><object class="GtkLabel" id="l_marked"><property name="label">&lt;b&gt;B&lt;/b&gt;</property>
        <property name="use-markup">True</property></object></child>
      <child><object class="GtkSpinButton" id="s_twin1"><property name="adjustment">adj_twin</property></object></child>
      <child><object class="GtkSpinButton" id="s_twin2"><property name="adjustment">adj_twin</property></object></child>
    </object></child></object></child></object>
</interface>)";

// Wants each object, adjustments and the dialog included, so what ends up kept depends on the
// shelf's own rules alone.
bool everything(const UiObject&) { return true; }

TEST(KeptValues, KeepsOnlyWidgetsWhoseValueItReads) {
  Definition ui(kDialog);
  WidgetShelf shelf;
  // The lookup must already find adj_n and ls_kinds at this point: s_n and fcb_kind can wait only
  // because their adjustment and store exist from the start.
  shelf.fill(ui.def.objects, everything, ui.lookup());
  // (A widget a handler listens to is kept while its value stays.)
  for (const char* id : {"c_on", "t_text", "col_ink", "col_glass", "btn_file", "s_n", "r_pick_a", "r_pick_b", "r_pick_c",
                         "fcb_side", "fcb_kind", "ecb_list", "t_watched", "r_loud_a", "r_loud_b", "ecb_typed", "ecb_picked", "fcb_typed",
                         "l_note"})
    EXPECT_TRUE(shelf.holds(id)) << id;
  // The widget cuts the text, the field sets its own value, two fields
  // share a value, a label shows markup.
  for (const char* id : {"t_short", "s_own", "s_twin1", "s_twin2", "l_marked", "dlg_x"})
    EXPECT_FALSE(shelf.holds(id)) << id;
}

TEST(KeptValues, AWidgetAHandlerWatchesTakesItsOwnValueButNoChange) {
  Definition ui(kDialog);
  WidgetShelf shelf;
  // c_on, s_n and fcb_kind have no handler in the definition. They are marked Other by hand, so
  // that refusing is tried on a check box, a number and a choice list as well as on an entry and
  // radio buttons.
  auto named = [](const UiObject& o) {
    using Watch = WidgetShelf::Watch;
    return o.hasSignals || o.id == "c_on" || o.id == "s_n" || o.id == "fcb_kind" ? Watch::Other : Watch::Unwatched;
  };
  shelf.fill(ui.def.objects, everything, ui.lookup(), named);
  struct Case {
    const char* id;
    SettingValue value;
    bool taken;
  };
  // Values are compared by what the widget would show, not by how they are written: s_n starts at
  // 4, so 4 and "4.0" are taken and 5 is refused. An empty text leaves fcb_kind without a chosen
  // row, as it starts, so it is taken; "a" would choose one. Turning r_loud_b on would change it,
  // while turning it off leaves it as it is.
  const Case cases[] = {
      {"t_watched", std::string(), true},  {"t_watched", std::string("x"), false},
      {"r_loud_a", true, true}, {"r_loud_b", false, true}, {"r_loud_b", true, false}, {"r_loud_a", false, false},
      {"c_on", true, true},  {"c_on", false, false},
      {"s_n", 4, true},                    {"s_n", std::string("4.0"), true}, {"s_n", 5, false},
      {"fcb_kind", std::string(), true},   {"fcb_kind", std::string("a"), false},
  };
  // One shelf serves all the cases. That works because a write is either refused or changes
  // nothing, which the last check confirms each time.
  for (const auto& c : cases) {
    const SettingValue before = shelf.get(c.id, "(none)");
    EXPECT_EQ(shelf.set(c.id, c.value), c.taken) << c.id << " = " << settingText(c.value);
    EXPECT_EQ(shelf.get(c.id, "(none)"), before) << c.id;
  }
}

// No expected values are written down: each case runs once through the shelf and once on widgets
// built beforehand, and the two must agree. A new case therefore needs only its id, value and
// column.
TEST(KeptValues, TakesAndGivesValuesAsTheBuiltWidgetDoes) {
  struct Case {
    std::string id;
    SettingValue value;
    int sub = -1;
  };
  // Includes values a widget alters or cannot match: adj_n runs from 0 to 50, so 80 and "-3" lie
  // outside it, and "up" is no item of fcb_side. Turning off r_pick_b, the button that is on, is a
  // write the shelf cannot take, so that case needs the dialog built in the middle of the write.
  const Case cases[] = {
      {"c_on", false},       {"c_on", std::string("TRUE")}, {"c_on", std::string("yes")}, {"c_on", SettingValue()},
      {"t_text", std::string("Gen 1:1 ü")}, {"t_text", SettingValue()}, {"t_text", 12.5},
      {"col_ink", std::string("rgb(0,128,255)")}, {"col_ink", std::string("rgba(0,255,0,0.5)")},
      {"col_ink", std::string("blue")}, {"col_glass", std::string("rgba(10,20,30,0.25)")}, {"btn_file", std::string("/c/d.png")}, {"btn_file", std::string()},
      {"fcb_side", std::string("in")}, {"fcb_side", std::string("up")}, {"fcb_side", std::string("Nowhere"), 0},
      {"fcb_side", std::string("out"), 1}, {"fcb_kind", std::string("b")}, {"fcb_kind", std::string("Ay"), 1},
      {"fcb_kind", std::string("c")}, {"ecb_list", std::string("one")}, {"ecb_list", std::string("three")},
      {"ecb_typed", std::string("beta")}, {"ecb_typed", std::string("gamma")}, {"ecb_typed", SettingValue()},
      {"ecb_typed", std::string("b"), 1},
      {"r_pick_a", true}, {"r_pick_c", std::string("true")}, {"r_pick_a", false}, {"r_pick_b", false},
      {"s_n", std::string("2.5")}, {"s_n", 80}, {"s_n", std::string("-3")}, {"s_n", std::string()}, {"s_n", 7},
      {"ecb_picked", std::string("Why")}, {"ecb_picked", std::string("typed")}, {"ecb_picked", std::string("Ex"), 0},
      {"ecb_picked", std::string("x"), 1}, {"fcb_typed", std::string("p")}, {"fcb_typed", std::string("q")},
      {"fcb_typed", std::string("Pee"), 0}, {"fcb_typed", std::string("free"), 0}, {"l_note", std::string("Other")},
      {"l_note", SettingValue()},
  };
  for (const auto& c : cases) {
    // Kept, then handed to the widgets built afterwards (as the window
    // builds a dialog when a widget of it is looked up) ...
    Definition kept(kDialog);
    // The shelf and the definition are declared before the port, whose lookup refers to both and
    // so must not outlive them.
    WidgetShelf shelf;
    shelf.fill(kept.def.objects, everything, kept.lookup());
    GtkUiPort late([&](std::string_view id) {
      // The first lookup builds the dialog and at once hands over the kept values, so the caller
      // never sees a widget with only its starting value. handOver is given objects straight from
      // the builder, which keeps the lookup from calling itself.
      if (!kept.built("dlg_x")) {
        kept.build("dlg_x", "dlg_x");
        for (const auto& o : kept.def.objects)
          if (shelf.holds(o.id)) shelf.handOver(o.id, kept.built(o.id));
      }
      return kept.built(id);
    }, &shelf);
    late.set(c.id, c.value, false, c.sub);
    // Read before the dialog is built below, so a write the shelf took is also answered by the
    // shelf.
    const SettingValue read = late.get(c.id, "(none)", c.sub);
    // Does nothing when the lookup has already built the dialog; the loop after it then finds no
    // slots left, since handing over forgets them.
    kept.build("dlg_x", "dlg_x");
    for (const auto& o : kept.def.objects)
      if (shelf.holds(o.id)) shelf.handOver(o.id, kept.built(o.id));
    // ... against widgets built first.
    Definition direct(kDialog);
    direct.build("dlg_x", "dlg_x");
    GtkUiPort first([&](std::string_view id) { return direct.built(id); });
    first.set(c.id, c.value, false, c.sub);
    const std::string what = c.id + "[" + std::to_string(c.sub) + "] = " + settingText(c.value);
    EXPECT_EQ(read, first.get(c.id, "(none)", c.sub)) << what;
    // The other widgets are compared as well, to catch a write that reaches too far or not far
    // enough: turning on r_pick_c must also turn off r_pick_b. The columns -1, 0 and 1 are read
    // whichever one was written.
    for (const char* id : {"c_on", "t_text", "col_ink", "col_glass", "btn_file", "s_n", "r_pick_a", "r_pick_b", "r_pick_c",
                           "fcb_side", "fcb_kind", "ecb_list", "ecb_typed", "ecb_picked", "fcb_typed", "l_note"})
      for (int sub : {-1, 0, 1})
        EXPECT_EQ(late.get(id, "(none)", sub), first.get(id, "(none)", sub)) << id << "[" << sub << "] after " << what;
  }
}

// Rows, sensitivity, visibility and style classes given to widgets not
// built yet reach them when they are built, as given to built widgets.
TEST(KeptValues, RowsAndLooksReachTheWidgetAsGivenToTheBuiltWidget) {
  // The ids and texts differ from the items in the definition, so rows left over from there would
  // show up in the comparison.
  const std::vector<ComboRow> rows = {{"x", "Ex"}, {"y", "Why"}};
  // Both runs go through this one function, as the order of calls matters. New rows leave no row
  // chosen, so the value is set after them; for ecb_typed it is the other way round, to show that
  // the text survives. The class put on t_watched and taken off again must end up absent, as the
  // last write counts.
  auto give = [&](UiPort& ui) {
    ui.setRows("ecb_list", rows);
    ui.set("ecb_list", std::string("Why"));
    ui.setRows("fcb_kind", rows);
    ui.set("fcb_kind", std::string("y"));
    ui.set("ecb_typed", std::string("beta"));
    ui.setRows("ecb_typed", rows);  // the entry keeps "beta"
    ui.setSensitive("t_text", false);
    ui.setVisible("c_on", false);
    // t_short has no kept value, because its text is limited in length, so this tries a widget for
    // which only a look is stored.
    ui.setVisible("t_short", true);
    ui.addClass("t_watched", "changed");
    ui.removeClass("t_watched", "changed");
    ui.addClass("c_on", "changed");
  };
  Definition kept(kDialog);
  WidgetShelf shelf;
  shelf.fill(kept.def.objects, everything, kept.lookup());
  // Unlike the lookup in the test before, this one never builds anything, so the writes and reads
  // up to the build have to be served by the shelf.
  GtkUiPort late([&](std::string_view id) { return kept.built(id); }, &shelf);
  give(late);
  EXPECT_FALSE(kept.built("dlg_x"));
  EXPECT_EQ(late.rows("ecb_list"), rows);
  EXPECT_FALSE(late.isSensitive("t_text"));
  EXPECT_TRUE(late.isVisible("t_short"));
  EXPECT_TRUE(late.hasClass("c_on", "changed"));
  EXPECT_FALSE(late.hasClass("t_watched", "changed"));
  kept.build("dlg_x", "dlg_x");
  // Goes through all named objects and not only those the shelf holds: t_short has a look but no
  // slot, and would be missed by a test with `holds`.
  for (const auto& o : kept.def.objects)
    if (!o.id.empty()) shelf.handOver(o.id, kept.built(o.id));
  Definition direct(kDialog);
  direct.build("dlg_x", "dlg_x");
  GtkUiPort first([&](std::string_view id) { return direct.built(id); });
  give(first);
  // A port without the shelf, so that what is compared was really given to the widgets and is not
  // still being answered from the shelf.
  GtkUiPort after([&](std::string_view id) { return kept.built(id); });
  for (const char* id : {"ecb_list", "fcb_kind", "ecb_typed", "t_text", "c_on", "t_short", "t_watched"}) {
    EXPECT_EQ(after.rows(id), first.rows(id)) << id;
    EXPECT_EQ(after.get(id, "(none)"), first.get(id, "(none)")) << id;
    EXPECT_EQ(after.isSensitive(id), first.isSensitive(id)) << id;
    EXPECT_EQ(after.isVisible(id), first.isVisible(id)) << id;
    EXPECT_EQ(after.hasClass(id, "changed"), first.hasClass(id, "changed")) << id;
  }
}

// A widget whose handlers only read values is kept; a write that changes
// its value is reported, once, as its change signal would be.
TEST(KeptValues, ReportsChangesOfWidgetsWhoseHandlersReadValues) {
  Definition ui(kDialog);
  WidgetShelf shelf;
  std::vector<std::string> reported;
  // r_loud_a has no handler of its own but is marked along with r_loud_b, so that both halves of a
  // switch within the group can be seen in the reports.
  auto watch = [](const UiObject& o) {
    using Watch = WidgetShelf::Watch;
    if (o.id == "t_watched" || o.id == "col_ink" || o.id == "fcb_kind" || o.id == "ecb_list" ||
        o.id.starts_with("r_loud_"))
      return Watch::Reported;
    return o.hasSignals ? Watch::Other : Watch::Unwatched;
  };
  shelf.fill(ui.def.objects, everything, ui.lookup(), watch,
             [&](std::string_view id) { reported.emplace_back(id); });
  for (const char* id : {"t_watched", "col_ink", "fcb_kind"}) EXPECT_TRUE(shelf.holds(id)) << id;
  EXPECT_TRUE(shelf.holds("r_loud_a"));
  // t_watched starts empty, so the first "a" is a change and the second is not.
  shelf.set("t_watched", std::string("a"));
  shelf.set("t_watched", std::string("a"));  // no change
  shelf.set("t_text", std::string("b"));      // not watched
  shelf.set("col_ink", std::string("blue"));  // a colour button emits nothing when set
  shelf.set("fcb_kind", std::string("b"));
  // The row "b" chosen just before is not among the new rows, so the value changes and fcb_kind is
  // reported a second time.
  shelf.setRows("fcb_kind", {{"c", "Cee"}});  // the chosen row goes
  shelf.setRows("ecb_list", {});              // the chosen row goes
  shelf.set("r_loud_b", true);                // the one going off, then the one coming on
  shelf.set("r_loud_b", true);
  // The whole list is compared, so order and number count: nine calls give six reports. t_text is
  // missing because nothing watches it, col_ink although it is marked Reported.
  EXPECT_EQ(reported,
            (std::vector<std::string>{"t_watched", "fcb_kind", "fcb_kind", "ecb_list", "r_loud_a", "r_loud_b"}));
}

TEST(KeptValues, RefusesWhatTheWidgetRefusesAndKeepsTheValue) {
  Definition ui(kDialog);
  WidgetShelf shelf;
  shelf.fill(ui.def.objects, everything, ui.lookup());
  const std::pair<const char*, const char*> cases[] = {{"s_n", "ten"}, {"col_ink", "no colour"}};
  for (const auto& [id, text] : cases) {
    const SettingValue before = shelf.get(id, {});
    // The exception is caught by hand so that its text can be compared too; for s_n it reads
    // "Setting s_n, not a number: ten".
    try {
      shelf.set(id, std::string(text));
      ADD_FAILURE() << id << " took " << text;
    } catch (const InvalidValueError& e) {
      const std::string why = std::string(id) == "s_n" ? "not a number: " : "not a colour: ";
      EXPECT_EQ(std::string(e.what()), "Setting " + std::string(id) + ", " + why + text);
    }
    // A refused text must leave the slot as it was: s_n still gives its starting 4.
    EXPECT_EQ(shelf.get(id, {}), before) << id;
  }
}

TEST(KeptValues, TheWindowReadsAndWritesASettingOfADialogNotBuilt) {
  // Declared before the view, which can only refer to the stream and not copy it, so the stream is
  // still there when the view is destroyed. The same order is kept in the next test.
  std::ostringstream out;
  GtkViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  view.setConsole(out);
  view.buildWindow(uiDefinitionFile());
  // Asks the builder directly. view.object would build the dialog in order to answer, and the
  // checks for something not built would then fail.
  auto built = [&](const char* id) { return gtk_builder_get_object(view.builder(), id) != nullptr; };
  ASSERT_FALSE(built("dlg_slice4speed"));
  // Comes before the two writes, so that isChanged afterwards shows that writes to kept widgets
  // count as changes of the configuration.
  view.changed(false);
  view.set("t_sliceRef", std::string("JHN 3:16"));
  view.set("s_sliceLength", 12);
  EXPECT_TRUE(view.isChanged);
  EXPECT_EQ(view.get("t_sliceRef"), SettingValue(std::string("JHN 3:16")));
  // Written as the number 12 but read as the text "12", as number fields give their value as text.
  EXPECT_EQ(view.ui().get("s_sliceLength"), SettingValue(std::string("12")));
  EXPECT_FALSE(built("dlg_slice4speed"));
  // Built when used, showing what was written.
  GObject* entry = view.object("t_sliceRef");
  ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "JHN 3:16");
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(view.object("s_sliceLength"))), 12);
  // The widget now exists, so the write has to reach it; the entry found above is read directly,
  // without going through the view.
  view.set("t_sliceRef", std::string("ROM 1"));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "ROM 1");
}

// The main notebook's pages are built when first shown: a setting of a page
// not built reads and writes without building it (a widget a handler
// watches builds it when its value changes), and a page shown is built
// with its values, names and accessible ids (its part below the first
// screen when asked for).
TEST(KeptValues, TheWindowBuildsAMainPageWhenItIsFirstShown) {
  std::ostringstream out;
  GtkViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  view.setConsole(out);
  view.buildWindow(uiDefinitionFile());
  auto built = [&](const char* id) { return gtk_builder_get_object(view.builder(), id) != nullptr; };
  GtkNotebook* main = GTK_NOTEBOOK(view.object("nbk_Main"));
  ASSERT_TRUE(main);
  // The pages wait until shown.
  EXPECT_FALSE(built("body_tb_Basic"));
  ASSERT_FALSE(built("body_tb_Diglot"));
  // The page's own box is in the notebook from the start, which is why its tab can be selected;
  // only the body inside it waits.
  EXPECT_TRUE(built("tb_Diglot"));
  view.set("t_diglotSerialBooks", std::string("GEN EXO"));
  view.set("c_diglot", false);  // as it is: its handler sees no change
  EXPECT_EQ(view.get("t_diglotSerialBooks"), SettingValue(std::string("GEN EXO")));
  EXPECT_FALSE(built("body_tb_Diglot"));
  // Switched to while the window is not on the screen, nothing is built;
  // on the screen, the page showing is built.
  gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(view.object("tb_Diglot"))));
  EXPECT_FALSE(built("body_tb_Diglot"));
  // Showing the window builds just the page selected at that moment. The first page is still not
  // built, since the switch came before the window was shown.
  gtk_widget_show(view.mw);
  ASSERT_TRUE(built("body_tb_Diglot"));
  EXPECT_FALSE(built("body_tb_Basic"));
  // With the window on the screen, changing the page is enough to build it, without a further
  // call.
  gtk_notebook_set_current_page(main, 0);
  EXPECT_TRUE(built("body_tb_Basic"));
  // Taken from the builder and not from the view, to show that the entry came with the page and
  // was not built by this lookup.
  GObject* entry = gtk_builder_get_object(view.builder(), "t_diglotSerialBooks");
  ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "GEN EXO");
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(view.object("body_tb_Diglot"))), GTK_WIDGET(view.object("tb_Diglot")));
  EXPECT_STREQ(atk_object_get_accessible_id(gtk_widget_get_accessible(GTK_WIDGET(entry))), "t_diglotSerialBooks");
  // The page's settings files wait below its first screen until asked for
  // (or the window's first frame is drawn), then go in their place.
  EXPECT_FALSE(built("btn_pdfZip2unpack"));
  // Asking the view for one widget of the waiting part builds that part and puts it in its place,
  // which the parent check below confirms.
  GObject* chooser = view.object("btn_pdfZip2unpack");
  ASSERT_TRUE(chooser && GTK_IS_FILE_CHOOSER_BUTTON(chooser));
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(view.object("bx_settingsFiles"))), GTK_WIDGET(view.object("bx_basicFiles")));
  EXPECT_STREQ(atk_object_get_accessible_id(gtk_widget_get_accessible(GTK_WIDGET(chooser))), "btn_pdfZip2unpack");
  // A change its handler must see builds the page first.
  ASSERT_FALSE(built("body_tb_Finishing"));
  ASSERT_FALSE(built("c_gridLines"));
  // Turning it on changes a value that a handler watches, so the write cannot stay in the shelf:
  // the page is built first and the write then goes to the real check box.
  view.set("c_gridLines", true);
  ASSERT_TRUE(built("body_tb_Finishing"));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(view.object("c_gridLines"))));
}

}  // namespace
}  // namespace vellumix
