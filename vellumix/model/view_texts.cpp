// The view model's book texts (the project's book cache), the window title,
// the picture copyright data, and the configuration's front matter file.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "markweft/logging.h"
#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace fs = std::filesystem;
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// The books part of the title: two entries joined, up to four as they are,
// more as the first two and the last two around "...".
std::string titleBooks(const std::vector<std::string>& books) {
  // More than four entries means at least five, so the first two and the last two cannot overlap.
  if (books.size() > 4) return books[0] + "," + books[1] + "..." + books[books.size() - 2] + "," + books.back();
  std::vector<std::string> shown;
  for (const auto& b : books)
    if (!b.empty() || books.size() == 2) shown.push_back(b);
  return markweft::join(shown, ",");
}

// The text of a JSON file, UTF-8 with undecodable bytes dropped.
std::string jsonText(const fs::path& p) {
  // The offsets in a parse error count bytes of this decoded text, so the same string must go to
  // the parser and to jsonFault.
  return markweft::decodeUtf8(markweft::readFileBytes(p.string()), markweft::DecodeErrorMode::Ignore);
}

// A JSON parser's failure as message, line and column (both from 1, the
// column in characters) of the last character the parser read.
struct JsonFault {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 1;
};
JsonFault jsonFault(const nlohmann::json::parse_error& e, std::string_view text) {
  static const markweft::Regex prefix(
      R"(^\[json\.exception\.[^\]]*\] (?:parse error(?: at line \d+, column \d+)?: )?)");
  JsonFault f;
  f.message = prefix.sub(e.what(), "", 1);
  // byte counts from 1, so one less is the offset of the last character read. It is held to the
  // text's size because an error at the end of input can count past the last byte, and a count of
  // 0 stays 0 instead of wrapping.
  std::size_t pos = e.byte > 0 ? std::min<std::size_t>(e.byte - 1, text.size()) : 0;
  std::string_view before = text.substr(0, pos);
  auto nl = before.rfind('\n');
  f.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  // Only the text after the last line break counts, in characters: two blanks and an é before the
  // fault give column 4, though they take four bytes.
  f.column = markweft::cpLength(nl == std::string_view::npos ? before : before.substr(nl + 1)) + 1;
  return f;
}

// The member `key` of a JSON object, or null.
const nlohmann::json* member(const nlohmann::json* obj, const std::string& key) {
  // A null object is accepted, so lookups can be nested and a missing step anywhere gives null at
  // the end. The result points into the document and is good only as long as that is.
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

// The text member `key` of a JSON object, or `dflt`.
std::string textMember(const nlohmann::json* obj, const std::string& key, const std::string& dflt) {
  const nlohmann::json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : dflt;
}

}  // namespace

// ---- the book cache ----

BookCache& ViewModel::get_usfms() {
  // The cache is built on first use from the project, configuration and stylesheets of that
  // moment; while it exists, later changes do not alter the spec it was made from.
  if (!usfms) {
    BookCacheSpec spec;
    // This callback looks the path up when the cache asks, through this view model, so the cache
    // must not call it after the model is gone.
    spec.bookPath = [this](const std::string& bk) { return getBookSrcPath(bk); };
    if (project) spec.basedir = project->path;
    spec.stylesheets = getStyleSheets();
    std::string cfgdir = project && cfgid ? project->srcPath(cfgid) : std::string();
    if (!cfgdir.empty()) spec.changes = fs::path(cfgdir) / "changes.txt";
    if (auto settings = _getLmoSettings()) spec.encoding = settings->get("Encoding").value_or("65001");
    usfms = parts_.bookCache(spec);
  }
  return *usfms;
}

std::shared_ptr<const CachedBook> ViewModel::get_usfm(const std::string& bk, bool quiet) {
  BookCache& cache = get_usfms();
  // Only a parse error is turned into null; other exceptions go on to the caller. Null can also
  // come from the cache itself, so callers have to test the result.
  try {
    return cache.get(bk);
  } catch (const markweft::ParseError& e) {
    if (!quiet) {
      ErrorOptions opts;
      opts.show = !truthy(get("c_quickRun"));  // no error box in quick-run mode
      doError(_("Syntax Error Warning"), e.what(), opts);
    }
    std::vector<std::string> sheets;
    for (const auto& f : cache.sheetFiles()) sheets.push_back(f.string());
    MW_DEBUG(logger(), "Syntax Error in the context of stylesheets: " + markweft::join(sheets, ", "));
    return nullptr;
  }
}

void ViewModel::wipe_usfms(const std::optional<std::vector<std::string>>& bks) {
  if (!bks || !usfms) return;
  for (const auto& bk : *bks) usfms->clear(bk);
}

void ViewModel::wipe_usfms(const markweft::RefList& refs) {
  if (!usfms) return;
  for (const auto& item : refs)
    if (item->first().book) usfms->clear(*item->first().book);
}

std::optional<std::string> ViewModel::analyse_script() {
  auto settings = _getLmoSettings();
  if (!settings) return std::nullopt;
  // A book that gives null or has no script is passed over, so one broken book does not end the
  // search.
  for (auto bk = settings->getABook(); bk; bk = settings->getABook(bk))
    if (auto book = get_usfm(*bk))
      if (auto script = book->findScript()) return script;
  return std::nullopt;
}

// ---- the window title ----

std::string ViewModel::getDialogTitle() {
  if (!project || project->prjid.empty())
    return "Vellumix " + std::string(VersionStr) + " - " + _("Scripture typesetting for print");
  std::string books = titleBooks(getBooks({.files = true}).value_or(std::vector<std::string>{}));
  // A two-column layout shows "::".
  bool twoColumns = !truthy(get("c_diglot")) && truthy(get("c_doublecolumn"));
  std::string projectPart = project->prjid + (twoColumns ? "::" : ":") + cfgid.value_or("");
  if (truthy(get("c_diglot")) && !diglotViews.empty()) {
    std::vector<std::string> views;
    for (const auto& [code, view] : diglotViews)
      views.push_back(view && view->project ? view->project->prjid + ":" + view->cfgid.value_or("") : "???");
    std::string others = markweft::join(views, " | ");
    // Only the secondary views count towards the 100 characters, and only they lose their
    // configuration names, so WEBL:Draft becomes WEBL while the main project keeps its own.
    if (markweft::cpLength(others) > 100) {
      static const markweft::Regex configName(R"(:[^\s\]]*)");
      others = configName.sub(others, "");
    }
    projectPart = "[" + projectPart + " | " + others + "]";
  }
  return "Vellumix " + std::string(VersionStr) + "  -  " + projectPart + "  (" + books + ")";
}

// ---- picture copyright data ----

const nlohmann::json& ViewModel::readCopyrights(bool forced) {
  if (copyrightInfo && !forced) return *copyrightInfo;
  nlohmann::json data = nlohmann::json::object();
  fs::path own = pycodedir() / "picCopyrights.json";
  if (markweft::isFile(own)) {
    std::string text = jsonText(own);
    try {
      data = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      JsonFault f = jsonFault(e, text);
      throw InvalidValueError(markweft::messages::cannotRead(
          own.string(), f.message + " at line " + std::to_string(f.line) + " col " + std::to_string(f.column)));
    } catch (const nlohmann::json::exception& e) {  // a number out of range
      throw InvalidValueError(markweft::messages::cannotRead(own.string(), e.what()));
    }
  } else {
    MW_WARNING(logger(), "No picture copyright data: " + own.string() + " is missing");
  }
  if (project) {
    fs::path local = fs::path(project->srcPath()) / "picCopyrights.json";
    if (markweft::isFile(local)) {
      std::string text = jsonText(local);
      try {
        auto over = nlohmann::json::parse(text);
        // Thrown only to reach the InvalidValueError handler below, so a list or a plain number is
        // reported like other faults and nothing is merged.
        if (!over.is_object()) throw InvalidValueError("not a JSON object");
        for (const auto& [key, value] : over.items()) data[key] = value;
      } catch (const nlohmann::json::parse_error& e) {
        JsonFault f = jsonFault(e, text);
        doError(_("Json parsing error in ") + local.string(),
                f_("{msg} at line {line} col {col}",
                   {{"msg", f.message}, {"line", std::to_string(f.line)}, {"col", std::to_string(f.column)}}));
      } catch (const InvalidValueError& e) {
        doError(_("Json parsing error in ") + local.string(), e.what());
      } catch (const nlohmann::json::exception& e) {  // a number out of range
        doError(_("Json parsing error in ") + local.string(), e.what());
      }
    }
  }
  // The result is kept even when the project's file failed, so its error shows once and not at
  // every lookup.
  copyrightInfo = std::make_shared<const nlohmann::json>(std::move(data));
  return *copyrightInfo;
}

std::string ViewModel::getPicRe() {
  const nlohmann::json& data = readCopyrights();
  std::vector<std::string> codes;
  if (const nlohmann::json* copyrights = member(&data, "copyrights"))
    for (const auto& [code, record] : copyrights->items()) codes.push_back(code);
  // Longer codes come first because the alternatives are tried in order: with ab and ab1, the name
  // ab123 must give code ab1 and digits 23, not ab and 123.
  std::stable_sort(codes.begin(), codes.end(), [](const std::string& a, const std::string& b) {
    std::size_t la = markweft::cpLength(a), lb = markweft::cpLength(b);
    return la != lb ? la > lb : a < b;
  });
  for (auto& c : codes) c = markweft::Regex::escape(c);
  return "_?(" + markweft::join(codes, "|") + ")(\\d+)([^.]*)";
}

PicMedia ViewModel::picMedia(std::string_view src, const std::optional<std::string>& loc) {
  const nlohmann::json& data = readCopyrights();
  std::optional<std::string> asked = loc;
  // One letter outside p, a and w discards the whole request: px counts as no request, not as p.
  if (asked && asked->find_first_not_of("paw") != std::string::npos) asked.reset();
  PicMedia res{"paw", "paw"};
  markweft::Regex picre(getPicRe(), markweft::Regex::IgnoreCase);
  if (auto m = picre.match(src)) {
    // The pattern ignores case, so the code is lower-cased for the lookup: _VP00001b.tif finds the
    // record vp.
    const nlohmann::json* media = member(member(member(&data, "copyrights"), markweft::lower(m->group(1))), "media");
    res.allowed = textMember(media, "limit", "paw");
    res.use = textMember(media, "default", "paw");
  }
  // A request keeps its own order and loses the media not allowed, which can leave nothing: aw
  // against a limit of p gives an empty use. An empty request keeps the default.
  if (asked && !asked->empty()) {
    res.use.clear();
    for (char c : *asked)
      if (res.allowed.find(c) != std::string::npos) res.use += c;
  }
  return res;
}

// ---- front matter file ----

std::optional<fs::path> ViewModel::configFRT() {
  if (!project || !cfgid) return std::nullopt;
  std::string cfgdir = project->srcPath(cfgid);
  if (cfgdir.empty()) return std::nullopt;
  return fs::path(cfgdir) / "FRTlocal.sfm";
}

}  // namespace vellumix
