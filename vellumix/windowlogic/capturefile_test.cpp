/*
 * Pins down the capture format from three sides: the JSON event list, the rule for member names,
 * and an archive opened from disk. The event and member tests call the free functions on literals
 * and need no files. The archive tests write a zip or a folder into a temporary directory of their
 * own, open it, and compare what comes out or which message the refusal carries. The messages are
 * spelled out, so a change of wording in the parser or the name check has to be made here too.
 */
#include "vellumix/windowlogic/capturefile.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(CaptureEvents, RoundTripThroughEventsJson) {
  // The values take the round trip through a double, a boolean, a non-ASCII text, an integer and
  // null. One event has no id, which must come back as none and not as an empty text.
  std::vector<CaptureEvent> events = {
      {"s_fontsize", "set", SettingValue(12.5), {}},
      {"c_hyphenate", "set", SettingValue(true), {}},
      {"t_runningHead", "set", SettingValue(std::string("Ruth – Éphraïm")), {}},
      {"nbk_Main", "set", SettingValue(3), {}},
      {"ecb_savedConfig", "set", SettingValue(), {}},
      {"b_print", "signal", {}, {"clicked"}},
      {std::nullopt, "signal", {}, {"change-current-page", "1"}},
      {"tv_Styles", "rowactivated", {}, {"0:2", "1"}},
  };
  std::string text = writeEvents(events);
  // Searching across the line breaks fixes the indentation of three nested levels at 4, 8 and 12
  // spaces, which the comparison of parsed events below could not notice.
  EXPECT_NE(text.find("\n    \"events\": [\n        [\n            \"s_fontsize\","), std::string::npos) << text;
  EXPECT_NE(text.find("Ruth – Éphraïm"), std::string::npos);  // non-ASCII kept
  EXPECT_EQ(parseEvents(text), events);
}

TEST(CaptureEvents, RefusesWhatIsNoEventList) {
  // Event numbers in the messages count from 1, so the sole event of a list is event 1.
  const struct {
    const char* text;
    const char* msg;
  } cases[] = {
      {"[", "events.json: not JSON"},
      {"{\"ev\": []}", "events.json: no \"events\" list"},
      {"{\"events\": [[\"a\"]]}", "events.json: event 1 is no list of a widget id and a kind"},
      {"{\"events\": [[1, \"set\", 2]]}", "events.json: event 1: the widget id is no text"},
      {"{\"events\": [[\"a\", \"set\"]]}", "events.json: event 1: a \"set\" holds one value"},
      {"{\"events\": [[\"a\", \"set\", {\"x\": 1}]]}", "events.json: event 1: the value is no setting value"},
      {"{\"events\": [[\"a\", \"signal\"]]}", "events.json: event 1: a \"signal\" names its signal"},
      {"{\"events\": [[\"a\", \"rowactivated\", \"0\"]]}",
       "events.json: event 1: a \"rowactivated\" holds a path and a column"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(parseEvents(c.text), CaptureFileError, c.msg);
  }
}

TEST(CaptureMembers, ClassifiesSettingsFilesAndRefusesEverythingElse) {
  using M = CaptureMember;
  // The expected members are filled in field order: name, before, project, config, file. An empty
  // config means the file lies at project level.
  EXPECT_EQ(classifyMember("before/WEBT/Settings.xml"), (M{"before/WEBT/Settings.xml", true, "WEBT", {}, "Settings.xml"}));
  EXPECT_EQ(classifyMember("after/WEBT/Default/vellumix.cfg"),
            (M{"after/WEBT/Default/vellumix.cfg", false, "WEBT", "Default", "vellumix.cfg"}));
  // These names are accepted but stand for no settings file, so the answer is none and not an
  // exception.
  for (const char* name : {"events.json", "before/", "after/WEBT/", "after/WEBT/Default/"})
    EXPECT_EQ(classifyMember(name), std::nullopt) << name;
  EXPECT_EQ(classifyMember("before/P/C/vellumix.sty")->inProject(), fs::path("shared/vellumix/C/vellumix.sty"));
  // Besides the climbing names, the list holds well-formed paths at a wrong depth:
  // "after/P/Settings.xml" lacks the configuration, and "after/P/C/D/" is one folder deeper than
  // the "after/WEBT/Default/" accepted above.
  for (const char* name :
       {"../x", "x", "/before/P/f", "before/P/../../evil", "before/../f", "before/P/C/../f", "before//f", "before/./f",
        "before/P\\..\\f", "before/C:/f", "after/P/Settings.xml", "before/P/C/D/f", "after/P/C/D/"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW_MSG(classifyMember(name), CaptureFileError, std::string("Refused member '") + name + "'");
  }
}

TEST(CaptureArchive, RefusesAZipWithAMemberLeadingOutside) {
  testsupport::TempDir tmp;
  {
    ZipWriter w(tmp / "bad.zip");
    w.add("events.json", "{\"events\": []}");
    w.add("before/WEBT/Default/vellumix.cfg", "[config]\n");
    // The two members before this one have permitted forms, so the refusal must come from here:
    // one bad name rejects the good ones with it.
    w.add("../x", "gotcha");
    w.close();
  }
  EXPECT_THROW_MSG(CaptureArchive(tmp / "bad.zip"), CaptureFileError,
                   (tmp / "bad.zip").string() + ": Refused member '../x'");
}

TEST(CaptureArchive, ReadsAZipAndAFolderAlike) {
  testsupport::TempDir tmp;
  const std::string events = "{\"events\": [[\"s_fontsize\", \"set\", \"11\"]]}";
  {
    ZipWriter w(tmp / "rec.zip");
    // The folder entry is a zip member but no settings file, and neither is events.json, so the
    // four entries yield two members below.
    w.add("before/", "", {.bzip2 = true});
    w.add("before/WEBT/Default/vellumix.cfg", "[config]\n", {.bzip2 = true});
    w.add("after/WEBT/Default/vellumix.cfg", "[config]\nx = 1\n", {.bzip2 = true});
    w.add("events.json", events, {.bzip2 = true});
    w.close();
  }
  testsupport::writeFile(tmp / "rec" / "before" / "WEBT" / "Default" / "vellumix.cfg", "[config]\n");
  testsupport::writeFile(tmp / "rec" / "after" / "WEBT" / "Default" / "vellumix.cfg", "[config]\nx = 1\n");
  testsupport::writeFile(tmp / "rec" / "events.json", events);
  for (const fs::path& file : {tmp / "rec.zip", tmp / "rec"}) {
    SCOPED_TRACE(file.string());
    CaptureArchive a(file);
    ASSERT_EQ(a.members().size(), 2u);
    // Members are sorted by name, so the "after" file has index 0 although the "before" file was
    // written first.
    EXPECT_EQ(a.members()[0].name, "after/WEBT/Default/vellumix.cfg");
    EXPECT_EQ(a.read(a.members()[0]), "[config]\nx = 1\n");
    EXPECT_TRUE(a.members()[1].before);
    ASSERT_EQ(a.events().size(), 1u);
    // The event holds "11" in quotes, so it must stay a text and not become a number.
    EXPECT_EQ(a.events()[0].value, SettingValue(std::string("11")));
  }
  // A file directly under "before/" has no project part. It is added only now because the loop
  // above needs the folder to open.
  testsupport::writeFile(tmp / "rec" / "before" / "x", "");
  EXPECT_THROW_MSG(CaptureArchive(tmp / "rec"), CaptureFileError, (tmp / "rec").string() + ": Refused member 'before/x'");
}

}  // namespace
}  // namespace vellumix
