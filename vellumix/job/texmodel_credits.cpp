// Picture credits: which artist's pictures stood on which pages in the
// previous print, and the TeX macros "\zimagecopyrights<lang>" that credit
// them in each language the front matter or colophon asks for.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/picseries.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() {
  static markweft::Logger& l = markweft::getLogger("vellumix.texmodel");
  return l;
}

// TeX skips both lines as comments. replaceImageCredits finds the block by these exact texts, so a
// job file written with other markers can no longer be updated in place.
constexpr std::string_view kBlockStart = "% picture credits\n";
constexpr std::string_view kBlockEnd = "% end of picture credits";

// Gives null for a non-object as well as for an absent key, so callers test one pointer. The
// pointer leads into `j`, which must outlive it.
const nlohmann::json* member(const nlohmann::json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// A text of a per-language map: the language's, else the "en" one.
std::string langText(const nlohmann::json* m, const std::string& lang) {
  if (!m || !m->is_object()) return {};
  for (const std::string& l : {lang, std::string("en")})
    if (auto t = member(*m, l); t && t->is_string()) return t->get<std::string>();
  return {};
}

// A count or list template map of a language (else of "en").
ListTemplates langTemplates(const nlohmann::json* m, const std::string& lang) {
  ListTemplates out;
  if (!m || !m->is_object()) return out;
  const nlohmann::json* t = member(*m, lang);
  // The fallback is for the whole map: "en" serves only when the language has no entry at all, and
  // single templates missing from an entry are not filled in from "en".
  if (!t) t = member(*m, "en");
  if (t && t->is_object())
    for (const auto& [k, v] : t->items())
      if (v.is_string()) out[k] = v.get<std::string>();
  return out;
}

std::string nbsp(std::string s) {
  std::string out;
  // Working byte by byte is sound in UTF-8, because the byte of "_" never occurs inside a longer
  // character.
  for (char c : s) out += c == '_' ? std::string("\u00A0") : std::string(1, c);
  return out;
}

}  // namespace

ImageArtists readPicturePages(std::string_view text, const std::vector<std::string>& seriesCodes,
                              const std::optional<std::pair<std::string, std::string>>& alias) {
  static const markweft::Regex record(R"(\\figonpage\{([^}]*)\}\{\d+\}\{([^}]*)\}\{[^}]*\}\{([^}]*)\}\{[^}]+\})",
                                      markweft::Regex::IgnoreCase);
  std::vector<std::string> codes = seriesCodes;
  // The alternation takes the first code that lets the rest match, so longer codes go first. With
  // codes "a" and "a1", the name "a12" must give code "a1" and number "2", not "a" and "12".
  std::stable_sort(codes.begin(), codes.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::vector<std::string> quoted;
  for (const auto& c : codes) quoted.push_back(markweft::Regex::escape(c));
  // Without codes the pattern must never match; an empty group would take every name that begins
  // with digits as a series picture.
  const markweft::Regex series(codes.empty() ? std::string("(?!)") : "^_?(" + markweft::join(quoted, "|") + R"()(\d+)([^.]*))",
                               markweft::Regex::IgnoreCase);
  ImageArtists out;
  for (const markweft::Match& m : record.findall(text)) {
    std::string page = m.group(1), path = m.group(2), credit = m.group(3);
    if (page.empty() || credit == "None") continue;
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    std::string key, id = name;
    if (auto s = series.search(name)) {
      // The key is lower-cased so that spellings group together, while the id keeps its case and
      // loses a leading "_". With a code "ab", "_AB012x.tif" gives key "ab" and id "AB012x".
      key = markweft::lower(s->group(1));
      id = s->group(1) + s->group(2) + s->group(3);
      if (alias && key == alias->first) key = alias->second;
    } else if (!credit.empty()) {
      key = credit;
    } else {
      key = "zz";
      // One entry per picture: a page with two such pictures is entered twice, so the size counts
      // pictures, not pages.
      out.uncredited.push_back(page);
    }
    out.artists[key].emplace_back(page, id);
  }
  return out;
}

std::string imageCreditText(const TexModel& model, const nlohmann::json& data,
                            const std::optional<std::string>& picpages, ImageArtists* artistsOut) {
  const bool sensitive = model.asBool("document/sensitive");
  const bool allcredits = model.asBool("texpert/allpicredits");
  const nlohmann::json* copyrights = member(data, "copyrights");
  const nlohmann::json* templates = member(data, "templates");
  auto templ = [&](std::string_view name) { return templates ? member(*templates, name) : nullptr; };

  ImageArtists table;
  std::optional<std::string> most;
  if (picpages) {
    std::vector<std::string> codes;
    if (copyrights && copyrights->is_object())
      for (const auto& [k, v] : copyrights->items()) codes.push_back(k);
    std::optional<std::pair<std::string, std::string>> alias;
    // A failure to get the series data costs only the alias; the credits are still made.
    try {
      alias = pictureSeries().creditAlias;
    } catch (const std::exception&) {
    }
    table = readPicturePages(*picpages, codes, alias);
    std::size_t best = 0;
    // Finds the artist with the most pictures. A tie goes to the greater key, so 3 pictures each
    // for "ab" and "cd" give "cd" whatever the page order.
    for (const auto& [key, pics] : table.artists)
      if (key != "zz" && (pics.size() > best || (pics.size() == best && most && key > *most))) {
        best = pics.size();
        most = key;
      }
  }

  std::set<std::string> rtl;
  if (auto r = member(data, "rtl"); r && r->is_array())
    for (const auto& l : *r)
      if (l.is_string()) rtl.insert(l.get<std::string>());
  const bool docrtl = model.text("document/ifrtl") == "true";
  // English is always included, because the closing \let needs \zimagecopyrightsen.
  std::set<std::string> langs{"en"};
  for (const auto& [lang, marker] : model.imageCopyrightLangs) langs.insert(lang);

  // A key can be credited when the table has it, or when it is longer than five characters and so
  // passes as the credit text itself. Without a table entry, "Press" (5) yields only a warning and
  // "Studio" (6) is printed.
  auto known = [&](const std::string& key) { return (copyrights && member(*copyrights, key)) || markweft::cpLength(key) > 5; };
  auto creditOf = [&](const std::string& key, const std::string& lang) {
    const nlohmann::json* rec = copyrights ? member(*copyrights, markweft::lower(key)) : nullptr;
    if (!rec) return nbsp(key);
    const nlohmann::json* texts = sensitive && member(*rec, "sensitive") ? member(*rec, "sensitive") : member(*rec, "copyright");
    return nbsp(langText(texts, lang));
  };

  std::vector<std::string> lines;
  for (const std::string& lang : langs) {
    std::string marker = model.imageCopyrightLangs.get(lang, "pc");
    bool opened = false;
    if (picpages) {
      const bool langrtl = rtl.count(lang) > 0;
      // The direction switch joins the marker, so the credit lines built from it start in the
      // language's own direction: a right-to-left language in a left-to-right document turns "pc"
      // into "pc\beginR".
      if (langrtl != docrtl) marker += langrtl ? "\\beginR" : "\\beginL";
      lines.push_back("\\def\\zimagecopyrights" + lang + "{%");
      opened = true;
      ListTemplates rules = langTemplates(member(data, "plurals"), lang);
      bool output = false;
      for (const auto& [key, pics] : table.artists) {
        // The artist with the most pictures is held back for the closing sentence after the loop,
        // unless all credits are asked for; then there is no closing sentence.
        if (key == "zz" || (!allcredits && most && key == *most)) continue;
        std::vector<std::string> pages;
        for (const auto& [page, id] : pics) pages.push_back(page);
        std::string joined = pluralstr(rules, pages);
        if (known(key))
          lines.push_back("\\" + marker + " " +
                          multstr(langTemplates(templ("imageCopyright"), lang), lang,
                                  static_cast<long long>(pics.size()), joined) +
                          " " + creditOf(key, lang));
        else
          lines.push_back("\\message{Warning: No copyright statement found for: " + key + " on pages " + joined + "}");
        output = true;
      }
      std::string exceptions;
      if (!table.uncredited.empty())
        exceptions = " " + multstr(langTemplates(templ("imageExceptions"), lang), lang,
                                   static_cast<long long>(table.uncredited.size()), pluralstr(rules, table.uncredited));
      if (!allcredits && most && known(*most)) {
        std::string t = langText(templ(output ? "exceptIllustrations" : "allIllustrations"), lang);
        std::string credit = creditOf(*most, lang);
        lines.push_back("\\" + marker + " " + fillPositional(t, {credit, exceptions}));
      }
    }
    // This needs no picture page file, so on a first print it can be the macro's only content;
    // `opened` tells whether the definition has already been started.
    if (model.chosen("notes/ifxrexternalist") && model.text("notes/xrlistsource") == "standard") {
      if (!opened) {
        lines.push_back("\\def\\zimagecopyrights" + lang + "{%");
        opened = true;
      }
      lines.push_back("\\" + marker + " " + nbsp(langText(templ("standardXrefs"), lang)));
    }
    if (opened) lines.emplace_back("}");
  }
  if (artistsOut) *artistsOut = std::move(table);
  if (lines.empty()) return {};
  // Whether a macro is opened does not depend on the language, so the English one exists whenever
  // there are lines.
  lines.emplace_back("\\let\\zimagecopyrights=\\zimagecopyrightsen");
  return markweft::join(lines, "\n") + "\n";
}

std::string imageCreditBlock(const std::string& text, const std::vector<std::string>& langs) {
  std::string out = std::string(kBlockStart) + text;
  // A credit macro that a first print (no picture pages yet) leaves
  // undefined is empty, so that the colophon's call does not stop XeTeX.
  for (const std::string& lang : langs) {
    // \csname turns an undefined name into \relax, which \ifx detects. The \expandafter before
    // \let builds the name first, so that \let assigns to the macro and not to \csname.
    std::string cs = "\\csname zimagecopyrights" + lang + "\\endcsname";
    out += "\\expandafter\\ifx" + cs + "\\relax\\expandafter\\let" + cs + "\\empty\\fi\n";
  }
  // `text` must be empty or end with a line break, as imageCreditText leaves it, or the end marker
  // would share its last line.
  return out + std::string(kBlockEnd);
}

std::optional<std::string> replaceImageCredits(const std::string& tex, const std::string& block) {
  std::size_t start = tex.find(kBlockStart);
  if (start == std::string::npos) return std::nullopt;
  std::size_t end = tex.find(kBlockEnd, start + kBlockStart.size());
  if (!block.starts_with(kBlockStart)) return std::nullopt;
  if (end == std::string::npos) return std::nullopt;
  // The new block brings both markers again, so the result can be replaced once more after a later
  // pass.
  return tex.substr(0, start) + block + tex.substr(end + kBlockEnd.size());
}

std::vector<std::string> imageCreditLanguages(const TexModel& model) {
  std::vector<std::string> langs{""};
  if (!model.imageCopyrightLangs.contains("en")) langs.emplace_back("en");
  for (const auto& [lang, marker] : model.imageCopyrightLangs) langs.push_back(lang);
  return langs;
}

void TexModel::analyzeImageCopyrights() {
  // Group 1 is the first marker on the line, group 2 the language: "\pc \zimagecopyrightsfr" gives
  // "pc" and "fr". The lookahead rejects longer names, so "\zimagecopyrightsfoot" is not read as
  // language "foo".
  static const markweft::Regex call(R"(^[^\\]*\\([^\s\\]+)[^\n]*?\\zimagecopyrights([A-Za-z]{2,3})?(?![A-Za-z]))");
  std::string content;
  if (chosen("project/iffrontmatter") && printer) {
    auto frt = printer->configFRT();
    std::error_code ec;
    if (!frt || !fs::is_regular_file(*frt, ec)) return;  // keep what was found before
    content = markweft::decodeUtf8(markweft::readFileBytes(frt->string()), markweft::DecodeErrorMode::Ignore);
  }
  // The line break keeps the last front matter line and the first colophon line apart. Front
  // matter comes first, so its marker wins when both call the same language.
  content += "\n" + text("project/colophontext");
  imageCopyrightLangs.clear();
  for (std::string_view line : markweft::textLines(content)) {
    std::string l(line);
    if (auto m = call.search(l)) {
      std::string lang = markweft::lower(m->groupOpt(2).value_or("en"));
      if (!imageCopyrightLangs.contains(lang)) imageCopyrightLangs.set(lang, m->group(1));
    }
  }
  if (!imageCopyrightLangs.contains("en")) imageCopyrightLangs.set("en", "pc");
}

std::string TexModel::generateImageCopyrightText() {
  if (!printer) return {};
  printer->artpgs.reset();
  const nlohmann::json& data = printer->readCopyrights();
  // Must run before imageCreditText, which reads the languages and markers found here.
  analyzeImageCopyrights();
  std::optional<std::string> picpages;
  fs::path file = fs::path(docdir().first) / (text("jobname") + ".picpages");
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    if (auto t = universalopen(file)) picpages = *t;
  }
  ImageArtists artists;
  std::string out = imageCreditText(*this, data, picpages, &artists);
  // Keyed like the artist table, "zz" included; a page that is not a number is stored as 0.
  std::map<std::string, std::vector<int>> pages;
  for (const auto& [key, pics] : artists.artists)
    for (const auto& [page, id] : pics) pages[key].push_back(static_cast<int>(markweft::parseInt(page).value_or(0)));
  printer->artpgs = std::move(pages);
  MW_DEBUG(logger(), "Picture credits from " + file.string() + (picpages ? "" : " (none yet)"));
  return out;
}

}  // namespace vellumix
