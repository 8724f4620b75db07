/*
 * Checks the conversion between USX trees and USJ objects in both directions. Input trees are
 * parsed from XML text, and results are compared as compact JSON or serialized XML, so the order
 * of keys and attributes is part of what is expected. Whole documents go through usxtousj and
 * usjtousx, while single elements go through convert_usx and convert_usj, which also expose the
 * action for the parent and the parent link. The later tests cover refused input by exception type
 * and exact message, the nesting limit, and the use of a caller's element factory.
 */
#include "markweft/usjproc.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "markweft/errors.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::fromXml;
using testsupport::xml;
using nlohmann::ordered_json;

namespace {

// The USJ of a USX text, as compact JSON text (key order shows).
std::string usj(const std::string& usx) { return usxtousj(*fromXml(usx)).dump(); }

// A USJ text converted to USX text.
std::string back(const std::string& json) { return xml(*usjtousx(ordered_json::parse(json))); }

}  // namespace

// A version given by the root is written with the attributes, before "content"; the default is
// added once the object is complete, so it comes after "content". The two expected strings differ
// in exactly this order.
TEST(UsjProc, RootKeysAndVersion) {
  EXPECT_EQ(usj("<usx version=\"3.0\"><book style=\"id\" code=\"GEN\">x</book></usx>"),
            R"({"type":"USJ","version":"3.0","content":[{"type":"book","marker":"id","code":"GEN","content":["x"]}]})");
  EXPECT_EQ(usj("<usx/>"), R"({"type":"USJ","content":[],"version":"3.1"})");
  // The document's version stays on the tree it gives.
  EXPECT_EQ(back(R"({"type":"USJ","version":"3.0","content":[]})"), "<usx version=\"3.0\" />");
}

// Each row is used twice: `usx` must give `json`, and `json` must give `again`. The third text
// differs from the first where something is dropped, such as `vid`, `status` or `closed`, or
// reordered: the verse starts with `number` before `style` but returns with `style` first, because
// the marker is set before the other keys.
TEST(UsjProc, ElementsBothWays) {
  const struct { std::string usx, json, again; } cases[] = {
      {"<para style=\"p\" vid=\"GEN 1:5\" status=\"x\">a</para>", R"({"type":"para","marker":"p","content":["a"]})",
       "<para style=\"p\">a</para>"},
      {"<verse number=\"1\" style=\"v\" sid=\"GEN 1:1\"/>", R"({"type":"verse","marker":"v","number":"1","sid":"GEN 1:1"})",
       "<verse style=\"v\" number=\"1\" sid=\"GEN 1:1\" />"},
      {"<para style=\"p\">a<verse eid=\"GEN 1:1\"/>b</para>", R"({"type":"para","marker":"p","content":["a","b"]})",
       "<para style=\"p\">ab</para>"},
      {"<chapter eid=\"GEN 1\"/>", R"({"type":"chapter","eid":"GEN 1"})", "<chapter eid=\"GEN 1\" />"},
      {"<table><row style=\"tr\"><cell style=\"tc1\" align=\"start\">x</cell></row></table>",
       R"({"type":"table","content":[{"type":"table:row","marker":"tr","content":[{"type":"table:cell","marker":"tc1","align":"start","content":["x"]}]}]})",
       "<table><row style=\"tr\"><cell style=\"tc1\" align=\"start\">x</cell></row></table>"},
      {"<para style=\"b\"/>", R"({"type":"para","marker":"b"})", "<para style=\"b\" />"},
      {"<para style=\"p\"/>", R"({"type":"para","marker":"p","content":[]})", "<para style=\"p\" />"},
      {"<para style=\"p\">\n</para>", R"({"type":"para","marker":"p","content":["\n"]})", "<para style=\"p\">\n</para>"},
      {"<char style=\"fr\" closed=\"false\">1:1</char>", R"({"type":"char","marker":"fr","content":["1:1"]})",
       "<char style=\"fr\">1:1</char>"},
      {"<optbreak/>", R"({"type":"optbreak"})", "<optbreak />"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.usx);
    auto [obj, action] = convert_usx(*fromXml(c.usx));
    EXPECT_EQ(obj.dump(), c.json);
    auto root = ParentElement::make("usx");
    // convert_usj appends to the given parent straight away, so even a single element needs a root
    // to hang on.
    auto el = convert_usj(ordered_json::parse(c.json), root);
    EXPECT_EQ(el->getparent(), root);
    EXPECT_EQ(xml(*el), c.again);
  }
  // An end milestone still yields an object; only the second value tells the parent to drop it.
  // Its tail is handled separately, which is why "a", verse, "b" above gives two content items,
  // and these join to "ab" on the way back.
  EXPECT_EQ(convert_usx(*fromXml("<verse eid=\"GEN 1:1\"/>")).second, UsjAction::Ignore);
  EXPECT_EQ(convert_usx(*fromXml("<verse sid=\"GEN 1:1\"/>")).second, UsjAction::Append);
}

TEST(UsjProc, LayoutSpaceGoesButWordSpaceStays) {
  // White space between blocks is layout; between two character styles it is
  // the blank that keeps two words apart, and a no-break space is text.
  const std::string usx =
      "<usx version=\"3.1\"><para style=\"p\"><char style=\"w\">a</char> <char style=\"w\">b</char>\u00A0"
      "<char style=\"w\">c</char> </para>\n\n<para style=\"q\">d<char style=\"nd\">e <char style=\"w\">f</char> "
      "</char></para>\n</usx>";
  // The blank after the last `char` of the first paragraph goes because its parent is a block,
  // whereas the blank after the inner `char` of the second stays because its parent is itself a
  // `char`. The no-break space is not among the four characters counted as layout.
  EXPECT_EQ(usj(usx),
            R"({"type":"USJ","version":"3.1","content":[{"type":"para","marker":"p","content":[)"
            R"({"type":"char","marker":"w","content":["a"]}," ",{"type":"char","marker":"w","content":["b"]},")" "\u00A0" R"(",)"
            R"({"type":"char","marker":"w","content":["c"]}]},{"type":"para","marker":"q","content":["d",)"
            R"({"type":"char","marker":"nd","content":["e ",{"type":"char","marker":"w","content":["f"]}," "]}]}]})");
  EXPECT_EQ(back(usj(usx)),
            "<usx version=\"3.1\"><para style=\"p\"><char style=\"w\">a</char> <char style=\"w\">b</char>\u00A0"
            "<char style=\"w\">c</char></para><para style=\"q\">d<char style=\"nd\">e <char style=\"w\">f</char> "
            "</char></para></usx>");
}

TEST(UsjProc, AttributesNeverOverwriteTheObjectsKeys) {
  auto ms = fromXml("<ms style=\"za-s\" aid=\"1\" type=\"gloss\" marker=\"m\" content=\"c\"/>");
  // A name starting with a blank and an attribute without a value are both passed over when keys
  // are written, so neither may show up in the JSON.
  ms->set(" internal", "x");
  ms->set("none", std::nullopt);
  auto [obj, action] = convert_usx(*ms);
  EXPECT_EQ(obj.dump(), R"({"type":"ms","marker":"za-s","aid":"1","@type":"gloss","@marker":"m","@content":"c"})");
  auto root = ParentElement::make("usx");
  EXPECT_EQ(xml(*convert_usj(obj, root)), "<ms style=\"za-s\" aid=\"1\" type=\"gloss\" marker=\"m\" content=\"c\" />");
}

// Numbers and booleans become attributes through their JSON text, 5 giving "5", and a null sets no
// attribute. "t" lands in the root's text, but "u" becomes the tail of `foo`, since the root has a
// child by then.
TEST(UsjProc, ValuesAsTheyCome) {
  // No schema test: unknown types become elements, scalars become text.
  EXPECT_EQ(back(R"({"type":"USJ","content":["t",{"type":"foo","n":5,"b":true,"z":null},"u"]})"),
            "<usx>t<foo n=\"5\" b=\"true\" />u</usx>");
}

TEST(UsjProc, BadDocuments) {
  const struct { std::string json, msg; } keys[] = {
      {R"({"type":"USJ"})", "USJ document without \"content\""},
      {R"({"content":[{"marker":"p"}]})", "USJ element without \"type\""},
  };
  for (auto& c : keys) {
    SCOPED_TRACE(c.json);
    EXPECT_THROW_MSG(usjtousx(ordered_json::parse(c.json)), MissingKeyError, c.msg);
  }
  const struct { std::string json, msg; } types[] = {
      {R"([1])", "USJ document is not an object"},
      {R"({"content":"x"})", "USJ \"content\" is not a list"},
      {R"({"content":[5]})", "USJ content item is neither a text nor an object: 5"},
      {R"({"content":[{"type":3}]})", "USJ \"type\" is not a text: 3"},
  };
  for (auto& c : types) {
    SCOPED_TRACE(c.json);
    EXPECT_THROW_MSG(usjtousx(ordered_json::parse(c.json)), WrongTypeError, c.msg);
  }
  // Builds a document with `n` elements, each the sole content item of the one around it.
  auto nested = [](int n) {
    std::string s = R"({"type":"USJ","content":[)";
    for (int i = 0; i < n; ++i) s += R"({"type":"char","content":[)";
    for (int i = 0; i < n; ++i) s += "]}";
    return s + "]}";
  };
  // The document's own content starts at depth 0, so the outermost `char` has depth 1 and the
  // innermost depth 1000, the last one accepted. The deeper document stops at element 1001, long
  // before the recursion follows all its levels.
  EXPECT_NO_THROW(usjtousx(ordered_json::parse(nested(1000))));
  EXPECT_THROW_MSG(usjtousx(ordered_json::parse(nested(100000))), InvalidValueError,
                   "USJ elements nested more than 1000 deep");
}

namespace {
// Adds no behaviour: its distinct type lets a dynamic_cast tell factory-made elements from plain
// ones.
class Tagged : public ParentElement {
 public:
  using ParentElement::ParentElement;
};
}  // namespace

// The count is three because the `usx` root is made by the factory as well as the `para` and the
// `char`. The factory only constructs; the conversion itself appends each element to its parent.
TEST(UsjProc, ElementsComeFromTheFactory) {
  int made = 0;
  ElementFactory factory = [&made](const std::string& tag, const Attributes& a, const ElementPtr& parent,
                                   const PosPtr& pos) -> ElementPtr {
    ++made;
    return std::make_shared<Tagged>(tag, a, parent, pos);
  };
  auto root = usjtousx(ordered_json::parse(R"({"type":"USJ","content":[{"type":"para","content":[{"type":"char"}]}]})"),
                       factory);
  EXPECT_EQ(made, 3);
  EXPECT_NE(dynamic_cast<Tagged*>(root->child(0)->child(0).get()), nullptr);
  EXPECT_EQ(root->child(0)->child(0)->getparent(), root->child(0));
}
