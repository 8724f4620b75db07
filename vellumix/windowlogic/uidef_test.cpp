/*
 * Checks the rewrite of a GtkBuilder file held in memory, from XML text to rewritten text plus the
 * collected objects, signals, controls and search entries, without needing a display. Most tests
 * pass a literal file through rewriteUiDefinition and compare either the collected lists or
 * fragments of the written XML. Several share one fixture and one set of options, whose visible
 * translation shows which texts were translated and how often. The rest cover the property list,
 * handler routing and id prefixes directly. The tests keep no state between them, so they can run
 * in any order.
 */
#include "vellumix/windowlogic/uidef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

// The translation wraps a text in angle brackets, so "Margins" becomes "<Margins>" and a text
// translated twice would show as "<<Margins>>". Brackets are also characters XML must escape, so
// the same marker proves that translated text is escaped when it is written. The one setting
// button is an id the fixture contains, which lets the tests tell allControls from btnControls.
UiRewriteOptions options() {
  UiRewriteOptions o;
  o.translate = [](std::string_view s) {
    std::string out(1, '<');
    out.append(s);
    out.push_back('>');
    return out;
  };
  o.codeFolder = "/code";
  o.settingButtons = {"btn_selectFigureFolder"};
  return o;
}

// Several tests depend on details here. Three widgets carry the label "Margins", to exercise
// replacement in the search index and the skipping of "l_" ids. The "name" property of btn_margins
// has no translatable attribute, yet is translated because of its name. One button has no id,
// "r_xyz" names no group, and the ids "vellumix", "txbf_colophon" and "adj_x" have no control
// prefix. Changing an id, a text or the order means updating the expected lists below.
constexpr std::string_view fixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment -->
<interface>
  <requires lib="gtk+" version="3.24"/>
  <object class="GtkWindow" id="vellumix">
    <property name="title" translatable="yes">Main &amp; more</property>
    <child>
      <object class="GtkBox" id="bx_main">
        <child>
          <object class="GtkRadioButton" id="r_book_single">
            <property name="label" translatable="yes">One book</property>
          </object>
        </child>
        <child>
          <object class="GtkRadioButton" id="r_book_multiple"/>
        </child>
        <child>
          <object class="GtkRadioButton" id="r_when2processScript_after"/>
        </child>
        <child>
          <object class="GtkRadioButton" id="r_xyz"/>
        </child>
        <child>
          <object class="GtkLabel" id="l_margins">
            <property name="label">Margins</property>
          </object>
        </child>
        <child>
          <object class="GtkButton" id="btn_margins">
            <property name="name">Margins</property>
            <property name="label">Margins</property>
            <property name="tooltip-text">Set the margins</property>
            <signal name="clicked" handler="onMargins" swapped="no"/>
          </object>
        </child>
        <child>
          <object class="GtkButton" id="btn_selectFigureFolder">
            <property name="label">Margins</property>
          </object>
        </child>
        <child>
          <object class="GtkImage" id="img_logo">
            <property name="pixbuf">icons/logo.png</property>
          </object>
        </child>
        <child>
          <object class="GtkTextView" id="textv_colophon"><property name="buffer">txbf_colophon</property></object>
        </child>
        <child>
          <object class="GtkButton"><signal name="clicked" handler="printers/fake/onSend"/></object>
        </child>
      </object>
    </child>
  </object>
  <object class="GtkTextBuffer" id="txbf_colophon"/>
  <object class="GtkAdjustment" id="adj_x"/>
</interface>
)";

TEST(UiDefinition, CollectsRadiosControlsAndSignals) {
  auto def = rewriteUiDefinition(fixture, options());
  // Two groups, not three: "r_xyz" has nothing after a second underscore and yields no radio
  // member, though its prefix "r" still makes it a control in the list below.
  EXPECT_EQ(def.radios.size(), 2u);
  EXPECT_EQ(def.radios["book"], (std::set<std::string>{"single", "multiple"}));
  EXPECT_EQ(def.radios["when2processScript"], (std::set<std::string>{"after"}));
  EXPECT_EQ(def.allControls,
            (std::vector<std::string>{"bx_main", "r_book_single", "r_book_multiple", "r_when2processScript_after",
                                      "r_xyz", "l_margins", "btn_margins", "btn_selectFigureFolder", "img_logo",
                                      "textv_colophon"}));
  // btn_selectFigureFolder is in allControls above but not here, because the options list it as a
  // setting button. Only ids with the prefix "btn" are candidates for this list.
  EXPECT_EQ(def.btnControls, (std::vector<std::string>{"btn_margins"}));
  ASSERT_EQ(def.signals.size(), 2u);
  EXPECT_EQ(def.signals[0].object, "btn_margins");
  EXPECT_EQ(def.signals[0].name, "clicked");
  EXPECT_EQ(def.signals[0].handler, "onMargins");
  EXPECT_EQ(def.signals[1].handler, "printers/fake/onSend");
}

// An object is recorded when its start tag is read, so parents come before their children in the
// list, while properties and items are added as their own elements end. The "expand" property sits
// in a packing element, not directly in an object, so it must show up in no object's properties.
TEST(UiDefinition, GivesEachObjectItsParentChildTypeOwnPropertiesSignalsAndItems) {
  auto def = rewriteUiDefinition(R"(<interface>
  <object class="GtkNotebook" id="nbk_x">
    <property name="visible">True</property>
    <child><object class="GtkBox" id="tb_one">
      <child><object class="GtkCheckButton" id="c_a"><property name="active">yes</property>
        <property name="label" translatable="yes">On</property><signal name="toggled" handler="onA"/></object>
        <packing><property name="expand">True</property></packing></child>
      <property name="spacing">4</property>
    </object></child>
    <child type="tab"><object class="GtkLabel" id="lb_one"/></child>
    <child><object class="GtkBox"><child><object class="GtkEntry" id="t_b"/></child></object></child>
    <child><object class="GtkComboBoxText" id="fcb_c"><items><item id="a" translatable="yes">Ay</item>
      <item>Bee &amp; more</item></items></object></child>
  </object>
</interface>)", options());
  struct Expected {
    std::string id, parent, childType;
    UiProperties properties;
    bool signals = false;
    std::vector<std::pair<std::string, std::string>> items = {};
  };
  // The rows stand in document order. For "c_a" the label is "<On>" because properties are stored
  // after translation. The item "Bee &amp; more" is stored decoded as "Bee & more", with an empty
  // id since its element has none.
  const Expected cases[] = {
      {"nbk_x", "", "", {{"visible", "True"}}},
      {"tb_one", "nbk_x", "", {{"spacing", "4"}}},  // a property after a child is still the box's
      {"c_a", "tb_one", "", {{"active", "yes"}, {"label", "<On>"}}, true},
      {"lb_one", "nbk_x", "tab", {}},
      {"", "nbk_x", "", {}},
      {"t_b", "", "", {}},  // its parent has no id
      {"fcb_c", "nbk_x", "", {}, false, {{"a", "<Ay>"}, {"", "Bee & more"}}},
  };
  // This has to stop the test on a mismatch, because the loop uses the same index for both lists
  // and would read past the end of the shorter one.
  ASSERT_EQ(def.objects.size(), std::size(cases));
  for (std::size_t i = 0; i < def.objects.size(); ++i) {
    const UiObject& o = def.objects[i];
    EXPECT_EQ(o.id, cases[i].id);
    EXPECT_EQ(o.parent, cases[i].parent) << o.id;
    EXPECT_EQ(o.childType, cases[i].childType) << o.id;
    EXPECT_EQ(o.properties, cases[i].properties) << o.id;
    EXPECT_EQ(o.hasSignals, cases[i].signals) << o.id;
    EXPECT_EQ(o.items, cases[i].items) << o.id;
  }
  // The collected item text is plain, but the written file must hold it escaped again, or the
  // builder could not parse it.
  EXPECT_NE(def.xml.find("<item>Bee &amp; more</item>"), std::string::npos);
}

// The list is kept sorted by name and searched by bisection. Looking up "visibl" lands on the
// position of "visible", so only the equality check after the search makes it count as missing.
TEST(UiDefinition, PropertiesAreLookedUpByNameAndALaterEqualNameReplaces) {
  UiProperties p{{"visible", "True"}, {"label", "a"}, {"label", "b"}};
  EXPECT_EQ(p.size(), 2u);
  EXPECT_EQ(p.at("label"), "b");
  EXPECT_TRUE(p.contains("visible"));
  EXPECT_FALSE(p.contains("visibl"));
  EXPECT_EQ(p.find("tooltip-text"), p.end());
  EXPECT_THROW(p.at("tooltip-text"), std::out_of_range);
  // Writing through the index operator inserts "active" at its sorted place, here the front, and
  // not at the end. Reading a missing name that way would add it too, which is why the checks
  // above use at, find and contains.
  p["active"] = "yes";
  std::vector<std::string> names;
  for (const auto& [name, text] : p) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"active", "label", "visible"}));
  // Equality compares the lists item by item. It ignores the order in which properties were given
  // only because both sides are sorted.
  EXPECT_EQ(p, (UiProperties{{"label", "b"}, {"active", "yes"}, {"visible", "True"}}));
}

// Keys are the lower-cased final texts, so a translated "One book" is found under "<one book>".
// The index operator adds an empty entry for a missing text, so a missing key here fails as an
// entry with no id and weight 0.
TEST(UiDefinition, IndexesNamesLabelsAndTooltipsOfControlsButNotLabels) {
  auto def = rewriteUiDefinition(fixture, options());
  // The later button with the same label wins; an "l_" label adds nothing.
  EXPECT_EQ(def.finddata["margins"], (FindEntry{"btn_selectFigureFolder", 4}));
  EXPECT_EQ(def.finddata["set the margins"], (FindEntry{"btn_margins", 1}));
  EXPECT_EQ(def.finddata["<one book>"], (FindEntry{"r_book_single", 4}));
  // This uses contains because it leaves the index unchanged. The title is translated like other
  // texts but is not indexed: only the properties "name", "label" and "tooltip-text" are.
  EXPECT_FALSE(def.finddata.contains("<main & more>"));  // a window title is no search entry
  EXPECT_EQ(def.widgetnames, (std::map<std::string, std::string, std::less<>>{{"btn_margins", "<Margins>"}}));
}

// btn_margins adds "<margins>" from its name, then "margins" from its label and "set the margins"
// from its tooltip. The later button changes only the entry behind "margins", so the list stays at
// four texts.
TEST(UiDefinition, KeepsTheSearchIndexInFileOrder) {
  auto def = rewriteUiDefinition(fixture, options());
  std::vector<std::string> texts;
  for (const auto& [text, entry] : def.finddata) texts.push_back(text);
  // "margins" keeps the place of its first widget although the later one took it.
  EXPECT_EQ(texts, (std::vector<std::string>{"<one book>", "<margins>", "margins", "set the margins"}));
}

TEST(UiDefinition, RewritesTextsImagesAndSourceViewClasses) {
  auto def = rewriteUiDefinition(fixture, options());
  const auto& x = def.xml;
  // The text goes through three steps in a fixed order: the parser decodes "Main &amp; more", the
  // translation gives "<Main & more>", and writing escapes all of it. Escaping before translating
  // would leave the added brackets raw in the XML.
  EXPECT_NE(x.find(R"(<property name="title">&lt;Main &amp; more&gt;</property>)"), std::string::npos) << x;
  // Translated once, though it is also a "name" property.
  EXPECT_NE(x.find(R"(<property name="name">&lt;Margins&gt;</property>)"), std::string::npos);
  EXPECT_EQ(x.find("translatable"), std::string::npos);
  EXPECT_EQ(x.find("a comment"), std::string::npos);
  EXPECT_NE(x.find(R"(<property name="pixbuf">/code/icons/logo.png</property>)"), std::string::npos);
  EXPECT_NE(x.find(R"(<object class="GtkSourceView" id="textv_colophon">)"), std::string::npos);
  // An element with no text and no children is written as one self-closing tag. The start tag is
  // held back until the end tag shows whether anything came between them.
  EXPECT_NE(x.find(R"(<object class="GtkSourceBuffer" id="txbf_colophon"/>)"), std::string::npos);
  EXPECT_NE(x.find(R"(<signal name="clicked" handler="onMargins" swapped="no"/>)"), std::string::npos);
  // The written text reads again to the same result.
  UiRewriteOptions plain;
  plain.settingButtons = options().settingButtons;
  // These options have no translation. With one, the second pass would wrap the "name" property
  // again, since that rule needs no translatable attribute. The image path is already absolute, so
  // joining it to the empty code folder leaves it unchanged.
  auto again = rewriteUiDefinition(x, plain);
  EXPECT_EQ(again.xml, x);
  EXPECT_EQ(again.allControls, def.allControls);
}

// Only an object directly inside a viewport's child element is affected, and only if its own
// visible property is true by the builder's reading. The value " yes " counts, because spaces are
// stripped and "yes" is accepted like "true" and "1".
TEST(UiDefinition, BuildsTheShownContentOfViewportsHiddenWithTheMarkThatShowsIt) {
  constexpr std::string_view file = R"(<interface>
  <object class="GtkScrolledWindow" id="scr_page">
    <property name="visible">True</property>
    <child>
      <object class="GtkViewport">
        <property name="visible">True</property>
        <child>
          <object class="GtkBox" id="bx_shown">
            <property name="visible">True</property>
            <child>
              <object class="GtkLabel" id="l_inner">
                <property name="visible">True</property>
              </object>
            </child>
          </object>
        </child>
      </object>
    </child>
  </object>
  <object class="GtkViewport" id="vp_other">
    <child>
      <object class="GtkBox" id="bx_hidden">
        <property name="visible">False</property>
      </object>
    </child>
  </object>
  <object class="GtkViewport" id="vp_yes">
    <child>
      <object class="GtkBox" id="bx_yes">
        <property name="visible"> yes </property>
      </object>
    </child>
  </object>
</interface>)";
  const std::string mark = R"(<signal name="show" handler=")" + std::string(ShowAfterBuildHandler) + R"("/>)";
  auto def = rewriteUiDefinition(file, {});
  const auto& x = def.xml;
  for (std::string_view id : {"bx_shown", "bx_yes"}) {
    const std::string start = R"(id=")" + std::string(id) + R"(">)";
    const auto at = x.find(start);
    ASSERT_NE(at, std::string::npos) << x;
    // Cuts out the object's own part, up to its first child or its end, whichever comes first, so
    // a property of an inner object cannot satisfy the check. For "bx_yes" no child element
    // follows, so that search gives npos and the minimum picks the closing tag.
    const std::string own = x.substr(at, std::min(x.find("<child>", at), x.find("</object>", at)) - at);
    EXPECT_NE(own.find(R"(<property name="visible">False</property>)" + mark), std::string::npos) << own;
  }
  // Nothing else changes: the viewport, what its content holds and content
  // the file hides keep their visibility.
  EXPECT_NE(x.find(R"(<object class="GtkViewport"><property name="visible">True</property>)"), std::string::npos);
  EXPECT_NE(x.find(R"(id="l_inner"><property name="visible">True</property></object>)"), std::string::npos);
  EXPECT_NE(x.find(R"(id="bx_hidden"><property name="visible">False</property></object>)"), std::string::npos);
  // Counting tags catches stray additions anywhere in the output. It works because this file has
  // no comments and no empty element with a separate closing tag, either of which would lower the
  // count in the output.
  EXPECT_EQ(std::count(x.begin(), x.end(), '<'), std::count(file.begin(), file.end(), '<') + 3);  // the declaration, two marks
  // The mark is the rewrite's own: no handler of the file.
  EXPECT_TRUE(def.signals.empty());
}

// The file's layout goes (the window keeps the text for the dialogs and
// pages it builds later, and the builder reads it again for each); white
// space that is an element's own text stays.
TEST(UiDefinition, DropsTheWhiteSpaceBetweenElementsButKeepsTextOfWhiteSpace) {
  // The white space reaches the output by two routes. Text of a property is held with the element,
  // while that of a "col" is kept as pending space and written at the end tag only if no element
  // began inside. The last property also shows that the translatable attribute goes even when no
  // translation is set.
  constexpr std::string_view file = "<interface>\n  <object class=\"GtkListStore\" id=\"ls_x\">\n"
                                    "    <data>\n      <row>\n        <col id=\"0\"> </col>\n"
                                    "        <col id=\"1\">a b</col>\n      </row>\n    </data>\n  </object>\n"
                                    "  <object class=\"GtkLabel\" id=\"l_x\">\n"
                                    "    <property name=\"label\">  </property>\n"
                                    "    <property name=\"tooltip-text\" translatable=\"yes\">\t</property>\n"
                                    "  </object>\n</interface>\n";
  auto def = rewriteUiDefinition(file, {});
  EXPECT_EQ(def.xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<interface><object class=\"GtkListStore\" id=\"ls_x\"><data><row><col id=\"0\"> </col>"
            "<col id=\"1\">a b</col></row></data></object><object class=\"GtkLabel\" id=\"l_x\">"
            "<property name=\"label\">  </property><property name=\"tooltip-text\">\t</property></object>"
            "</interface>\n");
  EXPECT_EQ(def.objects[1].properties.at("label"), "  ");
  // Read again, it stays as it is.
  EXPECT_EQ(rewriteUiDefinition(def.xml, {}).xml, def.xml);
}

// While a page's child element is read, its output goes to a separate buffer. At its end tag the
// content is either moved to the end of the file or, if packing was seen, put back in place, so
// the decision can wait until the whole element is known.
TEST(UiDefinition, MovesThePagesContentsOfTheNamedNotebookToTheEndAsTopLevelObjects) {
  constexpr std::string_view file = R"(<interface>
  <object class="GtkWindow" id="win">
    <child>
      <object class="GtkNotebook" id="nbk_Main">
        <child>
          <object class="GtkScrolledWindow" id="tb_One">
            <child>
              <object class="GtkViewport">
                <child>
                  <object class="GtkCheckButton" id="c_one"/>
                </child>
              </object>
            </child>
          </object>
        </child>
        <child type="tab">
          <object class="GtkLabel" id="lb_One"/>
        </child>
        <child>
          <object class="GtkBox" id="tb_Two">
            <child>
              <object class="GtkEntry" id="t_first"/>
            </child>
            <child>
              <object class="GtkBox">
                <child>
                  <object class="GtkEntry" id="t_second"/>
                </child>
              </object>
            </child>
            <child>
              <object class="GtkEntry" id="t_packed"/>
              <packing>
                <property name="expand">True</property>
              </packing>
            </child>
          </object>
        </child>
      </object>
    </child>
    <child type="titlebar">
      <object class="GtkLabel" id="l_after"/>
    </child>
  </object>
</interface>)";
  UiRewriteOptions opts;
  opts.detachPagesOf = "nbk_Main";
  auto def = rewriteUiDefinition(file, opts);
  using Pair = std::pair<std::string, std::string>;
  // The first content of tb_Two has an id and keeps it. The second has none and becomes
  // "body_tb_Two", not "body2_tb_Two", because the number counts only the contents that had to be
  // named.
  EXPECT_EQ(def.detached, (std::vector<Pair>{{"body_tb_One", "tb_One"}, {"t_first", "tb_Two"}, {"body_tb_Two", "tb_Two"}}));
  std::map<std::string, Pair> held;  // id: top-level object, parent
  for (const auto& o : def.objects) held[o.id.empty() ? "(" + o.parent + ")" : o.id] = {o.toplevel, o.parent};
  EXPECT_EQ(held["body_tb_One"], (Pair{"body_tb_One", "tb_One"}));
  EXPECT_EQ(held["c_one"], (Pair{"body_tb_One", "body_tb_One"}));
  EXPECT_EQ(held["t_first"], (Pair{"t_first", "tb_Two"}));
  EXPECT_EQ(held["t_second"], (Pair{"body_tb_Two", "body_tb_Two"}));
  // A content with packing stays where it is, as what follows the pages.
  EXPECT_EQ(held["t_packed"], (Pair{"win", "tb_Two"}));
  // The top-level id is restored after each page content ends. Otherwise this tab label would be
  // counted under "body_tb_One", the content read just before it.
  EXPECT_EQ(held["lb_One"], (Pair{"win", "nbk_Main"}));
  EXPECT_EQ(held["l_after"], (Pair{"win", "win"}));
  // The pages are left empty, the contents close the file in their order.
  const auto& x = def.xml;
  const auto pageOne = x.find(R"(id="tb_One">)");
  ASSERT_NE(pageOne, std::string::npos);
  // The page's start tag is written out before its content is diverted, so the emptied page has a
  // separate closing tag and the search for its id followed by ">" still matches. The pattern
  // "<child" has no ">" so that it also finds the tab's child element, which has a type.
  EXPECT_LT(x.find("</object>", pageOne), x.find("<child", pageOne)) << x;
  const auto winEnd = x.find(R"(id="l_after"/>)");
  const auto one = x.find(R"(<object class="GtkViewport" id="body_tb_One">)");
  const auto first = x.find(R"(<object class="GtkEntry" id="t_first"/>)");
  const auto second = x.find(R"(<object class="GtkBox" id="body_tb_Two">)");
  // These comparisons form a chain. A fragment that is not found gives npos, the largest value,
  // and fails where it stands on the left.
  EXPECT_LT(x.find(R"(id="t_packed"/>)"), winEnd);
  EXPECT_LT(winEnd, one);
  EXPECT_LT(one, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, x.find("</interface>"));
  // Without the option nothing moves; a page kept whole stays as it is.
  EXPECT_TRUE(rewriteUiDefinition(file, {}).detached.empty());
  opts.keepPagesWhole = {"tb_One"};
  EXPECT_EQ(rewriteUiDefinition(file, opts).detached, (std::vector<Pair>{{"t_first", "tb_Two"}, {"body_tb_Two", "tb_Two"}}));
}

TEST(UiDefinition, RefusesTextThatIsNotXml) {
  // Columns count from 0. The two opening tags take 11 and 8 characters and "</" two more, so
  // column 21 is the first letter of the name in the closing tag that does not match.
  EXPECT_THROW_MSG(rewriteUiDefinition("<interface><object></interface>", {}, "vellumix.glade"), SyntaxError,
                   "vellumix.glade: mismatched tag at line 1, column 21");
  // Empty input still reaches the parser once, as a final block of length 0, and that call reports
  // the missing root element. Skipping it would return an empty definition as if the text were
  // valid.
  EXPECT_THROW_MSG(rewriteUiDefinition("", {}, "vellumix.glade"), SyntaxError,
                   "vellumix.glade: no element found at line 1, column 0");
}

// A name without "/" goes to the view unchanged. With "/", it needs "printers" first and at least
// three parts, so "printers/fake" fails on the count and "other/fake/onSend" on the first part.
// Both leave key and method empty.
TEST(UiDefinition, RoutesHandlerNames) {
  const struct {
    std::string_view name;
    HandlerRoute::Kind kind;
    const char* key;
    const char* method;
  } cases[] = {
      {"onOK", HandlerRoute::Kind::View, "", "onOK"},
      {"printers/fake/onSend", HandlerRoute::Kind::Printer, "fake", "onSend"},
      {"printers/fake", HandlerRoute::Kind::Invalid, "", ""},
      {"other/fake/onSend", HandlerRoute::Kind::Invalid, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = routeHandler(c.name);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.key, c.key);
    EXPECT_EQ(r.method, c.method);
  }
  EXPECT_EQ(missingHandlerMessage("onNope", "clicked"), "No method onNope found for signal clicked");
}

// A leading underscore gives an empty prefix just as no underscore does, and an id with an empty
// prefix is not counted as a control.
TEST(UiDefinition, IdPrefixIsTheTextBeforTheFirstUnderscore) {
  EXPECT_EQ(idPrefix("btn_a_b"), "btn");
  EXPECT_EQ(idPrefix("vellumix"), "");
  EXPECT_EQ(idPrefix("_x"), "");
}

}  // namespace
}  // namespace vellumix
