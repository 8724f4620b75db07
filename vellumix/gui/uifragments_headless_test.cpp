/*
 * Checks definitionOf against definitions assembled from constant pieces, so the expected text can
 * be put together from the same pieces. One test covers selection, order, repeats and ids that are
 * not indexed; the other covers text the constructor can't index, which must come back unchanged.
 */
#include "vellumix/gui/uifragments.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

constexpr std::string_view head = R"(<?xml version="1.0"?><interface><requires lib="gtk+" version="3.24"/>)";
constexpr std::string_view adj = R"(<object class="GtkAdjustment" id="adj"/>)";
// The nested object must not get a span of its own, and the "/>" in the label's text must not be
// taken for the end of a tag.
constexpr std::string_view box =
    R"(<object class="GtkBox" id="box"><child><object class="GtkLabel" id="inner">)"
    R"(<property name="label">a &lt;b&gt; "/>"</property></object></child></object>)";
constexpr std::string_view note = R"(<!-- <object class="GtkBox" id="commented"> -->)";
// Single quotes exercise the other quoting style.
constexpr std::string_view late = R"(<object class='GtkLabel' id='late'><![CDATA[<object id="cdata">]]></object>)";
// Placed after the objects in the whole text, yet expected ahead of them in a part.
constexpr std::string_view more = R"(<requires lib="gtksourceview" version="4.0"/>)";

std::string whole() {
  return std::string(head) + std::string(adj) + std::string(box) + std::string(note) + std::string(late) +
         std::string(more) + "</interface>";
}

TEST(UiFragments, APartHoldsTheInterfaceItsRequirementsAndTheObjectsAskedForInTheirOrder) {
  const UiFragments f(whole());
  const std::string start = std::string(head) + std::string(more);
  const struct {
    std::vector<std::string> ids;
    std::string want;
  } cases[] = {
      {{"box"}, start + std::string(box) + "</interface>"},
      {{"late", "adj"}, start + std::string(adj) + std::string(late) + "</interface>"},  // the text's order
      {{"box", "box"}, start + std::string(box) + "</interface>"},
      {{"inner"}, whole()},      // not a top-level object
      {{"commented"}, whole()},  // inside a comment
      {{"cdata"}, whole()},      // inside a character section
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids.front());
    EXPECT_EQ(f.definitionOf(c.ids), c.want);
  }
}

TEST(UiFragments, TextThatIsNoWholeDefinitionIsGivenWhole) {
  // The scan fails differently for each: no end tag leaves the tail empty, the root is not an
  // interface, and the last text ends inside a tag.
  for (std::string text : {std::string("<interface>") + std::string(adj),  // never closed
                           std::string("<object class=\"GtkBox\" id=\"adj\"/>"), std::string("<interface><object id=\"adj\" ")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(UiFragments(text).definitionOf({"adj"}), text);
  }
}

}  // namespace
}  // namespace vellumix
