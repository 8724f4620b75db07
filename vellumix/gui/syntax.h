// Syntax highlighting of the text views: the program's own language
// definitions ("usfm", "tex", "ini") and colour scheme ("vellumix") live in
// the "syntax" folder of the data files, and the views look nowhere else.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

typedef struct _GtkSourceBuffer GtkSourceBuffer;
typedef struct _GtkSourceLanguageManager GtkSourceLanguageManager;
typedef struct _GtkSourceStyleSchemeManager GtkSourceStyleSchemeManager;

namespace vellumix {

inline constexpr std::string_view kUsfmLanguage = "usfm";
inline constexpr std::string_view kTexLanguage = "tex";
inline constexpr std::string_view kIniLanguage = "ini";
inline constexpr std::string_view kSyntaxScheme = "vellumix";

// The folder of the language definitions and the colour scheme.
std::filesystem::path syntaxFolder();

// The language a file is shown in, by its extension (any letter case): USFM
// for books and marker stylesheets (.sfm, .usfm, .sty), TeX for .tex,
// configuration for .cfg and .ini; empty for any other file (a log, a
// changes file), which is shown as plain text.
std::string syntaxLanguageFor(std::string_view fileName);

// Makes syntaxFolder() the only search path of the two managers.  Must run
// before a manager has loaded anything.
void useSyntaxFolder(GtkSourceLanguageManager* languages, GtkSourceStyleSchemeManager* schemes);

// The process's default managers, pointed at syntaxFolder() on first use.
GtkSourceLanguageManager* syntaxLanguages();
GtkSourceStyleSchemeManager* syntaxSchemes();

// Gives the buffer the colour scheme and the language of `fileName` (none
// for a file without one).
void highlightAs(GtkSourceBuffer* buffer, std::string_view fileName);

}  // namespace vellumix
