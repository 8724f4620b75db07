#include "vellumix/job/convertbook.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "markweft/grammar.h"
#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/versification.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/convertcache.h"
#include "vellumix/job/sourcelines.h"
#include "vellumix/job/texescape.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/textprep/hyphen.h"
#include "vellumix/textprep/interlinear.h"
#include "vellumix/textprep/module.h"
#include "vellumix/textprep/strongs.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.job.convert"); }

// A message of stages run on another thread, kept for the view model.
struct ConvertNotice {
  std::string text;
  std::optional<std::string> secondary;
  ErrorOptions opts;
};

// What the stages of one book's conversion take from the view model, taken
// on its thread before they run, and where their messages go: straight to
// the view model, or (for stages run on another thread) kept for it.
struct ConvertHost {
  ViewModel* view = nullptr;
  std::vector<ConvertNotice>* kept = nullptr;
  std::shared_ptr<markweft::Grammar> grammar;
  bool quickRun = false;
  std::shared_ptr<Hyphenation> hyphenation;
  ChangeRules localRules;
  // When set, the \w markers that change nothing are left out of the
  // written book (dropPlainWordMarkers).
  std::optional<PlainWordMarkers> plainWords;
  // The markers the macro package reads as markup in this job's books; every
  // other backslash of a book is written so that it prints
  // (usfmBookEscape).  No value: the book is written as it stands (a
  // conversion without a view model).
  std::shared_ptr<const std::set<std::string>> markers;
  // Messages put before the user; a conversion that said any is not kept
  // for reuse, so that the next print says them again.
  unsigned reports = 0;

  explicit ConvertHost(ViewModel* v) : view(v) {
    if (!v) return;
    quickRun = truthy(v->get("c_quickRun"));
    hyphenation = v->hyphenation;
  }
  // Takes the grammar of the view model's books, for a book whose stages
  // run: a reused conversion needs none, and the book cache makes it from
  // the stylesheets on first need.  On the view model's thread.
  void takeGrammar() {
    if (!view) return;
    if (auto* c = cachedCollection(view->get_usfms())) grammar = c->grammar();
  }
  void tell(const std::string& text, const std::optional<std::string>& secondary, const ErrorOptions& eo) {
    ++reports;
    if (kept)
      kept->push_back({text, secondary, eo});
    else if (view)
      view->doError(text, secondary, eo);
    else
      MW_WARNING(logger(), text + (secondary ? "\n" + *secondary : std::string()));
  }
};

bool startsXX(const std::string& bk) {
  return bk.size() >= 2 && (bk[0] == 'x' || bk[0] == 'X') && (bk[1] == 'x' || bk[1] == 'X');
}

// Whether the book's two-digit file code is below 89.
bool isCanonical(const std::string& bk) {
  const auto& codes = bookcodes();
  int num = 100;
  if (const std::string* code = codes.getptr(bk)) {
    if (code->empty() || !std::all_of(code->begin(), code->end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    num = std::stoi(*code);
  }
  return num < 89;
}

std::string titleCase(const std::string& s) {
  std::string out = markweft::lower(s);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Whether `p` lies inside `dir` (both made absolute and normal).
bool inside(const fs::path& p, const fs::path& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  fs::path a = fs::weakly_canonical(fs::absolute(p), ec);
  fs::path b = fs::weakly_canonical(fs::absolute(dir), ec);
  auto rel = a.lexically_relative(b);
  return !rel.empty() && *rel.begin() != "..";
}

// The module expansion's view of the job.
class JobModule : public ModuleJob {
 public:
  JobModule(TexModel& model, ViewModel* printer) : model_(model), printer_(printer) {}
  std::optional<std::string> setting(std::string_view key) const override {
    if (!model_.contains(key)) return std::nullopt;
    SettingValue v = model_.get(key);
    if (v.isNone()) return std::nullopt;
    return settingText(v);
  }
  bool doubleColumn() const override { return printer_ && truthy(printer_->get("c_doublecolumn")); }
  markweft::EnvPtr refEnv() const override { return printer_ ? printer_->getRefEnv() : nullptr; }
  const LumoraSettings* hostSettings() const override { return model_.lmosettings.get(); }
  void changeError(const std::string& message) override {
    if (printer_)
      printer_->doError(message);
    else
      MW_WARNING(logger(), message);
  }

 private:
  TexModel& model_;
  ViewModel* printer_;
};

std::string dictText(const TexModel& m, std::string_view key) { return m.text(key); }

}  // namespace

ConversionError::ConversionError(std::string book, std::string stage, const std::string& what)
    : Error("Converting " + book + ", stage " + stage + ": " + what), book_(std::move(book)), stage_(std::move(stage)) {}

std::string outputName(const std::string& srcname, const std::string& cfgsuffix, int n) {
  const auto dot = srcname.rfind('.');
  if (dot == std::string::npos || dot == 0) return srcname;
  return srcname.substr(0, dot) + cfgsuffix + (n > 0 ? std::to_string(n) : std::string()) + srcname.substr(dot);
}

std::string foldConvName(const std::string& name, const std::string& cfgsuffix) {
  const std::string a = cfgsuffix + "-conv", b = "-conv" + cfgsuffix, c = "-conv";
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    bool hit = false;
    for (const std::string* pat : {&a, &b, &c}) {
      if (name.compare(i, pat->size(), *pat) == 0) {
        out += cfgsuffix;
        i += pat->size();
        hit = true;
        break;
      }
    }
    if (!hit) out += name[i++];
  }
  return out;
}

bool isPythonScript(const fs::path& script) {
  if (markweft::lower(script.filename().string()).ends_with(".py")) return true;
  std::ifstream in(script, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  static const markweft::Regex python(R"(^#!.*[\s/!]python3?(?:\s|$))");
  return python.search(line).has_value();
}

namespace {

bool isMarkerChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '_';
}

bool isBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `text` holds the marker `m` ("\\w", "\\+w", ...) at `at`, as a
// whole marker name followed by `next`.
bool markerAt(std::string_view text, std::size_t at, std::string_view m, bool (*next)(char)) {
  return text.compare(at, m.size(), m) == 0 && at + m.size() < text.size() && next(text[at + m.size()]);
}

// Where the attributes of the span from `start` to its end marker at
// `close` begin, or npos when it has none that can be dropped.
std::size_t wordAttributes(std::string_view text, std::size_t start, std::size_t close, std::string_view opener) {
  std::size_t from = start;
  bool marker = false;
  for (std::size_t b = text.find('\\', start); b < close; b = text.find('\\', b + 1)) {
    if (markerAt(text, b, opener, isBlankChar)) return std::string_view::npos;  // a span not closed
    from = b;
    marker = true;
  }
  if (marker) {  // the span's last marker must be closed ("\\+nd*", "\\*")
    std::size_t j = from + 1;
    while (j < close && isMarkerChar(text[j])) ++j;
    if (j >= close || text[j] != '*') return std::string_view::npos;
  }
  const std::size_t bar = text.find('|', from);
  if (bar >= close) return std::string_view::npos;
  if (text.substr(bar, close - bar).find_first_of("\r\n") != std::string_view::npos) return std::string_view::npos;
  return bar;
}

}  // namespace

std::optional<std::string> nestingProblem(std::string_view usfm) {
  int depth = 0, line = 1;
  for (std::size_t i = 0; i < usfm.size(); ++i) {
    if (usfm[i] == '\n') ++line;
    if (usfm[i] != '\\' || i + 1 >= usfm.size()) continue;
    const bool plus = usfm[i + 1] == '+';
    std::size_t end = i + (plus ? 2 : 1);
    while (end < usfm.size() && (std::isalnum(static_cast<unsigned char>(usfm[end])) || usfm[end] == '-')) ++end;
    const bool closing = end < usfm.size() && usfm[end] == '*';
    if (plus && !closing) {
      if (++depth > MaxNestedStyles)
        return "character styles are nested more than " + std::to_string(MaxNestedStyles) + " deep at line " +
               std::to_string(line) + ", more than XeTeX can hold: close them (\\+<marker>*) where they end";
    } else if (plus) {
      depth = std::max(0, depth - 1);
    } else if (!closing && end > i + 1) {
      depth = 0;  // another marker: the nesting counted so far is not one run
    }
  }
  return std::nullopt;
}

std::optional<std::string> paragraphProblem(std::string_view usfm, std::string_view book, std::size_t limit) {
  const auto& categories = markweft::Grammar::default_marker_categories();
  const auto& paragraphs = markweft::Grammar::paragraphCategories();
  auto startsParagraph = [&](std::string_view name) {
    if (name == "c" || name == "id" || name == "periph" || name == "tr" || name == "esb" || name == "esbe") return true;
    auto it = categories.find(std::string(markweft::Grammar::parsetag(name)));
    return it != categories.end() && std::find(paragraphs.begin(), paragraphs.end(), it->second) != paragraphs.end();
  };
  std::string chapter, verse;
  int line = 1;
  auto where = [&] {
    if (chapter.empty()) return "line " + std::to_string(line);
    return chapter + ":" + (verse.empty() ? "0" : verse);
  };
  auto number = [&](std::size_t from) {  // the word after a marker's blank
    while (from < usfm.size() && (usfm[from] == ' ' || usfm[from] == '\t' || usfm[from] == '\n' || usfm[from] == '\r'))
      ++from;
    std::size_t end = from;
    while (end < usfm.size() && !std::isspace(static_cast<unsigned char>(usfm[end])) && usfm[end] != '\\') ++end;
    return std::string(usfm.substr(from, std::min<std::size_t>(end - from, 20)));
  };
  std::size_t chars = 0;  // of the paragraph so far
  std::string first = where();
  auto tooLong = [&]() -> std::optional<std::string> {
    if (chars <= limit) return std::nullopt;
    std::string from = first, to = where();
    return std::string(book) + ": the paragraph from " + from + " to " + to + " holds " + std::to_string(chars) +
           " characters, more than the " + std::to_string(limit) +
           " that XeTeX can set as one paragraph: split it into paragraphs (\\p or another paragraph marker)";
  };
  for (std::size_t i = 0; i < usfm.size(); ++i) {
    const char c = usfm[i];
    if (c == '\n') ++line;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    if (c != '\\' || i + 1 >= usfm.size()) continue;
    std::size_t end = i + 1;
    while (end < usfm.size() && (std::isalnum(static_cast<unsigned char>(usfm[end])) || usfm[end] == '-')) ++end;
    if (end < usfm.size() && usfm[end] == '*') continue;
    const std::string_view name = usfm.substr(i + 1, end - i - 1);
    if (name == "v") {
      const bool atStart = verse.empty() && !chapter.empty();
      verse = number(end);
      if (atStart) first = where();  // a chapter's first paragraph begins at its first verse
      continue;
    }
    if (!startsParagraph(name)) continue;
    if (auto why = tooLong()) return why;
    if (name == "c") {
      chapter = number(end);
      verse.clear();
    }
    chars = 0;
    first = where();
  }
  return tooLong();
}

std::string breakLongLines(std::string usfm, std::size_t limit) {
  std::size_t start = 0;  // of the line being measured
  while (start < usfm.size()) {
    std::size_t end = usfm.find('\n', start);
    if (end == std::string::npos) end = usfm.size();
    if (end - start <= limit) {
      start = end + 1;
      continue;
    }
    const std::string_view window(usfm.data() + start, limit + 1);
    std::size_t at = std::string_view::npos;
    for (std::size_t i = window.size() - 1; i > 0 && at == std::string_view::npos; --i)
      if (window[i - 1] == ' ' && window[i] == '\\') at = i - 1;
    if (at == std::string_view::npos) at = window.rfind(' ');
    if (at == std::string_view::npos || at == 0) {
      const std::size_t next = usfm.find(' ', start + limit);
      if (next == std::string::npos || next >= end) {
        start = end + 1;  // one word longer than the limit: left whole
        continue;
      }
      usfm[next] = '\n';
      start = next + 1;
      continue;
    }
    usfm[start + at] = '\n';
    start += at + 1;
  }
  return usfm;
}

std::string dropWordAttributes(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  auto notName = [](char c) { return !isMarkerChar(c) && c != '*'; };
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  bool nested = false;  // a span whose attributes went holds another span
  for (std::size_t i = text.find('\\'); i != npos; i = text.find('\\', i)) {
    if (markerAt(text, i, "\\fig", +notName)) {
      const std::size_t end = text.find("\\fig*", i + 4);
      if (end == npos) break;
      i = end + 5;
      continue;
    }
    const bool plus = markerAt(text, i, "\\+w", isBlankChar);
    if (!plus && !markerAt(text, i, "\\w", isBlankChar)) {
      ++i;
      continue;
    }
    const std::string_view opener = plus ? "\\+w" : "\\w", closer = plus ? "\\+w*" : "\\w*";
    const std::size_t start = i + opener.size() + 1;
    const std::size_t close = text.find(closer, start);
    const std::size_t bar = close == npos ? npos : wordAttributes(text, start, close, opener);
    if (bar == npos) {
      i = start;
      continue;
    }
    out.append(text.substr(copied, bar - copied));
    if (text.substr(start, bar - start).find('\\') != npos) nested = true;
    copied = close;
    i = close + closer.size();
  }
  out.append(text.substr(copied));
  // The spans within such a span are looked at once the outer one is done.
  // A span never holds one of its own kind, so "\\w" and "\\+w" nest two
  // deep at most, and each pass drops something.
  return nested ? dropWordAttributes(out) : out;
}

std::string dropPlainWordMarkers(std::string_view text, const PlainWordMarkers& markers) {
  constexpr auto npos = std::string_view::npos;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  bool clean = false;   // no character style and no note can be open here
  bool innote = false;  // a note is open
  bool beforeNote = false;  // what `clean` was before it
  for (std::size_t i = text.find('\\'); i != npos;) {
    std::size_t j = i + 1;
    while (j < text.size() && isMarkerChar(text[j])) ++j;
    const std::string name(text.substr(i + 1, j - i - 1));
    const bool closing = j < text.size() && text[j] == '*';
    if (name == "w" || name == "+w") {
      if (!closing && j < text.size() && text[j] == ' ' && (name == "+w" || clean)) {
        const std::string closer = "\\" + name + "*";
        const std::size_t start = j + 1;
        const std::size_t close = text.find(closer, start);
        if (close != npos && close > start) {
          const std::string_view word = text.substr(start, close - start);
          if (word.find_first_of("\\|\r\n") == npos && word[0] != ' ' && word[0] != '\t' && word[0] != '*') {
            out.append(text.substr(copied, i - copied));
            out.append(word);
            copied = close + closer.size();
            i = text.find('\\', copied);
            continue;
          }
        }
      }
      // A span kept, or its end: the style changes nothing, so what may be
      // open is as it was.
    } else if (name == "fig" && !closing) {
      const std::size_t end = text.find("\\fig*", j);
      if (end == npos) break;
      clean = false;
      j = end + 5;
    } else if (!closing && name == "v") {
      // A verse number opens nothing.
    } else if (markers.notes.contains(name)) {
      // A note is set in its own box, with nothing open at its start; after
      // it, what was open before it is open again.
      if (!closing && !innote) beforeNote = clean;
      clean = closing && innote && beforeNote;
      innote = !closing;
    } else {
      clean = !closing && !innote && markers.paragraphs.contains(name);
    }
    i = text.find('\\', j);
  }
  out.append(text.substr(copied));
  return out;
}

namespace {

// Whether the job's settings keep the plain word spans' markers whatever
// the styles (a diglot, the user's stylesheet or TeX additions).
bool plainWordsKept(const TexModel& model) {
  auto on = [&](std::string_view key) { return model.contains(key) && model.text(key).empty(); };
  return on("document/ifdiglot") || on("project/ifusemodssty") || on("project/ifusemodstex") ||
         on("project/ifusepremodstex");
}

// The part of plainWordMarkers that the styles decide.
std::optional<PlainWordMarkers> plainWordStyles(const StyleModel& sheet) {
  auto lower = [](std::string t) {
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t;
  };
  static const std::set<std::string> looks{"fontsize", "fontname", "bold",  "italic",    "smallcaps",
                                           "regular",  "superscript", "raise", "underline", "color"};
  for (const std::string& k : sheet.allValueKeys("w"))
    if (looks.contains(lower(k))) return std::nullopt;
  if (lower(settingText(sheet.getval("w", "StyleType"))) != "character" ||
      lower(settingText(sheet.getval("w", "TextType"))) != "versetext" ||
      settingText(sheet.getval("w", "Endmarker")) != "w*")
    return std::nullopt;
  PlainWordMarkers m;
  for (const std::string& marker : sheet.allStyles()) {
    const std::string type = lower(settingText(sheet.getval(marker, "StyleType")));
    if (type == "paragraph")
      m.paragraphs.insert(marker);
    else if (type == "note")
      m.notes.insert(marker);
  }
  m.dropOwnWayMarkers();
  return m;
}

}  // namespace

std::optional<PlainWordMarkers> plainWordMarkers(const TexModel& model) {
  ViewModel* printer = model.printer;
  if (!printer || !printer->styleEditor || plainWordsKept(model)) return std::nullopt;
  return plainWordStyles(*printer->styleEditor);
}

std::shared_ptr<const std::set<std::string>> bookMarkers(const TexModel& model) {
  ViewModel* printer = model.printer;
  if (!printer || !printer->styleEditor) return nullptr;
  auto names = std::make_shared<std::set<std::string>>();
  for (const std::string& m : printer->styleEditor->allStyles()) names->insert(m);
  // Styles not loaded (yet) leave the question to the sheets themselves.
  if (names->empty())
    for (const auto& [name, record] : Sheets(printer->getStyleSheets())) names->insert(name);
  if (names->empty()) return nullptr;
  // The markers the package defines itself, the job's texts that the front
  // matter names, and what the job's own rules write into a book: the
  // special characters ("%" as \percent), and the squeezed punctuation of
  // Chinese and Japanese.
  for (const char* own : {"c",        "v",         "id",         "ide",       "usfm",         "sts",
                          "rem",      "restore",   "h",          "h1",        "h2",           "h3",
                          "toc1",     "toc2",      "toc3",       "toca1",     "toca2",        "toca3",
                          "cl",       "cp",        "periph",     "b",         "cat",          "esb",
                          "esbe",     "fig",       "jmp",        "pb",        "vid",          "zISBNbarcode",
                          "zcolsync", "zexp",      "zfalsetext", "zfiga",     "zgap",         "zgetperiph",
                          "zglot",    "zifvarset", "ztoc",       "ztruetext", "zvar",         "zcopyright",
                          "zcopyrightR", "zlicense", "zlicenseR", "zcolophon", "zimagecopyrights",
                          "asterisk", "percent", "hash", "dollar", "ampersand", "circumflex", "space",
                          "cjksq", "cjksqm"})
    names->insert(own);
  return names;
}

namespace {

// Whether the name is a table cell the package defines: th, thr, thc, tc,
// tcr or tcc with a column (\tc3) or a span of columns (\thr1-2).
bool tableCell(std::string_view n) {
  if (n.size() < 3 || n[0] != 't' || (n[1] != 'h' && n[1] != 'c')) return false;
  std::size_t i = 2;
  if (n[i] == 'r' || n[i] == 'c') ++i;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < n.size() && std::isdigit(static_cast<unsigned char>(n[i])) && i - from < 2) ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < n.size() && n[i] == '-') {
    ++i;
    if (!digits()) return false;
  }
  return i == n.size();
}

// Whether the name is the picture credits of one language (\zimagecopyrightsfr).
bool creditsOfLanguage(std::string_view n) {
  constexpr std::string_view stem = "zimagecopyrights";
  if (!n.starts_with(stem) || n.size() < stem.size() + 2 || n.size() > stem.size() + 3) return false;
  return std::all_of(n.begin() + static_cast<std::ptrdiff_t>(stem.size()), n.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string escapeBook(std::string_view usfm, const std::set<std::string>& markers) {
  return usfmBookEscape(usfm, [&](std::string_view name) {
    return markers.contains(std::string(name)) || tableCell(name) || creditsOfLanguage(name);
  });
}

void PlainWordMarkers::dropOwnWayMarkers() {
  for (const char* special : {"id", "ide", "h", "h1", "h2", "h3", "toc1", "toc2", "toc3", "toca1", "toca2",
                              "toca3", "rem", "sts", "usfm", "c", "cl", "cp", "cd", "periph", "esb", "esbe"})
    paragraphs.erase(special);
}

namespace {

// Asks whether a script that may have come with someone else's settings
// may run; a batch run needs --allowscripts.
void confirmScript(TexModel& model, const fs::path& script) {
  ViewModel* view = model.printer;
  const fs::path prjdir = view && view->project ? fs::path(view->project->path) : fs::path(model.text("/lmoxpath"));
  if (!inside(script, prjdir)) return;
  if (model.text("project/scriptconsent_") == script.string()) return;
  const auto* args = view ? view->args.get() : nullptr;
  bool allowed = args && args->allowscripts;
  if (!allowed && view && !(args && (args->print || args->action))) {
    allowed = view->msgQuestion(
        _("Run the conversion script?"),
        _("The configuration runs the conversion script ") + script.string() +
            _(", which lies in the project folder and may have come with imported settings or an archive. "
              "Run it only when it comes from a source you trust."),
        false);
  }
  if (!allowed) {
    std::string msg = _("The conversion script ") + script.string() + _(" was not run") +
                      (args && (args->print || args->action) ? _(": batch runs need --allowscripts to run it") : ".");
    throw ScriptRefusedError(msg);
  }
  model.set("project/scriptconsent_", script.string());
}

}  // namespace

fs::path runConversion(TexModel& model, const fs::path& infpath, const fs::path& outdir, bool noaction) {
  const std::string scriptText = dictText(model, "project/selectscript");
  if (!model.asBool("project/processscript") || scriptText.empty() || !markweft::isFile(scriptText)) return infpath;
  const fs::path script(scriptText);
  std::string fname = infpath.filename().string();
  auto dot = fname.rfind('.');
  if (dot == std::string::npos) dot = fname.size();
  const fs::path outpath = outdir / (fname.substr(0, dot) + "-conv" + fname.substr(dot));
  if (noaction) return outpath;
  confirmScript(model, script);
  fs::create_directories(outdir);
  std::vector<std::string> cmd;
  if (isPythonScript(script)) cmd.emplace_back("python3");
  cmd.insert(cmd.end(), {fs::absolute(script).string(), infpath.string(), outpath.string()});
  try {
    checkoutput(cmd);
  } catch (...) {
    std::error_code ec;
    fs::remove(outpath, ec);  // no half-written "-conv" file
    throw;
  }
  MW_DEBUG(logger(), "Converted by script: " + outpath.string());
  return outpath;
}

namespace {

// One book on its way through the stages: as text or as a parsed document,
// never both.
class BookInWork {
 public:
  BookInWork(ConvertHost& host, std::string bk, std::string text)
      : host_(host), bk_(std::move(bk)), text_(std::move(text)) {}

  std::string& text(const std::string& logmsg = "") {
    if (doc_) {
      markweft::UsfmOutOptions o;
      o.grammar = grammar().get();
      text_ = doc_->asUsfm(o);
      doc_.reset();
      if (!logmsg.empty()) MW_LOG(logger(), 5, logmsg);
    }
    return *text_;
  }
  Usfm* doc(const std::string& logmsg = "") {
    if (!doc_ && text_) {
      doc_ = makeUSFM(*text_, logmsg);
      if (doc_) text_.reset();
      if (!logmsg.empty()) MW_LOG(logger(), 5, logmsg);
    }
    return doc_.get();
  }
  void hold(std::shared_ptr<Usfm> doc) {
    doc_ = std::move(doc);
    text_.reset();
  }
  bool hasDoc() const { return doc_ != nullptr; }

 private:
  std::shared_ptr<markweft::Grammar> grammar() const { return host_.grammar; }

  std::shared_ptr<Usfm> makeUSFM(const std::string& txt, const std::string& reason) {
    UsfmReadOptions o;
    o.grammar = grammar();
    o.informat = "usfm";
    auto doc = Usfm::readfile(markweft::Source::text(txt), o);
    if (!doc) return nullptr;
    doc->book = bk_;
    doc->xml.canonicalise("3.1");
    reportParseProblems(*doc, reason);
    return std::make_shared<Usfm>(std::move(*doc));
  }

  void reportParseProblems(const Usfm& doc, const std::string& reason) {
    if (!doc.xml.errors) return;
    std::string lines;
    for (const auto& e : *doc.xml.errors) {
      if (e.message.starts_with("Unknown tag")) continue;
      lines += e.message;
      if (e.pos) lines += " at line " + std::to_string(e.pos->l + 1) + " char " + std::to_string(e.pos->c + 1);
      if (e.ref) lines += " in " + *e.ref;
      lines += "\n";
    }
    if (lines.empty()) return;
    std::string secondary = lines + "\n" + _("These errors were triggered while internally parsing the USFM") +
                            (reason.empty() ? std::string(".") : _(" for ") + reason);
    report(_("Parsing errors: "), secondary, std::string("Vellumix [") + VersionStr + "] - USFM Text Error!");
  }

 public:
  void report(const std::string& msg, const std::string& secondary, const std::string& title) {
    ErrorOptions eo;
    eo.title = title;
    eo.show = !host_.quickRun;
    host_.tell(msg, secondary, eo);
  }

 private:
  ConvertHost& host_;
  std::string bk_;
  std::optional<std::string> text_;
  std::shared_ptr<Usfm> doc_;
};

// Expands a module: with `text` the document (null after a reported
// failure); otherwise the written "-flat" file's path.
struct Flattened {
  std::shared_ptr<Usfm> doc;
  fs::path path;
};

Flattened flattenModule(TexModel& model, const fs::path& infpath, const fs::path& outdir,
                        const std::optional<std::string>& text, bool noaction) {
  std::string fname = infpath.filename().string();
  auto dot = fname.rfind('.');
  if (dot == std::string::npos) dot = fname.size();
  Flattened res;
  res.path = outdir / (fname.substr(0, dot) + "-flat" + fname.substr(dot));
  if (noaction) return res;
  ViewModel* v = model.printer;
  UsfmCollection* coll = v ? cachedCollection(v->get_usfms()) : nullptr;
  if (!coll) throw UnavailableError("Modules need the project's book cache");
  JobModule job(model, v);
  ModuleSource src;
  src.text = text;
  const ChangeRules* modrules = model.changes.getptr("module");
  src.changes = modrules;
  try {
    Module mod(infpath, *coll, &job, src);
    std::unique_ptr<ModulePictures> pics;
    if (auto* pl = dynamic_cast<Piclist*>(v->picinfos.get())) pics = modulePictures(*pl);
    mod.parse(pics.get());
    res.doc = mod.doc;
  } catch (const InvalidValueError& e) {
    v->doError(std::string("Module error: ") + e.what());
    return res;
  } catch (const SyntaxError& e) {
    v->doError(std::string("Module error: ") + e.what());
    return res;
  }
  if (res.doc && res.doc->xml.errors && !res.doc->xml.errors->empty()) {
    std::string lines;
    for (const auto& e : *res.doc->xml.errors) {
      lines += e.message + " in " + e.ref.value_or("") + " at line " + std::to_string(e.pos ? e.pos->l + 1 : 0) +
               " char " + std::to_string(e.pos ? e.pos->c + 1 : 0) + "\n";
    }
    v->doError(lines);
  }
  if (!text) {
    markweft::UsfmOutOptions o;
    o.version = markweft::Version{3, 1};
    std::string out = res.doc ? res.doc->asUsfm(o) : std::string();
    fs::create_directories(outdir);
    markweft::writeFileAtomically(res.path, out);
  }
  return res;
}

// Runs a change pass over the text; rule errors reach the user for the
// job's first book only.
void runPass(ConvertHost& host, BookInWork& book, const std::string& bk, const ChangeRules& rules, int bkindex,
             void (*reporter)(ConvertHost&, const std::string&)) {
  // Later books skip a faulty rule without telling the user; the log still
  // names the book and the rule's place.
  ChangeErrorFn errfn = [&bk](const std::string& m) { MW_WARNING(logger(), "In " + bk + ": " + m); };
  if (bkindex == 0 && reporter) errfn = [&host, reporter](const std::string& m) { reporter(host, m); };
  std::string& t = book.text();
  ChangeRun run(rules, t, bk, errfn);
  if (run.res) t = std::move(*run.res);
}

void changeError(ConvertHost& host, const std::string& txt) {
  MW_WARNING(logger(), txt);
  if (!host.view) return;
  ErrorOptions eo;
  eo.title = _("Error in changes.txt");
  host.tell(
      txt + "\n\n" +
          _("If this error just appeared after upgrading then check whether the USFM markers like \\p and \\v used "
            "in changes.txt rules have been 'escaped' with an additional \\ (e.g. \\\\p and \\\\v) as is required by "
            "the latest version."),
      std::nullopt, eo);
}

// The text of the book file `source` with its open notes closed; the notes
// are reported with the file, line and reference, and so is an \id line
// that names another book.  Nothing reported here stops the book.
std::string checkedText(ConvertHost& host, const std::string& bk, bool isbk, const fs::path& source,
                        std::string text) {
  auto say = [&](const std::string& msg, const std::string& secondary) {
    ErrorOptions eo;
    eo.show = !host.quickRun;
    host.tell(msg, secondary, eo);
  };
  if (isbk) {
    static const markweft::Regex id(R"(^\s*\\id\s+(\S+))");
    if (auto m = id.match(text); m && markweft::upper(m->group(1)) != markweft::upper(bk))
      say(_("The book file of ") + bk + _(" names another book: ") + source.string(),
          _("Its \\id line names ") + m->group(1) + _(", not ") + bk + _(". Check the project's book files."));
  }
  ClosedNotes closed = closeOpenNotes(text, bk, host.grammar.get());
  if (closed.open.empty()) return text;
  std::string lines;
  for (const OpenNote& n : closed.open)
    lines += "line " + std::to_string(n.line) + ", " + n.ref + ": \\" + n.marker + _(" has no closing \\") + n.marker +
             "*\n";
  say(_("Notes without their closing marker in ") + source.string(),
      lines + _("Each now ends where its verse or paragraph ends; add the closing markers to the book file."));
  return std::move(closed.text);
}

// The book's chapter range, when it cuts the book.
std::optional<markweft::RefList> cutRange(TexModel& model, const std::string& bk,
                                          const std::optional<markweft::RefList>& chaprange, bool isbk) {
  std::optional<markweft::RefList> range = chaprange;
  if (!range && model.text("project/bookscope") == "single") {
    auto from = static_cast<int>(model.number("document/chapfrom", 1));
    auto to = static_cast<int>(model.number("document/chapto", 1));
    auto a = std::make_shared<markweft::Ref>(markweft::RefFields{.book = bk, .chapter = from, .verse = 0});
    auto b = std::make_shared<markweft::Ref>(markweft::RefFields{.book = bk, .chapter = to, .verse = 200});
    range = markweft::RefList(std::make_shared<markweft::RefRange>(a, b));
  }
  if (!range || !isbk || range->empty()) return std::nullopt;
  const auto& first = (*range)[0];
  if (!first->first().chapter || !first->last().chapter) return std::nullopt;
  const auto& ch = markweft::chaps();
  auto it = ch.find(bk);
  const int lastch = it == ch.end() ? 0 : it->second;
  const int endch = *first->last().chapter;
  bool whole = range->size() == 1 && *first->first().chapter < 2 && (endch >= lastch || endch == 0);
  if (whole) return std::nullopt;
  return range;
}

// Whether the Strong's numbers stage runs for the book.
bool addsStrongs(const TexModel& model, bool canon) {
  return model.asBool("strongsndx/showintext") && model.text("notes/xrlistsource").starts_with("strongs") &&
         model.chosen("notes/ifxrexternalist") && canon && model.printer;
}

// Whether two values are written alike in a key: of one kind and equal,
// numbers to the bit, fonts by their text.
bool writtenAlike(const SettingValue& a, const SettingValue& b) {
  const SettingValue::Variant &va = a.variant(), &vb = b.variant();
  if (va.index() != vb.index()) return false;
  if (const double* da = std::get_if<double>(&va)) {
    const double db = std::get<double>(vb);
    return std::memcmp(da, &db, sizeof db) == 0;
  }
  if (const FontRefPtr* fa = std::get_if<FontRefPtr>(&va))
    return *fa == std::get<FontRefPtr>(vb) || settingText(a) == settingText(b);
  return va == vb;
}

// Whether a job setting is read by a conversion key: keys that end in "_"
// are worked out for the job (its date among them) and none of them is read
// by a conversion.
bool keyedSetting(const std::string& key) { return !key.ends_with("_"); }

// What the conversion keys of one print's books share, made for the first
// book that needs it and given to the others: the job's stylesheets with
// their digests (for the folders they were listed from), the part the job's
// settings write (while they stay as they were), and the markers of plain
// word spans as the styles decide them (the style model does not change
// while the books are converted).
class SharedKeyParts {
 public:
  const ConversionKey& sheets(const std::vector<fs::path>& dirs) {
    if (!sheets_ || sheetDirs_ != dirs) {
      std::vector<fs::path> found;
      for (const fs::path& dir : dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
          if (it->path().extension() == ".sty") found.push_back(it->path());
      }
      std::sort(found.begin(), found.end());
      sheets_.emplace();
      for (const fs::path& f : found) sheets_->addFile("stylesheet", f);
      sheetDirs_ = dirs;
    }
    return *sheets_;
  }

  const ConversionKey& settings(const TexModel& model) {
    if (!settings_ || !unchanged(model)) {
      settings_.emplace();
      seen_.clear();
      for (const auto& [k, v] : model.dict) {
        if (!keyedSetting(k)) continue;
        settings_->add("setting " + k, settingText(v));
        seen_.emplace_back(k, v);
      }
    }
    return *settings_;
  }

  std::shared_ptr<const std::set<std::string>> markers(const TexModel& model) {
    if (!markers_) markers_ = bookMarkers(model);
    return *markers_;
  }

  std::optional<PlainWordMarkers> plainWords(const TexModel& model) {
    ViewModel* printer = model.printer;
    if (!printer || !printer->styleEditor || plainWordsKept(model)) return std::nullopt;
    if (!plainWords_) plainWords_ = plainWordStyles(*printer->styleEditor);
    return *plainWords_;
  }

 private:
  bool unchanged(const TexModel& model) const {
    auto seen = seen_.begin();
    for (const auto& [k, v] : model.dict) {
      if (!keyedSetting(k)) continue;
      if (seen == seen_.end() || seen->first != k || !writtenAlike(seen->second, v)) return false;
      ++seen;
    }
    return seen == seen_.end();
  }

  std::vector<fs::path> sheetDirs_;
  std::optional<ConversionKey> sheets_;
  std::vector<std::pair<std::string, SettingValue>> seen_;
  std::optional<ConversionKey> settings_;
  std::optional<std::optional<PlainWordMarkers>> plainWords_;
  std::optional<std::shared_ptr<const std::set<std::string>>> markers_;
};

// The key of a conversion that may be reused, or no value when it reads
// something the key cannot hold (see convertcache.h).  Called once the fixed
// rules of the book are built; `plainWords` says whether its plain word
// spans are written without their markers.  `shared`, when given, holds
// the parts that the print's books share.
std::optional<std::string> conversionKey(const TexModel& model, const std::string& bk,
                                         const std::optional<markweft::RefList>& chaprange, const fs::path& source,
                                         const fs::path& prjdir, const std::string& outname, bool canon,
                                         bool plainWords, const ConvertOptions& opts, SharedKeyParts* shared) {
  ViewModel* printer = model.printer;
  const bool figures = model.asBool("document/ifinclfigs") &&
                       std::ranges::find(nonScriptureBooks(), bk) != nonScriptureBooks().end();
  if (opts.noaction || !opts.isbk || opts.reversify || model.asBool("project/processscript") || startsXX(bk) ||
      model.interlinear || addsStrongs(model, canon) || figures || !model.localChanges)
    return std::nullopt;
  ConversionKey key;
  key.add("format", "2");
  key.add("version", model.VersionStr);
  key.add("revision", model.GitVersionStr);
  key.add("book", bk);
  key.add("first", opts.bkindex == 0 ? "yes" : "no");
  key.add("range", chaprange ? chaprange->str() : "-");
  key.add("output", outname);
  key.addFile("source", source);
  key.add("encoding", model.lmosettings ? model.lmosettings->get("Encoding").value_or("65001") : "65001");
  // The job's settings.
  SharedKeyParts own;
  if (!shared) shared = &own;
  key.append(shared->settings(model));
  if (printer) {
    key.add("quickrun", truthy(printer->get("c_quickRun")) ? "yes" : "no");
    key.add("script", settingText(printer->get("fcb_script", "")));
  }
  // The rules, and the files they were read from (a rule's replacement
  // function is known only by its file's text).
  std::set<std::string> files;
  auto addRules = [&](const std::string& pass, const ChangeRules& rules) {
    for (const ChangeRulePtr& r : rules) {
      key.add("rule " + pass, r->describe());
      if (auto at = r->location.rfind(" line "); at != std::string::npos) files.insert(r->location.substr(0, at));
    }
  };
  for (const auto& [pass, rules] : model.changes) addRules(pass, rules);
  addRules("fixed", *model.localChanges);
  for (const std::string& f : files) key.addFile("rules file", f);
  // The stylesheets give the grammar the book is parsed with.
  std::vector<fs::path> dirs{prjdir};
  if (printer && printer->project) dirs.push_back(printer->project->srcPath(printer->cfgid));
  key.append(shared->sheets(dirs));
  if (printer && printer->hyphenation && *printer->hyphenation && model.prjid)
    key.addFile("hyphenation", Hyphenation::texPath(*model.prjid, prjdir));
  key.add("plain words", plainWords ? "yes" : "no");
  key.add("text that is no markup", "printed");
  if (bk == "GLO" && model.found_glosses) {
    std::string keys;
    for (const std::string& g : *model.found_glosses) keys += g + "\n";
    key.add("glossary", keys);
  }
  return key.digest();
}

// Runs one stage; a failure becomes a ConversionError naming book and stage.
template <class F>
void timedStage(const std::string& bk, const char* name, std::map<std::string, double>* timings, F&& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  try {
    fn();
    if (timings) (*timings)[name] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } catch (const ConversionError&) {
    throw;
  } catch (const MissingFileError&) {
    throw;
  } catch (const ScriptRefusedError&) {
    throw;
  } catch (const std::exception& e) {
    throw ConversionError(bk, name, e.what());
  }
}

template <class F>
[[maybe_unused]] void stage(const std::string& bk, const char* name, F&& fn) {
  timedStage(bk, name, nullptr, std::forward<F>(fn));
}

}  // namespace

namespace {

// A book's conversion between its start and its end on the view model's
// thread; the stages in between may run on another thread.
struct Prepared {
  explicit Prepared(ViewModel* v) : host(v) {}
  std::string bk;
  std::optional<markweft::RefList> chaprange;
  ConvertOptions opts;
  fs::path outdir, prjdir, source, outpath;
  std::string outname, cfgsuffix, when;
  bool canon = false, script = false;
  std::optional<std::string> key;
  bool run = false;     // the stages are to run
  bool reused = false;  // the last print's file is kept
  ConvertHost host;
};

std::unique_ptr<Prepared> prepare(TexModel& model, const std::string& bk,
                                  const std::optional<markweft::RefList>& chaprange, const fs::path& outdir,
                                  const fs::path& prjdir, const ConvertOptions& opts,
                                  SharedKeyParts* shared = nullptr) {
  ViewModel* printer = model.printer;
  const bool canon = isCanonical(bk);
  if (model.changes.empty() && model.asBool("project/usechangesfile") && printer && printer->project) {
    const fs::path file = fs::path(printer->project->srcPath(printer->cfgid)) / "changes.txt";
    // Without the file there is nothing to read, and no grammar is made for
    // it (the book cache makes it from the stylesheets on first need).
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
      auto* coll = cachedCollection(printer->get_usfms());
      model.changes = readChanges(file, std::nullopt, [printer](const std::string& m) { printer->doError(m); },
                                  coll ? coll->grammar().get() : nullptr, fs::path(prjdir));
    }
  }
  const std::string cfgid = printer && printer->cfgid ? *printer->cfgid : model.text("config/name");
  const std::string cfgsuffix = "-" + (cfgid.empty() ? std::string("draft") : cfgid) +
                                (model.columnCode.empty() ? std::string() : "-" + model.columnCode);
  model.set("/nocustomsty", markweft::isFile(prjdir / "custom.sty") ? "" : "%");

  std::optional<fs::path> source;
  if (printer) source = printer->getBookSrcPath(bk);
  if (!source && (bk.find('/') != std::string::npos || bk.find('.') != std::string::npos))
    stage(bk, "module", [&] { source = flattenModule(model, prjdir / bk, outdir, std::nullopt, false).path; });
  if (!source || !markweft::isFile(*source)) throw MissingFileError("Can't find file for " + bk);

  auto p = std::make_unique<Prepared>(printer);
  p->bk = bk;
  p->chaprange = chaprange;
  p->opts = opts;
  p->outdir = outdir;
  p->prjdir = prjdir;
  p->source = *source;
  p->canon = canon;
  p->cfgsuffix = cfgsuffix;
  auto stage = [&](const char* name, auto&& fn) { timedStage(bk, name, opts.timings, fn); };
  p->script = model.asBool("project/processscript");
  p->when = model.text("project/when2processscript");
  if (p->script && p->when == "before")
    stage("conversion script", [&] { p->source = runConversion(model, p->source, outdir, opts.noaction); });

  const std::string srcname = p->source.filename().string();
  const int n = model.usedfiles[srcname]++;
  p->outname = outputName(srcname, cfgsuffix, n);
  p->outpath = outdir / p->outname;

  if (opts.reused) *opts.reused = false;
  if (!(opts.noaction && markweft::isFile(p->outpath))) {
    p->host.localRules = makelocalChanges(model, printer, bk, opts.local);
    p->host.plainWords = shared ? shared->plainWords(model) : plainWordMarkers(model);
    p->host.markers = shared ? shared->markers(model) : bookMarkers(model);
    p->key = conversionKey(model, bk, chaprange, p->source, prjdir, p->outname, canon,
                           p->host.plainWords.has_value(), opts, shared);
    if (p->key && conversionReusable(p->outpath, *p->key)) {
      MW_DEBUG(logger(), "Reusing the conversion of " + bk + " in " + p->outpath.string());
      if (opts.reused) *opts.reused = true;
      p->reused = true;
      return p;
    }
    forgetConversion(p->outpath);
    p->run = true;
    p->host.takeGrammar();
  }
  return p;
}

// The stages: read the source, run them, write the converted file.  Reads
// the job's settings but changes nothing in the job; on another thread than
// the view model's only for a book with a conversion key (no conversion
// script, module, glosses, Strong's numbers or versification mapping).
void runStages(TexModel& model, Prepared& p) {
  const std::string& bk = p.bk;
  const ConvertOptions& opts = p.opts;
  const std::optional<markweft::RefList>& chaprange = p.chaprange;
  const fs::path& outpath = p.outpath;
  const fs::path& prjdir = p.prjdir;
  const fs::path& outdir = p.outdir;
  const bool canon = p.canon;
  ViewModel* printer = model.printer;
  auto stage = [&](const char* name, auto&& fn) { timedStage(bk, name, opts.timings, fn); };
  fs::create_directories(outdir);
  std::string cp = "65001";
  if (model.lmosettings)
    if (auto enc = model.lmosettings->get("Encoding")) cp = *enc;
  std::optional<std::string> raw = universalopen(p.source, false, cp);
  if (!raw) throw ConversionError(bk, "reading", "Cannot decode " + p.source.string());
  // The book's file as read, for the table of where each written line comes
  // from (not when an outside script makes the text).
  std::string sourceText;
  if (!p.script) sourceText = *raw;
  std::string passes;
  for (const auto& [k, v] : model.changes) passes += " " + k;
  MW_DEBUG(logger(), "Converting " + bk + " chaprange=" + (chaprange ? chaprange->str() : "None") + " sections" +
                         passes);
  BookInWork book(p.host, bk, checkedText(p.host, bk, opts.isbk, p.source, std::move(*raw)));
  auto pass = [&](const char* name) {
    if (const ChangeRules* rules = model.changes.getptr(name))
      stage(name, [&] { runPass(p.host, book, bk, *rules, opts.bkindex, changeError); });
  };

  pass("initial");
  if (model.interlinear)
    stage("interlinear", [&] {
      InterlinearOptions io;
      io.keep_punct = !model.contains("project/interpunc") || model.asBool("project/interpunc");
      Usfm* d = book.doc();
      if (!d) return;
      model.interlinear->convertBk(bk, *d, io);
      if (!model.interlinear->fails.empty()) {
        std::vector<markweft::ItemPtr> refs(model.interlinear->fails.begin(), model.interlinear->fails.end());
        markweft::RefList rl(refs);
        rl.simplify();
        book.report(_("The following references need to be reapproved: ") + rl.str(), "", "");
        model.interlinear->fails.clear();
      }
    });
  if (auto range = cutRange(model, bk, chaprange, opts.isbk))
    stage("chapter range", [&] {
      if (Usfm* d = book.doc()) book.hold(std::make_shared<Usfm>(d->getsubbook(*range)));
    });
  if (startsXX(bk))
    stage("module", [&] {
      auto doc = flattenModule(model, p.source, outpath, book.text(), false).doc;
      if (!doc) throw ConversionError(bk, "module", "the module expansion failed");
      book.hold(std::move(doc));
    });
  if (addsStrongs(model, canon))
    stage("Strong's numbers", [&] {
      auto index = std::dynamic_pointer_cast<StrongsXrefs>(printer->getStrongs());
      if (!index || !book.doc()) return;
      try {
        book.doc()->addStrongs(*index, model.asBool("strongsndx/showall"),
                               titleCase(settingText(printer->get("fcb_script", ""))));
      } catch (const SyntaxError& e) {
        ++p.host.reports;
        printer->doError("Processing Strongs", std::string(e.what()));
      }
    });
  pass("default");
  if (model.asBool("project/canonicalise"))
    stage("canonical checks", [&] {
      Usfm* d = book.doc("Canonicalising");
      if (!d) return;
      auto problems = d->runchecks();
      if (problems.empty()) return;
      std::string lines;
      for (const auto& p : problems) lines += bk + " " + (p.ref ? p.ref->str() : std::string()) + ": " + p.message + "\n";
      book.report(_("Checking errors: "), lines + "\n" + _("These errors were triggered when running canonical checks"),
                  std::string("Vellumix [") + VersionStr + "] - USFM Check Error!");
    });
  const bool intro = model.asBool("document/bookintro"), outline = model.asBool("document/introoutline");
  if (!(intro && outline))
    stage("introductions", [&] {
      if (auto* d = book.doc()) d->stripIntro({!intro, !outline});
    });
  if (model.asBool("document/hidemptyverses"))
    stage("empty verses", [&] {
      if (auto* d = book.doc()) d->stripEmptyChVs(model.asBool("document/elipsizemptyvs"));
    });
  auto emptyText = [&](std::string_view key) {
    SettingValue v = model.get(key);
    return v.text() && v.text()->empty();
  };
  if (emptyText("fancy/endayah") && emptyText("fancy/versedecoratorisayah"))
    stage("verse ends", [&] {
      if (auto* d = book.doc()) d->versesToEnd();
    });
  if (bk == "GLO" && model.found_glosses)
    stage("glossary filter", [&] {
      if (auto* d = book.doc("Remove filtered gloss entries")) d->removeGlosses(*model.found_glosses);
    });
  if (p.host.hyphenation && *p.host.hyphenation && model.asBool("paragraph/ifhyphenate") &&
      model.asBool("document/ifletter"))
    stage("hyphenation", [&] {
      if (auto* d = book.doc()) d->hyphenate(*p.host.hyphenation, model.asBool("paragraph/ifnbhyphens"));
    });
  if (opts.reversify)
    stage("versification", [&] {
      Usfm* d = book.doc("Prepare to reversify");
      if (!d) return;
      markweft::VrsPtr src;
      if (model.lmosettings && model.lmosettings->versification) {
        fs::path f = prjdir / *model.lmosettings->versification;
        if (markweft::isFile(f)) src = std::make_shared<markweft::Versification>(markweft::Source::path(f.string()));
      }
      markweft::ReversifyOptions ro;
      ro.keep = opts.reversify->showvpvrse;
      ro.chnums = opts.reversify->showvpchap;
      d->reversify(src, opts.reversify->target, ro);
    });
  stage("fixed rules", [&] { runPass(p.host, book, bk, p.host.localRules, 1, nullptr); });
  pass("final");
  // (A script run after the stages gets the book whole.)
  const bool scriptAfter = p.script && p.when == "after";
  stage("writing", [&] {
    std::error_code ec;
    fs::remove(sourceLinesFile(outpath), ec);
    if (scriptAfter) {
      markweft::writeFileAtomically(outpath, book.text());
      return;
    }
    std::string text = p.host.plainWords
                           ? dropPlainWordMarkers(dropWordAttributes(book.text()), *p.host.plainWords)
                           : dropWordAttributes(book.text());
    if (p.host.markers) text = escapeBook(text, *p.host.markers);
    if (auto why = nestingProblem(text)) throw InvalidValueError(*why);
    if (auto why = paragraphProblem(text, bk)) throw InvalidValueError(*why);
    text = breakLongLines(std::move(text));
    markweft::writeFileAtomically(outpath, text);
    if (p.script) return;
    // The file as the project folder names it.
    fs::path name = p.source.lexically_relative(prjdir);
    if (name.empty() || *name.begin() == "..") name = p.source.filename();
    if (std::string table = sourceLinesText(name.generic_string(), sourceText, text); !table.empty())
      markweft::writeFileAtomically(sourceLinesFile(outpath), table);
  });
  if (p.key && p.host.reports == 0) recordConversion(outpath, *p.key);
}

// The end: an outside script run after the stages, and the name folded.
std::string finish(TexModel& model, Prepared& p) {
  if (p.reused) return p.outname;
  const std::string& bk = p.bk;
  const ConvertOptions& opts = p.opts;
  const fs::path& outdir = p.outdir;
  const std::string& cfgsuffix = p.cfgsuffix;
  auto stage = [&](const char* name, auto&& fn) { timedStage(bk, name, opts.timings, fn); };
  std::string result = p.outname;
  if (p.script && p.when == "after")
    stage("conversion script", [&] {
      result = runConversion(model, p.outpath, outdir, opts.noaction).filename().string();
      // What the script wrote is a book like any other for TeX.
      if (p.host.markers && !opts.noaction) {
        const fs::path written = outdir / result;
        markweft::writeFileAtomically(written, escapeBook(markweft::readFileBytes(written.string()), *p.host.markers));
      }
    });
  if (result.find("-conv") != std::string::npos) {
    std::string folded = foldConvName(result, cfgsuffix);
    if (!opts.noaction) {
      fs::copy_file(outdir / result, outdir / folded, fs::copy_options::overwrite_existing);
      fs::remove(outdir / result);
    }
    result = folded;
  }
  return result;
}

}  // namespace

std::string convertBook(TexModel& model, const std::string& bk, const std::optional<markweft::RefList>& chaprange,
                        const fs::path& outdir, const fs::path& prjdir, const ConvertOptions& opts) {
  std::unique_ptr<Prepared> p = prepare(model, bk, chaprange, outdir, prjdir, opts);
  if (p->run) runStages(model, *p);
  return finish(model, *p);
}

std::vector<std::size_t> largestFirst(const std::vector<std::uintmax_t>& sizes) {
  std::vector<std::size_t> order(sizes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

std::vector<BookResult> convertBooks(TexModel& model, const std::vector<BookRequest>& books, const fs::path& outdir,
                                     const fs::path& prjdir, unsigned threads,
                                     const std::function<void(std::size_t)>& starting) {
  const std::size_t n = books.size();
  std::vector<BookResult> results(n);
  std::vector<std::unique_ptr<Prepared>> prepared(n);
  std::vector<std::vector<ConvertNotice>> notices(n);
  std::vector<std::size_t> queued;
  SharedKeyParts shared;
  for (std::size_t i = 0; i < n; ++i) {
    if (starting) starting(i);
    try {
      prepared[i] = prepare(model, books[i].bk, books[i].chaprange, outdir, prjdir, books[i].opts, &shared);
      Prepared& p = *prepared[i];
      if (p.run && p.key && threads > 1) {
        p.host.kept = &notices[i];
        queued.push_back(i);
        continue;
      }
      if (p.run) runStages(model, p);
      results[i].name = finish(model, p);
    } catch (...) {
      results[i].error = std::current_exception();
    }
    prepared[i].reset();
  }
  // The largest books first: the conversion takes as long as its slowest
  // thread.
  std::vector<std::uintmax_t> sizes;
  for (std::size_t i : queued) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(prepared[i]->source, ec);
    sizes.push_back(ec ? 0 : size);
  }
  const std::vector<std::size_t> order = largestFirst(sizes);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next++) < order.size();) {
      const std::size_t i = queued[order[k]];
      try {
        throwIfStopped();
        runStages(model, *prepared[i]);
      } catch (...) {
        results[i].error = std::current_exception();
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, queued.size()); ++t) pool.emplace_back(work);
    work();
  }
  for (std::size_t i : queued) {
    for (const ConvertNotice& m : notices[i]) {
      if (model.printer)
        model.printer->doError(m.text, m.secondary, m.opts);
    }
    if (results[i].error) continue;
    try {
      results[i].name = finish(model, *prepared[i]);
    } catch (...) {
      results[i].error = std::current_exception();
    }
  }
  return results;
}

}  // namespace vellumix
