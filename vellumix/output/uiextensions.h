// The custom entries of the preview's paragraph menu, read from
// "UIExtensions.json" in the configuration folder: a JSON array of objects
// with "id", "type", "menuEntry" (required, non-empty texts), "tooltip" and
// "content" (optional texts).  An entry of type "trigger" is a check item
// that switches the trigger named by its content on the clicked paragraph.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

struct UIExtension {
  std::string id, type, menuEntry, tooltip, content;
  friend bool operator==(const UIExtension&, const UIExtension&) = default;
};

struct UIExtensionsRead {
  std::vector<UIExtension> entries;
  // One line for each entry passed over, and for a file that is no JSON
  // ("UIExtensions.json read failed: <file>: <why>").
  std::vector<std::string> warnings;
};

// Reads the file's bytes (UTF-8, undecodable bytes dropped).  Elements that
// are not objects, objects without a non-empty id, type or menu entry, a
// member of the wrong kind and an id seen before are passed over with a
// warning; a top level that is not an array gives no entries.
UIExtensionsRead parseUIExtensions(std::string_view bytes, const std::string& fname = "UIExtensions.json");
// The same for a file; a missing file gives nothing and no warning.
UIExtensionsRead readUIExtensions(const std::filesystem::path& file);

}  // namespace vellumix
