// The two web forms of the illustration service as plain data: the fields a
// request for access to a configuration's illustrations and a request for
// permission to print them carry, in the order the forms take them, and the
// user name the forms are signed with.  The window (gui/gtkview_forms.cpp)
// gathers the inputs, turns the fields into a pre-filled address
// (prefilledUrl, windowlogic/windowlinks.h) and opens it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// The user name: the first line of the host's user list, without
// surrounding white space; empty for an empty list.
std::string userNameFromList(std::string_view text);

// The request for access to illustrations.  `keys` are the form's field
// keys, one per field in order (10); missing keys are named "f<n>".
struct IllustrationRequest {
  std::string projectName;  // the host project's full name
  std::string userName;
  std::string pubEntity;
  std::vector<std::string> pictures;
};
FormFields illustrationRequestFields(const IllustrationRequest& in, const std::vector<std::string>& keys = {});

// The request for permission to print illustrations.  `vars` looks up a
// publication variable; `registryPage` is the project's registry page when
// the host project is registered (else empty, and the form's field for it,
// the third, is left out).  `keys` name all 16 fields; missing keys are
// "f<n>".
struct PermissionRequest {
  std::string userName;
  std::string registryPage;
  bool sensitive = false;
  std::vector<std::string> books;
  std::vector<std::string> pictures;
};
FormFields permissionRequestFields(const PermissionRequest& in, const std::function<std::string(std::string_view)>& vars,
                                   const std::vector<std::string>& keys = {});

}  // namespace vellumix
