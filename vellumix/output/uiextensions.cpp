/*
 * Turns the JSON text of a menu-extension file into checked entries plus warnings.
 * readUIExtensions loads the bytes and hands them to parseUIExtensions, which checks the array
 * elements one by one, so a bad element costs only itself. Malformed JSON is caught and becomes a
 * warning, so a caller has to look at the warnings to tell a broken file from an empty one.
 */
#include "vellumix/output/uiextensions.h"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "markweft/ustring.h"

namespace vellumix {

namespace {

// The member as text: "" when absent; false when it is there but no text.
bool textMember(const nlohmann::json& obj, const char* name, std::string& out) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

UIExtensionsRead parseUIExtensions(std::string_view bytes, const std::string& fname) {
  UIExtensionsRead out;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore));
  } catch (const nlohmann::json::exception& e) {
    out.warnings.push_back("UIExtensions.json read failed: " + fname + ": " + e.what());
    return out;
  }
  if (!doc.is_array()) return out;
  std::set<std::string> seen;
  std::size_t n = 0;
  for (const nlohmann::json& el : doc) {
    // Counted before the checks, so a warning gives the element's 1-based place in the array,
    // skipped ones included.
    ++n;
    std::string where = fname + ": entry " + std::to_string(n);
    if (!el.is_object()) {
      out.warnings.push_back(where + " is not an object: skipped");
      continue;
    }
    UIExtension e;
    if (!textMember(el, "id", e.id) || !textMember(el, "type", e.type) || !textMember(el, "menuEntry", e.menuEntry) ||
        !textMember(el, "tooltip", e.tooltip) || !textMember(el, "content", e.content)) {
      out.warnings.push_back(where + " has a member that is no text: skipped");
      continue;
    }
    if (e.id.empty() || e.type.empty() || e.menuEntry.empty()) {
      out.warnings.push_back(where + " lacks an id, type or menuEntry: skipped");
      continue;
    }
    // Entries rejected above never reach this set, so they do not reserve their id for a later
    // one.
    if (!seen.insert(e.id).second) {
      out.warnings.push_back(where + " repeats the id \"" + e.id + "\": skipped");
      continue;
    }
    out.entries.push_back(std::move(e));
  }
  return out;
}

UIExtensionsRead readUIExtensions(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that exists but cannot be opened leaves the stream failed, and that ends here.
  if (!in.good() && !in.eof()) return {{}, {"UIExtensions.json read failed: " + file.string() + ": cannot read"}};
  return parseUIExtensions(bytes, file.string());
}

}  // namespace vellumix
