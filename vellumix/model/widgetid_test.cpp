/*
 * Runs radioMember over a table of ids and compares the group, the member and the rebuilt group
 * id, or expects no value where the table holds a null group.
 */
#include "vellumix/model/widgetid.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

TEST(WidgetId, RadioMemberSplitsAtTheLastUnderscore) {
  const struct {
    std::string_view wid;
    const char* group;  // null: no member
    const char* member;
  } cases[] = {
      {"r_book_single", "book", "single"},
      {"r_book_multiple", "book", "multiple"},
      {"r_when2processScript_after", "when2processScript", "after"},
      {"r_impSource_pdf", "impSource", "pdf"},
      {"r_a_b_c", "a_b", "c"},  // a group name may hold "_"
      {"r_book", nullptr, nullptr},  // the group's own id
      {"r_xyz", nullptr, nullptr},
      {"r__x", nullptr, nullptr},    // empty group
      {"r_book_", nullptr, nullptr},  // empty member
      {"c_book_single", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Names the id in a failure message, since all cases share the same checks.
    SCOPED_TRACE(c.wid);
    auto radio = radioMember(c.wid);
    if (!c.group) {
      EXPECT_FALSE(radio);
      continue;
    }
    // Stops the test before the lines below read an empty optional.
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->group, c.group);
    EXPECT_EQ(radio->member, c.member);
    EXPECT_EQ(radio->groupId(), std::string("r_") + c.group);
  }
}

}  // namespace
}  // namespace vellumix
