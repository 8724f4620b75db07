// Plain decisions of the window's project and configuration choice: what a
// configuration name may hold, the check of a new name in the save-as
// dialog, which configuration the list keeps chosen, and what the window
// does when a switch cannot be made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

// The configuration every project has.
inline constexpr std::string_view DefaultConfigName = "Default";

// The name with every character other than "-", "_", "(", ")", a to z,
// A to Z and 0 to 9 dropped: "My Config!" gives "MyConfig".
std::string cleanConfigName(std::string_view name);

// What the save-as dialog says about a name as it is typed, and whether OK
// may be pressed.
struct NewNameCheck {
  bool ok = false;
  std::string message;  // for l_configNameMsg; empty: nothing to say
  friend bool operator==(const NewNameCheck&, const NewNameCheck&) = default;
};
// A name with characters cleanConfigName drops: "Do not use spaces or
// special characters"; an empty name: nothing, and no OK; a name `exists`
// answers true for: "That Configuration already exists.\nUse another
// name."; any other name: no message, OK.  (The texts are translated.)
NewNameCheck checkNewConfigName(std::string_view name, const std::function<bool(const std::string&)>& exists);

// The same check for the name of a project made from a text bundle:
// "That Project already exists.\nUse another name." when `exists` answers
// true (a folder of that name in the first projects folder).
NewNameCheck checkNewProjectName(std::string_view name, const std::function<bool(const std::string&)>& exists);

// The configuration the main list keeps chosen after a refill: the one the
// user settings remember for the project, else the combo's text; either only
// when the project has it, else "Default".
std::string keptConfigChoice(const std::vector<std::string>& names, const std::optional<std::string>& remembered,
                             std::string_view current);

// The columns of the project chooser for `n` projects: the whole part of n
// to the power 0.6 up to 70 projects (at least 1), else 5.
int projectChooserColumns(std::size_t n);

// What a copy into another project does when that project has the
// configuration already (r_copyConfig): "noReplace" leaves it, "merge"
// merges into it, "overwrite" replaces it.
enum class CopyMode { NoReplace, Merge, Overwrite };
// The mode of an r_copyConfig member's name; NoReplace for any other.
CopyMode copyModeOf(std::string_view member);

// The text a project's "unique.id" gets when a configuration is copied into
// it: "vellumix-" and the local date and time, "2026-12-15 21:49:58".
std::string uniqueIdText(std::int64_t secondsSinceEpoch);

// The folder that holds the print folders of all configurations: the
// configuration's print folder with its name cut off the end.
std::string workingFolder(std::string_view printFolder, std::string_view cfgname);

// Why a switch to a project or configuration cannot be made, for the
// message that tells the user (the previous choice stays).
enum class SwitchRefusal {
  None,
  NoProject,         // the project is not found in the project trees
  NoConfigFile,      // the configuration folder holds no vellumix.cfg
  UnreadableConfig,  // its vellumix.cfg cannot be read
};
// The message for a refusal ("" for None); `name` is the project or the
// configuration, `detail` what reading said (may be empty).
std::string switchRefusalMessage(SwitchRefusal why, std::string_view name, std::string_view detail = {});

}  // namespace vellumix

namespace vellumix {

// ---- the configuration lock ----

// How the password dialog ended.
enum class PasswordResponse { Ok, Cancel, Other };
// What pressing the lock button does.
enum class LockStep {
  Nothing,        // the dialog was cancelled or closed, or there is nothing to do
  Lock,           // store the digest of the password and save at once
  Unlock,         // the password matches: empty the lock
  WrongPassword,  // the lock stays
  NeedPassword,   // OK with no password on an unlocked configuration: nothing is locked
};
// The step for the dialog's `response` with the typed `password` and the
// configuration's `stored` lock (empty: unlocked).  Cancel never locks or
// unlocks; an empty password never locks (it would be a lock anyone opens
// by pressing OK), but opens a lock an older version made with it.
LockStep lockStep(PasswordResponse response, std::string_view password, std::string_view stored);

}  // namespace vellumix
