// Interface language and translations of the domain "vellumix".
//
// Every text shown to a user passes through `_`.  The catalogues are gettext
// ".mo" files under the catalogue folder ("mo" in the data folder) as
// <language>/LC_MESSAGES/vellumix.mo.  They are read here, not through the C
// library's gettext, so that translations work whether or not the system has
// a locale installed for the language (many systems have only C.UTF-8).
//
// Threads: `_`, `getlang`, `childLanguageEnvironment` and `putenv` may be
// called from any thread.  `setup_i18n` changes the process locale
// (setlocale), so call it from the main thread while no worker runs; it never
// touches the process environment: the language for child programs is kept
// here and handed to the program runner by `childLanguageEnvironment`.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellumix {

// The message domain: the catalogues' file name and the domain bound for the
// C library's gettext (which the window toolkit uses for its interface files).
inline constexpr std::string_view APP = "vellumix";

// The messages of one gettext ".mo" catalogue (either byte order).  Texts are
// UTF-8; invalid bytes in a catalogue become U+FFFD.  Entries with a context
// are not kept; a plural entry is kept under its singular text with its first
// form.  Immutable once read, so it may be shared between threads.
class MessageCatalogue {
 public:
  // Throws MissingFileError or FileAccessError when the file
  // cannot be read, InvalidValueError ("<path>: not a message catalogue"
  // or "<path>: message catalogue is cut short") when it is no valid catalogue.
  static MessageCatalogue read(const std::filesystem::path& path);
  // Same, from the bytes of a catalogue; `name` is used in messages.
  static MessageCatalogue parse(std::string_view bytes, const std::string& name);

  // The translation of `msgid`, or no value.
  const std::string* find(std::string_view msgid) const;
  std::size_t size() const { return messages_.size(); }

 private:
  std::unordered_map<std::string, std::string> messages_;
};

// The catalogue folder: the one set by setLocaleDir, else dataPath("mo").
std::filesystem::path localeDir();
// Replaces the catalogue folder for later calls of setup_i18n (tests, tools).
void setLocaleDir(const std::filesystem::path& dir);

// Sets up translation for the language code `i18nlang` ("de", "en_GB",
// "zh-Hans"), or for the system's language (LC_ALL, LC_MESSAGES, LANG; "en"
// when none names a language) when no code is given.  Loads the catalogues
// for the code and then for its primary language ("pt_BR", then "pt"), sets
// the process locale to the language with UTF-8 and publishes LANGUAGE (and
// LANG when a code was given) for child programs.  When the system has no
// locale for the language, the locale falls back to C.UTF-8 and a warning is
// logged once per language; translations work all the same.  Returns whether
// the system's locale for the language was set.  Never throws for a missing
// locale or catalogue; an unreadable catalogue is logged and skipped.
bool setup_i18n(std::optional<std::string_view> i18nlang = std::nullopt);

// The translation of `text` in the current language, or `text` itself.
std::string _(std::string_view text);

// The translation of `text` with each field "{name}" replaced by vars[name];
// "{{" and "}}" stand for braces; a field not in `vars` is left as it is.
std::string f_(std::string_view text, const std::map<std::string, std::string, std::less<>>& vars);

// The current language code with "-" turned into "_", split at "_"
// ("zh-Hans" gives {"zh", "Hans"}); callers take the first element as the
// language.  {"en"} before setup_i18n has run.
std::vector<std::string> getlang();

// The current language as setup_i18n keeps it: the primary subtag in lower
// case when the chosen code held "_" ("en_GB" gives "en"), else the code
// unchanged; no value before setup_i18n has run.
std::optional<std::string> currentLang();

// Publishes an environment variable for child programs.  The program's own
// environment is not changed (no setenv while threads may run); the runner
// passes every published pair to the children it starts.
void putenv(std::string name, std::string value);

// Every pair published with putenv, in the order first published (LANG and
// LANGUAGE after setup_i18n).
std::vector<std::pair<std::string, std::string>> childLanguageEnvironment();

namespace detail {
// Fills the fields of a template: "{key}" is replaced by field(key) when that
// gives a value, else left as written; "{{" and "}}" stand for braces.  Used
// for the list and count templates and for f_.
std::string formatFields(std::string_view templ,
                         const std::function<std::optional<std::string>(std::string_view)>& field);
}  // namespace detail

}  // namespace vellumix
