/*
 * Checks that nested lists of check buttons lay out in alternating directions, the outermost
 * vertical, and that flattening such a tree yields its elements in reading order.
 */
#include "vellumix/windowlogic/minidialog.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

MiniNode box(std::string id) { return {MiniCheckButton{std::move(id), std::nullopt, std::nullopt}}; }

TEST(MiniDialogStructure, NestedListsAlternateTheirDirection) {
  const MiniStructure two = {box("c_a"), box("c_b"), {MiniStructure{box("c_c"), box("c_d")}}};
  EXPECT_EQ(miniLayout(two), "V[c_a,c_b,H[c_c,c_d]]");
  // Four levels deep, so V and H must each come round twice.
  const MiniStructure deep = {{MiniStructure{box("c_a"), {MiniStructure{box("c_b"), {MiniStructure{box("c_c")}}}}}}};
  EXPECT_EQ(miniLayout(deep), "V[H[c_a,V[c_b,H[c_c]]]]");
  std::vector<std::string> order;
  for (const auto* e : miniElements(deep)) order.push_back(e->modelid);
  EXPECT_EQ(order, (std::vector<std::string>{"c_a", "c_b", "c_c"}));
  EXPECT_TRUE(miniElements({}).empty());
}

}  // namespace
}  // namespace vellumix
