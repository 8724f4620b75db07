/*
 * Checks the parser on JSON literals and the file reader on a temporary folder. The cases compare
 * both lists of the result, since an element that is passed over shows up only as a warning.
 * Warning texts are compared word for word, so a change of wording in the parser has to be made
 * here too.
 */
#include "vellumix/output/uiextensions.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace vellumix {
namespace {

TEST(UIExtensions, EntriesAreReadInFileOrder) {
  auto r = parseUIExtensions(R"([
    {"id": "dc", "type": "trigger", "menuEntry": "Drop cap", "tooltip": "Big letter", "content": "dropcap"},
    {"id": "hi", "type": "action", "menuEntry": "Say hello"}
  ])");
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0], (UIExtension{"dc", "trigger", "Drop cap", "Big letter", "dropcap"}));
  EXPECT_EQ(r.entries[1], (UIExtension{"hi", "action", "Say hello", "", ""}));
  EXPECT_TRUE(r.warnings.empty());
}

TEST(UIExtensions, BadEntriesAreSkippedAndTheRestLoad) {
  auto r = parseUIExtensions(R"([
    {"id": "a", "type": "trigger", "menuEntry": "First"},
    {"id": "a", "type": "trigger", "menuEntry": "Second"},
    7,
    {"id": "", "type": "x", "menuEntry": "No id"},
    {"id": "b", "type": "x"},
    {"id": "c", "type": "x", "menuEntry": ["not", "text"]},
    {"id": "d", "type": "x", "menuEntry": "Last", "tooltip": null}
  ])",
                             "cfg/UIExtensions.json");
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].menuEntry, "First");  // a repeated id keeps the first
  EXPECT_EQ(r.entries[1].id, "d");
  // Elements 2 to 6 give one warning each; the null tooltip of element 7 counts as absent, so that
  // entry loads.
  ASSERT_EQ(r.warnings.size(), 5u);
  EXPECT_EQ(r.warnings[0], "cfg/UIExtensions.json: entry 2 repeats the id \"a\": skipped");
  EXPECT_EQ(r.warnings[1], "cfg/UIExtensions.json: entry 3 is not an object: skipped");
  EXPECT_EQ(r.warnings[2], "cfg/UIExtensions.json: entry 4 lacks an id, type or menuEntry: skipped");
  // The kind of every member is checked before emptiness, so an array as menuEntry gets this text
  // and not the "lacks" one.
  EXPECT_EQ(r.warnings[4], "cfg/UIExtensions.json: entry 6 has a member that is no text: skipped");
}

TEST(UIExtensions, BrokenFilesGiveNothing) {
  auto broken = parseUIExtensions("[{\"id\": ", "x.json");
  EXPECT_TRUE(broken.entries.empty());
  ASSERT_EQ(broken.warnings.size(), 1u);
  // Only the start is compared, because the rest is the JSON library's own message.
  EXPECT_EQ(broken.warnings[0].rfind("UIExtensions.json read failed: x.json: ", 0), 0u);
  auto notArray = parseUIExtensions(R"({"id": "a"})");
  EXPECT_TRUE(notArray.entries.empty());
  EXPECT_TRUE(notArray.warnings.empty());
  // Bytes that are no UTF-8 are dropped.
  auto bytes = parseUIExtensions("[{\"id\": \"a\xff\", \"type\": \"t\", \"menuEntry\": \"M\xfe" "e\"}]");
  ASSERT_EQ(bytes.entries.size(), 1u);
  EXPECT_EQ(bytes.entries[0].id, "a");
  // The literal is split after the bad byte because a hex escape would take the following e as
  // another digit.
  EXPECT_EQ(bytes.entries[0].menuEntry, "Me");
  testsupport::TempDir dir;
  EXPECT_TRUE(readUIExtensions(dir / "UIExtensions.json").entries.empty());
  testsupport::writeFile(dir / "UIExtensions.json", R"([{"id": "a", "type": "t", "menuEntry": "M"}])");
  EXPECT_EQ(readUIExtensions(dir / "UIExtensions.json").entries.size(), 1u);
}

}  // namespace
}  // namespace vellumix
