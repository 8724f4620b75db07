// The translation state (language, catalogues, published environment) lives
// in one record guarded by one mutex; `_` takes a shared pointer to the
// catalogues under the lock and looks up outside it, so a concurrent
// setup_i18n never pulls a catalogue from under a reader.
#include "vellumix/services/utils_i18n.h"

#include <libintl.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "markweft/datadir.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.utils"); }

// ---- .mo reading ----

constexpr std::uint32_t moMagic = 0x950412de;

// Bounds-checked reads of 32-bit words in the catalogue's byte order.
class MoReader {
 public:
  MoReader(std::string_view bytes, const std::string& name) : bytes_(bytes), name_(name) {}

  void checkMagic() {
    if (bytes_.size() < 4) throw InvalidValueError(name_ + ": not a message catalogue");
    std::uint32_t m = word(0);
    if (m != moMagic) {
      swap_ = true;
      if (word(0) != moMagic) throw InvalidValueError(name_ + ": not a message catalogue");
    }
  }

  std::uint32_t word(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) cutShort();
    auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[at + k])); };
    return swap_ ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
  }

  // The string described by the (length, offset) pair at `at`.
  std::string_view string(std::size_t at) const {
    std::size_t len = word(at), off = word(at + 4);
    if (off > bytes_.size() || bytes_.size() - off < len) cutShort();
    return bytes_.substr(off, len);
  }

 private:
  [[noreturn]] void cutShort() const { throw InvalidValueError(name_ + ": message catalogue is cut short"); }
  std::string_view bytes_;
  const std::string& name_;
  bool swap_ = false;
};

// ---- state ----

using Catalogues = std::vector<MessageCatalogue>;

struct State {
  std::mutex mu;
  std::optional<std::filesystem::path> localeDir;
  std::optional<std::string> lang;
  std::shared_ptr<const Catalogues> catalogues = std::make_shared<Catalogues>();
  std::vector<std::pair<std::string, std::string>> childEnv;
  std::set<std::string> warnedLocales;
};

State& state() {
  static State s;
  return s;
}

// ---- language names ----

// Territories of languages whose usual locale is not "xx_XX".
const std::map<std::string, std::string, std::less<>> localeAliases = {
    {"ar", "ar_EG"}, {"cs", "cs_CZ"}, {"da", "da_DK"}, {"el", "el_GR"}, {"en", "en_US"},
    {"fa", "fa_IR"}, {"he", "he_IL"}, {"hi", "hi_IN"}, {"ja", "ja_JP"}, {"ko", "ko_KR"},
    {"ms", "ms_MY"}, {"sv", "sv_SE"}, {"sw", "sw_KE"}, {"uk", "uk_UA"}, {"ur", "ur_PK"},
    {"vi", "vi_VN"}, {"zh", "zh_CN"}, {"zh_hans", "zh_CN"}, {"zh_hant", "zh_TW"},
};

// The code without encoding and modifier, with "-" as "_": "de-CH.UTF-8@x"
// gives "de_CH".
std::string baseName(std::string_view code) {
  std::string s(code.substr(0, code.find_first_of(".@")));
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

std::string primary(std::string_view base) {
  return markweft::lowerAscii(base.substr(0, base.find('_')));
}

// Locale names to try for a language, best first.
std::vector<std::string> localeCandidates(std::string_view code) {
  std::string base = baseName(code);
  std::vector<std::string> names;
  if (auto it = localeAliases.find(markweft::lowerAscii(base)); it != localeAliases.end()) names.push_back(it->second);
  if (base.find('_') == std::string::npos && !base.empty())
    names.push_back(base + "_" + markweft::upperAscii(base));
  names.push_back(base);
  for (auto& n : names) n += ".UTF-8";
  return names;
}

// Whether a language code can name a catalogue folder: letters, digits and
// "_-.@", not starting with a dot, so a code from the command line or the
// user settings never reaches outside the catalogue folder.
bool safeCode(std::string_view code) {
  if (code.empty() || code.front() == '.') return false;
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' && c != '@') return false;
  return true;
}

// Folder names to look for catalogues in, best first: the code as given, with
// "-" as "_", and its primary language.
std::vector<std::string> catalogueCandidates(std::string_view code) {
  std::vector<std::string> names;
  if (!safeCode(code)) {
    MW_WARNING(logger(), "Language code '" + std::string(code) + "' is not valid; no translations loaded");
    return names;
  }
  auto add = [&](std::string n) {
    if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  };
  add(std::string(code));
  std::string base = baseName(code);
  add(base);
  add(primary(base));
  return names;
}

// The language of the system's locale settings, or no value for none or the
// C locale.
std::optional<std::string> systemLanguage() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string base = baseName(v);
    if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
    return base;
  }
  return std::nullopt;
}

// Sets the process locale for the language; falls back to C.UTF-8 (or C)
// and warns once per language when the system has no locale for it.  Numbers
// stay in the C form for every library that formats them.
bool setProcessLocale(const std::string& code, State& st) {
  bool found = false;
  std::string used;
  for (const std::string& name : localeCandidates(code)) {
    if (std::setlocale(LC_ALL, name.c_str())) {
      found = true;
      used = name;
      break;
    }
  }
  if (!found) {
    used = std::setlocale(LC_ALL, "C.UTF-8") ? "C.UTF-8" : "C";
    if (used == "C") std::setlocale(LC_ALL, "C");
    if (st.warnedLocales.insert(code).second)
      MW_WARNING(logger(), "No system locale for language '" + code + "'; using " + used +
                               " (translations still apply)");
  }
  std::setlocale(LC_NUMERIC, "C");
  MW_DEBUG(logger(), "Locale set to " + used);
  return found;
}

std::shared_ptr<const Catalogues> loadCatalogues(const std::string& code, const std::filesystem::path& dir) {
  auto cats = std::make_shared<Catalogues>();
  for (const std::string& name : catalogueCandidates(code)) {
    std::filesystem::path p = dir / name / "LC_MESSAGES" / (std::string(APP) + ".mo");
    if (!markweft::isFile(p)) continue;
    try {
      cats->push_back(MessageCatalogue::read(p));
      MW_DEBUG(logger(), "Loaded " + p.string());
    } catch (const Error& e) {
      MW_WARNING(logger(), std::string("Skipping message catalogue: ") + e.what());
    }
  }
  return cats;
}

void publish(State& st, std::string name, std::string value) {
  for (auto& kv : st.childEnv) {
    if (kv.first == name) {
      kv.second = std::move(value);
      return;
    }
  }
  st.childEnv.emplace_back(std::move(name), std::move(value));
}

std::string envText(const State& st, const char* var) {
  for (auto& kv : st.childEnv)
    if (kv.first == var) return kv.second;
  const char* v = std::getenv(var);
  return v ? v : "";
}

}  // namespace

// ---- MessageCatalogue ----

MessageCatalogue MessageCatalogue::read(const std::filesystem::path& path) {
  return parse(ownErrors([&] { return markweft::readFileBytes(path.string()); }), path.string());
}

MessageCatalogue MessageCatalogue::parse(std::string_view bytes, const std::string& name) {
  MoReader rd(bytes, name);
  rd.checkMagic();
  std::uint32_t revision = rd.word(4);
  if ((revision >> 16) > 1) throw InvalidValueError(name + ": not a message catalogue");
  std::size_t count = rd.word(8), origTable = rd.word(12), transTable = rd.word(16);
  if (count > bytes.size() / 8) throw InvalidValueError(name + ": message catalogue is cut short");
  MessageCatalogue cat;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view id = rd.string(origTable + 8 * i);
    std::string_view str = rd.string(transTable + 8 * i);
    // The header (empty id) and entries with a context are not looked up.
    if (id.empty() || id.find('\x04') != std::string_view::npos) continue;
    id = id.substr(0, id.find('\0'));
    str = str.substr(0, str.find('\0'));
    if (str.empty()) continue;
    cat.messages_.emplace(markweft::decodeUtf8(id), markweft::decodeUtf8(str));
  }
  return cat;
}

const std::string* MessageCatalogue::find(std::string_view msgid) const {
  auto it = messages_.find(std::string(msgid));
  return it == messages_.end() ? nullptr : &it->second;
}

// ---- set-up ----

std::filesystem::path localeDir() {
  State& st = state();
  {
    std::lock_guard lk(st.mu);
    if (st.localeDir) return *st.localeDir;
  }
  return markweft::dataPath("mo");
}

void setLocaleDir(const std::filesystem::path& dir) {
  State& st = state();
  std::lock_guard lk(st.mu);
  st.localeDir = dir;
}

bool setup_i18n(std::optional<std::string_view> i18nlang) {
  std::filesystem::path dir = localeDir();
  std::string code;
  if (i18nlang && !i18nlang->empty())
    code = std::string(*i18nlang);
  else
    code = systemLanguage().value_or("en");
  MW_DEBUG(logger(), "Language " + code + ", encoding UTF-8, catalogues in " + dir.string());

  auto cats = loadCatalogues(code, dir);
  State& st = state();
  std::lock_guard lk(st.mu);
  bool found = setProcessLocale(code, st);
  if (i18nlang && !i18nlang->empty()) publish(st, "LANG", code);
  publish(st, "LANGUAGE", code);

  // The C library's gettext serves the window toolkit's interface files.
  bindtextdomain(std::string(APP).c_str(), dir.c_str());
  bind_textdomain_codeset(std::string(APP).c_str(), "UTF-8");
  textdomain(std::string(APP).c_str());

  MW_DEBUG(logger(), "LANGUAGE=" + envText(st, "LANGUAGE") + " LC_ALL=" + envText(st, "LC_ALL") +
                         " LC_MESSAGES=" + envText(st, "LC_MESSAGES") + " LANG=" + envText(st, "LANG"));
  st.catalogues = std::move(cats);
  st.lang = code.find('_') != std::string::npos ? primary(code) : code;
  return found;
}

std::string _(std::string_view text) {
  std::shared_ptr<const Catalogues> cats;
  {
    State& st = state();
    std::lock_guard lk(st.mu);
    cats = st.catalogues;
  }
  if (!text.empty())
    for (const MessageCatalogue& c : *cats)
      if (const std::string* t = c.find(text)) return *t;
  return std::string(text);
}

std::string f_(std::string_view text, const std::map<std::string, std::string, std::less<>>& vars) {
  return detail::formatFields(_(text), [&](std::string_view key) -> std::optional<std::string> {
    auto it = vars.find(key);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

std::optional<std::string> currentLang() {
  State& st = state();
  std::lock_guard lk(st.mu);
  return st.lang;
}

std::vector<std::string> getlang() {
  std::string l = currentLang().value_or("en");
  for (char& c : l)
    if (c == '-') c = '_';
  return markweft::split(l, "_");
}

void putenv(std::string name, std::string value) {
  State& st = state();
  std::lock_guard lk(st.mu);
  publish(st, std::move(name), std::move(value));
}

std::vector<std::pair<std::string, std::string>> childLanguageEnvironment() {
  State& st = state();
  std::lock_guard lk(st.mu);
  return st.childEnv;
}

namespace detail {

std::string formatFields(std::string_view templ,
                         const std::function<std::optional<std::string>(std::string_view)>& field) {
  std::string out;
  std::size_t i = 0;
  while (i < templ.size()) {
    char c = templ[i];
    if ((c == '{' || c == '}') && i + 1 < templ.size() && templ[i + 1] == c) {
      out += c;
      i += 2;
      continue;
    }
    if (c == '{') {
      std::size_t close = templ.find_first_of("{}", i + 1);
      if (close != std::string_view::npos && templ[close] == '}') {
        std::string_view key = templ.substr(i + 1, close - i - 1);
        if (auto v = field(key)) {
          out += *v;
          i = close + 1;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace detail

}  // namespace vellumix
