/*
 * Checks the form fields by position, since the order of the values decides which key each one
 * gets. The tests pass no keys and so also cover the generated names "f1", "f2" and so on. One
 * test feeds the fields through prefilledUrl to see the finished address.
 */
#include "vellumix/windowlogic/requestforms.h"

#include <gtest/gtest.h>

#include <map>

#include "vellumix/windowlogic/windowlinks.h"

namespace vellumix {
namespace {

TEST(RequestForms, UserNameIsTheListsFirstLine) {
  // In the last case the first line holds just a carriage return, which is stripped, leaving an
  // empty name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Ada Writer \nBen\n", "Ada Writer"}, {"Solo", "Solo"}, {"", ""}, {"\r\nBen", ""}};
  for (const auto& [text, name] : cases) EXPECT_EQ(userNameFromList(text), name) << text;
}

TEST(RequestForms, IllustrationRequestInFormOrder) {
  auto f = illustrationRequestFields({"Test Bible", "Ada Writer", "Some Press", {"ab00001", "cd00002"}});
  ASSERT_EQ(f.size(), 10u);
  EXPECT_EQ(f[0], (std::pair<std::string, std::string>{"f1", "Test Bible"}));
  EXPECT_EQ(f[3].second, "ab00001,+cd00002");
  EXPECT_EQ(f[4].second, f[5].second);
  EXPECT_EQ(f[6].second, "2. Typesetting for print publications using Vellumix.");
  EXPECT_EQ(f[9], (std::pair<std::string, std::string>{"f10", "Yes"}));
  // Every blank, answers included, is a "+" in the address.
  const std::string url = prefilledUrl("https://forms.example.invalid/r?usp=pp_url", f);
  EXPECT_EQ(url.find(' '), std::string::npos);
  EXPECT_NE(url.find("&f1=Test+Bible&f2=Ada+Writer&f3=Some+Press&f4=ab00001,+cd00002&f5=1.+I+am"), std::string::npos);
}

TEST(RequestForms, PermissionRequestWithAndWithoutRegistry) {
  const std::map<std::string, std::string, std::less<>> vars = {
      {"pubentity", "Some Press"}, {"country", "Ghana"},        {"languagename", "Twi"},    {"langiso", "tw"},
      {"maintitle", "Ruth"},       {"englishtitle", "Ruth EN"}, {"copiesprinted", "500"},  {"pubtype", "Portion"}};
  // The lookup dereferences the result without a check, so `vars` must hold each name the builder
  // asks for: the seven of its loop and "pubtype".
  auto look = [&](std::string_view k) { return vars.find(k)->second; };
  PermissionRequest in{"Ada", "https://registry.example.invalid/p/42", true, {"RUT", "JON"}, {"ab00001"}};
  auto f = permissionRequestFields(in, look);
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(f[1].second, "Yes");
  EXPECT_EQ(f[2].second, "https://registry.example.invalid/p/42");
  EXPECT_EQ(f[3].second, "Some Press");
  // The looked-up variables start at index 3, so the seventh, "copiesprinted", is at 3 + 6 = 9.
  EXPECT_EQ(f[9].second, "500");
  EXPECT_EQ(f[10].second, "Yes");
  EXPECT_EQ(f[12].second, "Portion (RUT JON)");
  EXPECT_EQ(f[15], (std::pair<std::string, std::string>{"f16", "No"}));

  in.registryPage.clear();
  in.sensitive = false;
  auto g = permissionRequestFields(in, look);
  // Dropping the registry page moves each later value down by one index, so the answer on
  // sensitivity goes from 10 to 9.
  ASSERT_EQ(g.size(), 15u);
  EXPECT_EQ(g[1], (std::pair<std::string, std::string>{"f2", "No"}));
  // The other fields keep their keys.
  EXPECT_EQ(g[2], (std::pair<std::string, std::string>{"f4", "Some Press"}));
  EXPECT_EQ(g[9].second, "No");
}

}  // namespace
}  // namespace vellumix
