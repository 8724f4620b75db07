/*
 * Tables of plain inputs and exact expected results fix the rules for naming, choosing, copying
 * and locking configurations. Which names are already taken is decided by a small callback handed
 * to the check, so a test sets that up in one line. The lock test first makes its digests with the
 * code's own functions and then feeds them back as the stored value, so it covers the digests and
 * the step decision together.
 */
#include "vellumix/windowlogic/configchoice.h"

#include <gtest/gtest.h>

#include <set>

#include "vellumix/model/config.h"

namespace vellumix {
namespace {

// Characters outside the kept set are dropped, not replaced, so two different inputs can end as
// the same name. Accented letters go too: "Révisé" loses both é and becomes "Rvis". A name made
// only of dropped characters comes out empty.
TEST(ConfigChoice, NamesKeepOnlyLettersDigitsAndFewSigns) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"My Config!", "MyConfig"},
      {"Draft-2_(A5)", "Draft-2_(A5)"},
      {"../evil/name", "evilname"},
      {"Révisé", "Rvis"},
      {" \t", ""},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(cleanConfigName(in), out) << in;
}

// An empty name is refused with an empty message, so the refusal has to be read from the flag and
// not from the text. "Draft2" passes although "Draft" exists, because only the whole name counts
// as taken.
TEST(ConfigChoice, SaveAsDialogChecksTheNameAsItIsTyped) {
  const std::set<std::string> existing = {"Default", "Draft"};
  auto exists = [&](const std::string& n) { return existing.contains(n); };
  struct Case {
    std::string_view name;
    NewNameCheck check;
  };
  const Case cases[] = {
      {"My Config", {false, "Do not use spaces or special characters"}},
      {"a/b", {false, "Do not use spaces or special characters"}},
      {"", {false, ""}},
      {"Draft", {false, "That Configuration already exists.\nUse another name."}},
      {"Draft2", {true, ""}},
      {"(Copy)_of-Draft", {true, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(checkNewConfigName(c.name, exists), c.check) << c.name;
}

// The third argument counts only when nothing was remembered. A remembered name that is gone leads
// to "Default", even though "Draft" is in the list. "Default" is also the answer for an empty
// list, so the result need not be one of the names given.
TEST(ConfigChoice, TheListKeepsTheRememberedChoiceWhenTheProjectHasIt) {
  const std::vector<std::string> names = {"Default", "Draft", "Final"};
  EXPECT_EQ(keptConfigChoice(names, "Final", "Draft"), "Final");
  EXPECT_EQ(keptConfigChoice(names, std::nullopt, "Draft"), "Draft");
  EXPECT_EQ(keptConfigChoice(names, "Gone", "Draft"), "Default");
  EXPECT_EQ(keptConfigChoice(names, std::nullopt, ""), "Default");
  EXPECT_EQ(keptConfigChoice({}, "Final", "Final"), "Default");
}

// The column count does not simply grow with the number of projects: it is 12 at 70 and drops to 5
// at 71. The two neighbouring rows hold that edge in place, and the row for 0 keeps the count from
// reaching zero.
TEST(ConfigChoice, ProjectChooserColumns) {
  const std::pair<std::size_t, int> cases[] = {{0, 1}, {1, 1}, {3, 1}, {4, 2}, {10, 3}, {70, 12}, {71, 5}, {100, 5}};
  for (auto [n, cols] : cases) EXPECT_EQ(projectChooserColumns(n), cols) << n;
}

// Projects go by the same rules as configurations, including the silent refusal of an empty name;
// only the word in the "already exists" message differs.
TEST(ConfigChoice, NewProjectNamesFromABundle) {
  auto exists = [](const std::string& n) { return n == "WEBT"; };
  const std::pair<std::string_view, NewNameCheck> cases[] = {
      {"New Project", {false, "Do not use spaces or special characters"}},
      {"", {false, ""}},
      {"WEBT", {false, "That Project already exists.\nUse another name."}},
      {"WEBX", {true, ""}},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(checkNewProjectName(name, exists), want) << name;
}

// An empty copy mode means NoReplace, the choice that the word "noReplace" also gives.
TEST(ConfigChoice, CopyModesUniqueIdAndWorkingFolder) {
  EXPECT_EQ(copyModeOf("noReplace"), CopyMode::NoReplace);
  EXPECT_EQ(copyModeOf("merge"), CopyMode::Merge);
  EXPECT_EQ(copyModeOf("overwrite"), CopyMode::Overwrite);
  EXPECT_EQ(copyModeOf(""), CopyMode::NoReplace);
  const std::string id = uniqueIdText(0);
  // The text for 0 is compared by shape only, since that moment is still in 1969 in some time
  // zones. The prefix takes 9 characters and the date 10, which puts the space at index 19; the
  // size is asserted first so that the index exists.
  ASSERT_EQ(id.size(), std::string("vellumix-1970-01-01 00:00:00").size()) << id;
  EXPECT_TRUE(id.starts_with("vellumix-19")) << id;
  EXPECT_EQ(id[19], ' ');
  // The configuration's own name is cut from the end, with or without a closing slash. A folder
  // ending in another name comes back unchanged, with no slash added.
  const std::pair<std::string_view, std::string_view> folders[] = {
      {"/p/WEBT/local/vellumix/Draft", "/p/WEBT/local/vellumix/"},
      {"/p/WEBT/local/vellumix/Draft/", "/p/WEBT/local/vellumix/"},
      {"/p/WEBT/local/vellumix/Other", "/p/WEBT/local/vellumix/Other"},
  };
  for (auto [in, out] : folders) EXPECT_EQ(workingFolder(in, "Draft"), out) << in;
}

// The optional third argument is the detail of the failure and goes on a line of its own after the
// sentence.
TEST(ConfigChoice, RefusedSwitchesSayWhyAndThatTheChoiceStays) {
  EXPECT_EQ(switchRefusalMessage(SwitchRefusal::None, "X"), "");
  EXPECT_EQ(switchRefusalMessage(SwitchRefusal::NoProject, "WEBT"),
            "Project WEBT is not in the project folders any more; it stays as it was.");
  EXPECT_EQ(switchRefusalMessage(SwitchRefusal::NoConfigFile, "Draft"),
            "Configuration Draft has no settings file (vellumix.cfg); the configuration stays as it was.");
  EXPECT_EQ(switchRefusalMessage(SwitchRefusal::UnreadableConfig, "Draft", "line 3: no section"),
            "The settings of configuration Draft cannot be read; the configuration stays as it was.\n"
            "line 3: no section");
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

TEST(ConfigLock, TheLockButtonsSteps) {
  // The legacy digests are compared with fixed texts, because a change in them would leave locks
  // stored in that form impossible to open. The other digest is checked only through lockStep
  // accepting it.
  const std::string secret = legacyLockDigest("secret");
  const std::string salted = configLockDigest("secret");
  const std::string empty = legacyLockDigest("");
  EXPECT_EQ(empty, "1B2M2Y8AsgTpgAmY7PhCfg==");
  EXPECT_EQ(secret, "Xr3iwEcK8GOQv6kT6hwscZ==");
  struct Case {
    PasswordResponse response;
    std::string_view password;
    std::string stored;
    LockStep step;
  };
  // The response is judged first: anything but Ok gives Nothing, even with the right password.
  // After that an empty stored value means unlocked, so Ok locks or asks for a password. Otherwise
  // the password must match the stored digest in either form, and case matters.
  const Case cases[] = {
      {PasswordResponse::Ok, "secret", "", LockStep::Lock},
      {PasswordResponse::Ok, "", "", LockStep::NeedPassword},
      // Cancel (and closing the dialog) neither locks nor unlocks.
      {PasswordResponse::Cancel, "", "", LockStep::Nothing},
      {PasswordResponse::Cancel, "secret", secret, LockStep::Nothing},
      {PasswordResponse::Other, "secret", secret, LockStep::Nothing},
      {PasswordResponse::Ok, "secret", secret, LockStep::Unlock},
      {PasswordResponse::Ok, "secret", salted, LockStep::Unlock},
      {PasswordResponse::Ok, "Secret", secret, LockStep::WrongPassword},
      {PasswordResponse::Ok, "", secret, LockStep::WrongPassword},
      // A lock an older version made by cancelling opens with an empty password.
      {PasswordResponse::Ok, "", empty, LockStep::Unlock},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lockStep(c.response, c.password, c.stored), c.step) << c.password << " / " << c.stored;
}

}  // namespace
}  // namespace vellumix
