/*
 * Holds the decisions behind the project and configuration choice as functions of their arguments,
 * so the window only has to gather input and act on the answer. Names pass through one filter,
 * cleanConfigName, which both name checks use as their test. Whether a name is taken is asked
 * through a callback, which keeps the file system out of here. The lock step likewise only says
 * what to do; storing or emptying the lock is left to the caller.
 */
#include "vellumix/windowlogic/configchoice.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "vellumix/model/config.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

// The ranges are written out so that the answer does not depend on the locale. The bytes of a
// non-ASCII UTF-8 letter lie outside them, so such a letter is dropped whole.
bool allowedInName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '(' || c == ')';
}

}  // namespace

std::string cleanConfigName(std::string_view name) {
  std::string out;
  for (char c : name)
    if (allowedInName(c)) out += c;
  return out;
}

NewNameCheck checkNewConfigName(std::string_view name, const std::function<bool(const std::string&)>& exists) {
  // An empty name equals its cleaned form and so passes on to the next test, which withholds OK
  // without a message. `exists` is asked last and therefore sees only names of permitted
  // characters; an empty callback skips that question.
  if (cleanConfigName(name) != name) return {false, _("Do not use spaces or special characters")};
  if (name.empty()) return {false, ""};
  if (exists && exists(std::string(name))) return {false, _("That Configuration already exists.\nUse another name.")};
  return {true, ""};
}

NewNameCheck checkNewProjectName(std::string_view name, const std::function<bool(const std::string&)>& exists) {
  if (cleanConfigName(name) != name) return {false, _("Do not use spaces or special characters")};
  if (name.empty()) return {false, ""};
  if (exists && exists(std::string(name))) return {false, _("That Project already exists.\nUse another name.")};
  return {true, ""};
}

std::string keptConfigChoice(const std::vector<std::string>& names, const std::optional<std::string>& remembered,
                             std::string_view current) {
  // A remembered name that the project no longer has does not fall back to the current one: with
  // "Old" remembered, "A" current and the names "A" and "Default", the result is "Default".
  std::string want = remembered ? *remembered : std::string(current);
  if (std::find(names.begin(), names.end(), want) != names.end()) return want;
  return std::string(DefaultConfigName);
}

int projectChooserColumns(std::size_t n) {
  if (n > 70) return 5;
  // The cast cuts off the fraction: 10 projects give 3.98 and so 3 columns. For no projects the
  // power is 0, and max raises it to 1.
  return std::max(1, static_cast<int>(std::pow(static_cast<double>(n), 0.6)));
}

CopyMode copyModeOf(std::string_view member) {
  if (member == "merge") return CopyMode::Merge;
  if (member == "overwrite") return CopyMode::Overwrite;
  return CopyMode::NoReplace;
}

std::string uniqueIdText(std::int64_t secondsSinceEpoch) {
  std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm local{};
  // localtime_r fills the caller's own struct, so threads do not share a buffer as they would with
  // localtime.
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return "vellumix-" + std::string(buf);
}

std::string workingFolder(std::string_view printFolder, std::string_view cfgname) {
  std::string_view f = printFolder;
  while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.remove_suffix(1);
  // The trailing separators had to go first, or the name would not be found at the end. The
  // separator before the name stays: "/p/print/Default/" with "Default" gives "/p/print/". A
  // folder that does not end in the name comes back without its trailing separators.
  if (!cfgname.empty() && f.ends_with(cfgname)) f.remove_suffix(cfgname.size());
  return std::string(f);
}

std::string switchRefusalMessage(SwitchRefusal why, std::string_view name, std::string_view detail) {
  std::string msg;
  switch (why) {
    case SwitchRefusal::None:
      return "";
    case SwitchRefusal::NoProject:
      msg = f_("Project {name} is not in the project folders any more; it stays as it was.",
               {{"name", std::string(name)}});
      break;
    case SwitchRefusal::NoConfigFile:
      msg = f_("Configuration {name} has no settings file (vellumix.cfg); the configuration stays as it was.",
               {{"name", std::string(name)}});
      break;
    case SwitchRefusal::UnreadableConfig:
      msg = f_("The settings of configuration {name} cannot be read; the configuration stays as it was.",
               {{"name", std::string(name)}});
      break;
  }
  // The detail goes on a line of its own below the sentence. None has returned earlier, so its
  // message stays empty even with a detail.
  if (!detail.empty()) msg.append("\n").append(detail);
  return msg;
}

}  // namespace vellumix

namespace vellumix {

LockStep lockStep(PasswordResponse response, std::string_view password, std::string_view stored) {
  if (response != PasswordResponse::Ok) return LockStep::Nothing;
  // The stored lock decides what the password means: with none it would become the new lock,
  // otherwise it is compared with the stored one. An empty password is turned away only in the
  // first case.
  if (stored.empty()) return password.empty() ? LockStep::NeedPassword : LockStep::Lock;
  return configLockMatches(stored, password) ? LockStep::Unlock : LockStep::WrongPassword;
}

}  // namespace vellumix
