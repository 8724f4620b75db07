// Paths with path variables.  Relative forms are made lexically (after
// making both sides absolute), never by asking the file system.
#include "vellumix/services/utils_paths.h"

#include <algorithm>

#include "markweft/ustring.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// `p` relative to `base` (both made absolute and normalised, as text only);
// no value when none exists (another root).
std::optional<std::string> relativeText(const fs::path& p, const fs::path& base) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  fs::path b = fs::absolute(base, ec);
  if (ec) return std::nullopt;
  // Normalising keeps a trailing separator; left in, "/a/b/" against "/a" would give "b/" instead
  // of "b".
  a = withoutTrailingSlash(a.lexically_normal());
  b = withoutTrailingSlash(b.lexically_normal());
  if (a.root_name() != b.root_name()) return std::nullopt;
  fs::path r = a.lexically_relative(b);
  if (r.empty()) return std::nullopt;
  return r.generic_string();
}

}  // namespace

fs::path withoutTrailingSlash(fs::path p) {
  // A path that ends in a separator has an empty filename, and parent_path then drops only that
  // empty part.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

bool staysInside(const fs::path& rel) {
  if (rel.empty() || rel.is_absolute()) return false;
  // Parts are compared whole and the path is not normalised first: "a..b" passes, while "a/../b"
  // is refused although it would end up inside.
  for (const auto& part : rel)
    if (part == "..") return false;
  return true;
}

// ---- Path ----

Path::Path(std::string_view text, const PathVarView* view) {
  if (view && hasPrefix(text, "${")) {
    auto close = text.find('}');
    if (close != std::string_view::npos) {
      std::string name(text.substr(2, close - 2));
      VarLib lib = create_varlib(*view);
      auto it = std::find_if(lib.begin(), lib.end(), [&](const auto& kv) { return kv.first == name; });
      // A known name whose folder the view cannot give is absent from the list, so it throws here
      // as well.
      if (it == lib.end()) throw UnknownNameError("unknown path variable: " + name);
      // The rest starts after the "}" and one separator.
      std::string_view rest = close + 2 < text.size() ? text.substr(close + 2) : std::string_view();
      // Joining an empty rest would add a separator ("/p" would become "/p/"), so a variable alone
      // gives its folder untouched.
      path_ = rest.empty() ? it->second : it->second / fs::path(std::string(rest));
      return;
    }
  }
  path_ = fs::path(std::string(text));
}

VarLib Path::create_varlib(const PathVarView& view) {
  VarLib lib;
  if (auto prj = view.projectPath()) {
    // Both names have the same folder and withvars replaces its choice only for a strictly shorter
    // form, so the first one listed is the one written.
    lib.emplace_back("prjdir", *prj);
    lib.emplace_back("settingsdir", *prj);
  }
  if (auto work = view.printPath()) lib.emplace_back("workingdir", *work);
  lib.emplace_back("pdfassets", pycodedir() / "PDFassets");
  return lib;
}

std::string Path::withvars(const PathVarView& view, const std::optional<fs::path>& relto) const {
  // The join drops relto when path_ is absolute.
  fs::path p = relto ? *relto / path_ : path_;
  std::string plain = p.generic_string();
  std::size_t bestLen = markweft::cpLength(plain);
  std::optional<std::string> best;
  for (const auto& [name, folder] : create_varlib(view)) {
    auto rel = relativeText(p, folder);
    if (!rel) continue;
    // Only the relative part is measured, without the variable: for "/p/local/x.pdf" under "/p",
    // "local/x.pdf" (11) beats the plain 14, while for "/q" the form "../q" (4) loses to 2.
    std::size_t len = markweft::cpLength(*rel);
    if (len < bestLen) {
      bestLen = len;
      // The folder itself is written as the variable alone.
      best = *rel == "." ? "${" + name + "}" : "${" + name + "}/" + *rel;
    }
  }
  return best ? *best : plain;
}

// ---- path helpers ----

std::optional<std::string> saferelpath(const std::optional<std::string>& p, const std::string& r) {
  if (!p || p->empty()) return p;
  auto rel = relativeText(*p, r);
  if (!rel) return p;
  while (rel->size() > 1 && rel->back() == '/') rel->pop_back();
  return rel;
}

std::optional<std::string> physicalRelpath(const std::optional<std::string>& p, const std::string& r) {
  if (!p || p->empty()) return p;
  auto resolved = [](const std::string& path) {
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and appends the rest, so
    // a file not yet written works too; on an error the text is used unresolved.
    fs::path real = fs::weakly_canonical(path, ec);
    return ec ? path : real.string();
  };
  return saferelpath(resolved(*p), resolved(r));
}

}  // namespace vellumix
