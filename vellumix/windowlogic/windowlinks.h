// The plain decisions of the window's ways onto the internet and of the
// outside material it brings in: version comparison and the update
// button's colour, pre-filled web-form addresses and the permission request
// letter, the pictures a configuration uses, the project id proposed for a
// text bundle, the sorted insertion of new names into the window's lists,
// the image-set terms box, and the deletion of the print working folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

// ---- update check ----

// Compares two versions of whole numbers separated by "." (the shorter
// padded with zeros): -1, 0 or 1 as `a` is older, the same or newer than
// `b`; no value when a part is no whole number.
std::optional<int> compareVersions(std::string_view a, std::string_view b);

// What a check found.
struct UpdateNotice {
  bool newer = false;
  std::string colour;   // "blue", "orange" or "red"
  std::string message;  // why the button has that colour
  std::string tooltip;  // the message, a line break and the invitation
};

// Installation ages, in seconds.
inline constexpr double TwoMonths = 5184000;
inline constexpr double SixMonths = 15552000;

// The notice for `available` against the program's `current` version with
// the installation `ageSeconds` old; no value when a version is unreadable.
std::optional<UpdateNotice> updateNotice(std::string_view available, std::string_view current, double ageSeconds);

// Fetches the update document (JSON with "version") and compares it with
// `current`; no value after any failure (network, certificate, format),
// which is logged.  `fetch` gets the document's text (tests stand in).
std::optional<UpdateNotice> checkForUpdate(const std::function<std::string()>& fetch, std::string_view current,
                                           double ageSeconds);

// Whether a check is due: 300 s after the window started, then once a day
// after the last check ("checkedupdate"; 0: never).
bool updateCheckDue(double now, double startedtime, double checkedupdate);

// ---- web forms ----

// The pre-filled address: `base`, then "&key=value" per field in order, and
// every blank of the whole address written as "+".
std::string prefilledUrl(std::string_view base, const std::vector<std::pair<std::string, std::string>>& fields);

// The pictures of a configuration: for every picture whose anchor begins
// with one of `books`, its source name without its last five characters, in
// lower case.  `pictures` are (anchor, source) pairs.
std::vector<std::string> picsInConfig(const std::vector<std::pair<std::string, std::string>>& pictures,
                                      const std::vector<std::string>& books);

// The publication variables a permission request needs, with the
// placeholder each takes when it is not set, in the order they are checked.
const std::vector<std::pair<std::string, std::string>>& permissionPlaceholders();

// The letter that asks the permissions office for the pictures when the
// web form cannot be used.  `vars` looks up a publication variable.
struct PermissionLetter {
  std::string addressee;  // the office's addressee block
  std::string userName;
  std::vector<std::string> books;
  std::vector<std::string> pictures;
  bool sensitive = false;
};
std::string permissionLetter(const PermissionLetter& in, const std::function<std::string(std::string_view)>& vars);

// ---- bundles and image sets ----

// The project id for a bundle: `proposed` while `exists` says it is taken,
// made unique by raising a last digit by one (a 9 becomes 10) or appending
// "1".  Gives up (answers the last try) after 10000 steps.
std::string uniqueProjectId(std::string proposed, const std::function<bool(const std::string&)>& exists);

// Where `name` goes into a list kept sorted without regard to case: the
// index before the first entry that sorts after it, or the end; no value
// when the list has the name already (compared without regard to case).
std::optional<std::size_t> sortedInsertIndex(const std::vector<std::string>& list, std::string_view name);

// The terms box's text for an image set.
std::string imageSetTermsText(std::string_view name, std::string_view readme);

// ---- print working folders ----

// Deletes each folder that exists, with everything in it; answers the
// folders that could not be deleted completely, each once.
std::vector<std::filesystem::path> deleteFolders(const std::vector<std::filesystem::path>& folders);

}  // namespace vellumix
