// Host files and the program's own folders: host text files decoded from
// the project's code page with fall-backs, the program's data, tool and
// per-user folders, the environment they are found through, opening a file
// with the desktop's application, the source revision of a development copy,
// and the texts of PDF names and new changes files.
//
// Every function may be called from any thread unless its comment says
// otherwise; nothing here changes the process environment or the current
// folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vellumix/services/errors.h"

namespace vellumix {

// ---- environment ----

// Reads one environment variable; no value when it is unset.  Functions that
// depend on the environment take one of these so that tests can pass their
// own without touching the process environment.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment (read only).
EnvLookup processEnv();
// The user's home folder: $HOME, else the password database's entry; Error
// when neither gives one.
std::filesystem::path homeDir(const EnvLookup& env = processEnv());

// ---- encodings and host text files ----

// The codec serving a Windows code-page name ("cp20866" -> "KOI8-R"), or no
// value for a name this table does not cover (the converter's own names then
// apply).  Names compare without regard to ASCII case.
std::optional<std::string> wincpaliases(std::string_view name);

// Decodes `bytes` in the encoding `codec` (a converter name such as "utf-8",
// "cp1252", "cp20866", "KOI8-R"), strictly: DecodeError on the first
// byte sequence the encoding does not define.  Single-byte pages follow their
// published tables (Windows-874 and the Windows-125x pages with their
// undefined bytes failing, the DOS pages, 720, 1006, 1026, Mac Icelandic);
// Big5-HKSCS gives no private-use characters.  UnknownNameError "unknown encoding:
// <name>" for a name no converter knows.
std::string decodeText(std::string_view bytes, std::string_view codec);

// The text of a host file (book, glossary, settings) as UTF-8, or no value
// when no encoding reads it.  The whole file is decoded at once, tried in
// this order:
//  1. the project's code page `cp`: 65001 (number or text) is UTF-8, any other
//     number n the codec "cp<n>" (UnknownNameError when it is unknown);
//  2. UTF-16, only when the file starts with a byte-order mark or shows the
//     unmistakable NUL pattern of mostly-ASCII UTF-16 text (a byte-order mark
//     is dropped);
//  3. Windows-1252 (whose five unassigned bytes fail).
// A UTF-8 byte-order mark is kept (U+FEFF).  A bad byte anywhere in the file
// makes that encoding fail, so text is never decoded half in one encoding.
// MissingFileError when the file does not exist.  `rewrite` is accepted for
// callers that ask for it; the file itself is never written.
std::optional<std::string> universalopen(const std::filesystem::path& fname, bool rewrite = false,
                                         std::string_view cp = "65001");
std::optional<std::string> universalopen(const std::filesystem::path& fname, bool rewrite, long long cp);

// The text without a leading UTF-8 byte-order mark (U+FEFF), which editors
// on some systems put at the start of a file and which is no text.
std::string_view stripBom(std::string_view text);

// markweft::writeFileAtomically unless the file already holds exactly
// `content` (its time and mode then stay as they are); answers whether it
// wrote.  For files people also edit by hand: saving what they hold touches
// nothing.
bool writeFileIfChanged(const std::filesystem::path& path, std::string_view content);

// ---- the program's folders ----

// The per-user cache folder of the program (XDG: $XDG_CACHE_HOME, else
// ~/.cache, then "vellumix"); not created here.
std::filesystem::path userCacheDir(const EnvLookup& env = processEnv());
// The per-user data folder (XDG: $XDG_DATA_HOME, else ~/.local/share, then
// "vellumix"); not created here.
std::filesystem::path userDataDir(const EnvLookup& env = processEnv());
// The per-user configuration folder (XDG: $XDG_CONFIG_HOME, else ~/.config,
// then "vellumix"): the user settings, the logging configuration and the
// private fonts.conf; not created here.
std::filesystem::path userConfigDir(const EnvLookup& env = processEnv());

// The folder of the program's data: templates, "PDFassets", "unicode",
// "xrefs" and the rest (markweft::dataDir()).
std::filesystem::path pycodedir();
// The folder below which the program's own tool tree lies: the folder above
// the data folder (the top of a development copy or the install folder),
// else the data folder itself.
std::filesystem::path tool_bindir();
// The program's resources folder: "resources" beside the data folder, then
// (on Linux) "/usr/share/quillset/resources"; the first that exists, or no
// value.
std::optional<std::filesystem::path> getResourcesDir();
// The folder `base` below the per-user data folder, then `dirname` below it
// (without `dirname`, the first entry by name).  Missing folders are created
// when `create`, else the answer is no value.
std::optional<std::filesystem::path> extraDataDir(const std::string& base,
                                                  const std::optional<std::string>& dirname = {},
                                                  bool create = false, const EnvLookup& env = processEnv());

// ---- opening files, source revision ----

// Opens an existing file or folder with the desktop's default application
// ("xdg-open" with the path as its one argument, started with an explicit
// argument list and the process environment; waits for it to end).  Nothing
// happens when the path does not exist.  Throws Error when the opener cannot
// be started or fails.
void startfile(const std::filesystem::path& fpath);

// The version text with the source revision of a development copy: the
// version, "-g" and the first eight characters of the commit the ".git"
// folder's HEAD names ("3.0.18-g0123abcd"); without a version the revision
// alone.  `gitdir` defaults to the ".git" folder above the data folder.  The
// version unchanged (or no value) when the revision cannot be found.
std::optional<std::string> get_gitver(const std::optional<std::filesystem::path>& gitdir = {},
                                      const std::optional<std::string>& version = {});

// ---- names of the files TeX reads ----

// The stem of a file the job hands to TeX, xdvipdfmx and the other programs
// for the name `base` (a job's base name, baseTeXPDFnames, or a project id):
// `base` with every character TeX or the programs' command lines cannot take
// in a file name (blanks, quotes, TeX's special characters, a leading "-",
// a byte that is not UTF-8) as "_".  Letters beyond ASCII stay.  The PDF
// keeps `base`.
std::string jobFileStem(std::string_view base);

// ---- constants ----

// The text added to PDF names per output format.
inline constexpr std::pair<std::string_view, std::string_view> _outputPDFtypes[] = {
    {"Screen", ""}, {"Digital", "RGB"}, {"Transparent", "CMYK-Transparent"},
    {"CMYK", "CMYK"}, {"Gray", "BW"},   {"Spot", "Spot"},
};

// The top of a new configuration's changes file.
inline constexpr std::string_view chgsHeader =
    "# This (changes.txt) file is for configuration-specific changes (not affecting other configs).\n"
    "# More generic project-wide changes can be specified in FolioproofChanges.txt.\n"
    "include \"../../../FolioproofChanges.txt\"\n";

}  // namespace vellumix
