// Language and colour scheme of the text views, from the data folder.
#include "vellumix/gui/syntax.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "vellumix/services/utils_files.h"

namespace vellumix {

// Chooses a text buffer's highlighting from a file name. highlightAs maps the extension to a
// language id, then looks up language and scheme in GtkSourceView's default managers. It reaches
// these through syntaxLanguages and syntaxSchemes, which first point both at the data folder, so a
// lookup should go through them too.
std::filesystem::path syntaxFolder() { return pycodedir() / "syntax"; }

// Only the last extension counts, in any case: "A.SFM" matches ".sfm", while "a.tex.bak" gives
// ".bak" and so an empty id.
std::string syntaxLanguageFor(std::string_view fileName) {
  std::string ext = std::filesystem::path(fileName).extension().string();
  // tolower is undefined for negative values, hence the unsigned char.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> byExtension{{
      {".sfm", kUsfmLanguage},
      {".usfm", kUsfmLanguage},
      {".sty", kUsfmLanguage},
      {".tex", kTexLanguage},
      {".cfg", kIniLanguage},
      {".ini", kIniLanguage},
  }};
  for (const auto& [e, id] : byExtension)
    if (ext == e) return std::string(id);
  return {};
}

void useSyntaxFolder(GtkSourceLanguageManager* languages, GtkSourceStyleSchemeManager* schemes) {
  std::string folder = syntaxFolder().string();
  const gchar* path[] = {folder.c_str(), nullptr};
  // This replaces the search path, so the library's usual folders are no longer looked in.
  gtk_source_language_manager_set_search_path(languages, const_cast<gchar**>(path));
  gtk_source_style_scheme_manager_set_search_path(schemes, const_cast<gchar**>(path));
}

namespace {

void pointDefaultsAtSyntaxFolder() {
  // The static's initialiser runs on the first call only; later calls leave the paths alone.
  static const bool done = [] {
    useSyntaxFolder(gtk_source_language_manager_get_default(), gtk_source_style_scheme_manager_get_default());
    return true;
  }();
  (void)done;
}

}  // namespace

GtkSourceLanguageManager* syntaxLanguages() {
  pointDefaultsAtSyntaxFolder();
  return gtk_source_language_manager_get_default();
}

GtkSourceStyleSchemeManager* syntaxSchemes() {
  pointDefaultsAtSyntaxFolder();
  return gtk_source_style_scheme_manager_get_default();
}

void highlightAs(GtkSourceBuffer* buffer, std::string_view fileName) {
  gtk_source_buffer_set_style_scheme(
      buffer, gtk_source_style_scheme_manager_get_scheme(syntaxSchemes(), std::string(kSyntaxScheme).c_str()));
  std::string id = syntaxLanguageFor(fileName);
  // An empty id gives a null language, which clears one set earlier and turns highlighting off
  // below.
  GtkSourceLanguage* lang =
      id.empty() ? nullptr : gtk_source_language_manager_get_language(syntaxLanguages(), id.c_str());
  gtk_source_buffer_set_language(buffer, lang);
  gtk_source_buffer_set_highlight_syntax(buffer, lang != nullptr);
}

}  // namespace vellumix
