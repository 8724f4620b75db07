// The view model's front matter: the configuration's own FRTlocal.sfm, a
// USFM file of peripheral sections, each opened by a heading
//   \periph <title>|id="<id>"
// and identified by its id (or, without one, by its title).  Also the
// picture extensions in order of preference and the project of a project
// combo box.
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace fs = std::filesystem;

// Builds, merges and searches the configuration's front matter as plain lines, with a section's id
// as the key throughout. Heading lines go through periphHeadingId, which takes the id written in
// the heading or else has periphId look the title up in this table. generateFrontMatter replaces
// the whole file, whereas updateFrontMatter merges the sections waiting in periphs into it and
// then empties periphs. The table's titles must be in lower case, because periphId lowers its
// argument before comparing.
const std::array<PeriphTitle, 27> _periphids = {{
    {"title page", "title"},
    {"half title page", "halftitle"},
    {"promotional page", "promo"},
    {"imprimatur", "imprimatur"},
    {"publication data", "pubdata"},
    {"foreword", "foreword"},
    {"preface", "preface"},
    {"table of contents", "contents"},
    {"alphabetical contents", "alphacontents"},
    {"table of abbreviations", "abbreviations"},
    {"bible introduction", "intbible"},
    {"old testament introduction", "intot"},
    {"pentateuch introduction", "intpent"},
    {"history introduction", "inthistory"},
    {"poetry introduction", "intpoetry"},
    {"prophecy introduction", "intprophesy"},
    {"deuterocanon introduction", "intdc"},
    {"new testament introduction", "intnt"},
    {"gospels introduction", "intgospels"},
    {"epistles introduction", "intepistles"},
    {"letters introduction", "intletters"},
    {"chronology", "chron"},
    {"weights and measures", "measures"},
    {"map index", "maps"},
    {"lxx quotes in nt", "lxxquotes"},
    {"cover", "cover"},
    {"spine", "spine"},
}};

std::string periphId(std::string_view title) {
  std::string t = markweft::lower(markweft::strip(title));
  for (const auto& row : _periphids)
    if (row.title == t) return std::string(row.id);
  // A title outside the table still gets a stable key: " My Own Page " gives "my own page".
  return t;
}

// The match is exact, so "Basic" gives no value rather than a default.
std::optional<FrontMatterSource> frontMatterSourceOf(std::string_view value) {
  if (value == "basic") return FrontMatterSource::Basic;
  if (value == "advanced") return FrontMatterSource::Advanced;
  if (value == "lumora") return FrontMatterSource::Lumora;
  return std::nullopt;
}

std::optional<std::string> periphHeadingId(std::string_view line) {
  // Group 1 runs up to the bar and may end in blanks, which periphId strips. The bar with its id
  // is optional, so a heading with other attributes but no id still matches by its title.
  static const markweft::Regex heading(R"re(\\periph ([^|]+)\s*(?:\|.*?id\s*=\s*"([^"]+?)")?)re");
  std::string text = markweft::strip(line);
  if (!text.starts_with("\\periph")) return std::nullopt;
  auto m = heading.match(text);
  if (!m) return std::nullopt;
  // A written id wins over the title: \periph Preface | id = "pref" gives "pref", not "preface".
  if (auto id = m->groupOpt(2)) return *id;
  return periphId(m->group(1));
}

namespace {

std::optional<std::string> headingId(std::string_view line) { return periphHeadingId(line); }

// The lines of a front matter file (UTF-8); none when it does not exist.
std::vector<std::string> frontMatterLines(const fs::path& fpath) {
  if (!markweft::isFile(fpath)) return {};
  std::string text = markweft::decodeUtf8(markweft::readFileBytes(fpath.string()));
  std::vector<std::string> lines = markweft::split(text, "\n");
  // Text ending in a line break splits into one empty piece too many: "a\nb\n" gives "a", "b" and
  // "". Only that last piece goes; blank lines before it stay.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

// ---- front matter ----

bool ViewModel::generateFrontMatter(FrontMatterSource frtype, bool) {
  auto target = configFRT();
  if (!target) return false;
  std::string text;
  switch (frtype) {
    case FrontMatterSource::Basic:
      text = markweft::readFileBytes((pycodedir() / "FRTtemplateBasic.txt").string());
      break;
    case FrontMatterSource::Advanced:
      text = markweft::readFileBytes((pycodedir() / "FRTtemplateAdvanced.txt").string());
      break;
    case FrontMatterSource::Lumora: {
      auto src = getBookSrcPath("FRT");
      if (!src) return false;
      // The host writes its books in the project's code page; the front
      // matter is kept in UTF-8.
      auto settings = _getLmoSettings();
      // "65001" is used both when the project has no settings and when its settings lack an
      // Encoding.
      auto decoded = universalopen(*src, false, settings ? settings->get("Encoding").value_or("65001") : "65001");
      if (!decoded)
        throw DecodeError(markweft::messages::cannotRead(src->string(), "no encoding of the project reads it"));
      text = *decoded;
      break;
    }
  }
  // Folder and file are touched only once the text is complete, so a missing book or a failed
  // decoding leaves the existing front matter as it was.
  fs::create_directories(target->parent_path());
  markweft::writeFileAtomically(*target, text);
  return true;
}

void ViewModel::updateFrontMatter(const FrontMatterUpdate& opts) {
  auto fpath = opts.fpath ? opts.fpath : configFRT();
  if (!fpath) {
    periphs.clear();
    return;
  }
  std::vector<std::string> kept;
  std::set<std::string> inUse;
  bool replacing = false;  // dropping the file's lines of a replaced section
  for (const auto& line : frontMatterLines(*fpath)) {
    if (auto id = headingId(line)) {
      inUse.insert(*id);
      const std::string* pending = periphs.getptr(*id);
      // Holds until the next heading. For a replaced section the whole pending text goes in at its
      // heading and the file's old lines below are dropped; otherwise the file's lines stay and
      // the pending text is not used.
      replacing = pending && (opts.force || opts.forcenames.count(*id));
      // Stripping the outer line breaks of a pending section lets the join below put exactly one
      // break between sections. Ordinary lines lose their indentation in the same way.
      kept.push_back(markweft::strip(replacing ? *pending : line));
      continue;
    }
    if (!replacing) kept.push_back(markweft::strip(line));
  }
  // Sections whose id has no heading in the file are appended, whether or not anything is forced.
  for (const auto& [id, section] : periphs)
    if (!inUse.count(id)) kept.push_back(markweft::strip(section));
  periphs.clear();
  fs::create_directories(fpath->parent_path());
  markweft::writeFileAtomically(*fpath, markweft::join(kept, "\n"));
}

// One matching id is enough, and an empty set of names matches nothing.
bool ViewModel::isPeriphInFrontMatter(const std::optional<fs::path>& fpath, const std::set<std::string>& periphnames) {
  auto file = fpath ? fpath : configFRT();
  if (!file) return false;
  for (const auto& line : frontMatterLines(*file))
    if (auto id = headingId(line); id && periphnames.count(*id)) return true;
  return false;
}

// ---- picture extensions and projects ----

std::vector<std::string> ViewModel::getExtOrder() {
  std::string order = markweft::lower(textOf("t_imageTypeOrder"));
  for (char& c : order)
    if (std::string_view(" ,;/><").find(c) != std::string_view::npos) c = ' ';
  // Splitting on runs of blanks leaves no empty items: "PNG; jpg" gives "png" and "jpg", and " ;,
  // " gives none, which leads to the defaults below.
  std::vector<std::string> exts = markweft::split(order);
  if (!exts.empty()) return exts;
  if (truthy(get("c_useLowResPics"))) return {"jpg", "jpeg", "png", "tif", "tiff", "bmp", "pdf"};
  return {"pdf", "bmp", "tiff", "tif", "png", "jpeg", "jpg"};
}

std::optional<Project> ViewModel::_getProject(std::string_view prjwname) {
  if (!prjTree) return std::nullopt;
  SettingValue guid = get(prjwname, {}, {.sub = 1});
  // A filled second column decides alone; the visible text is looked up only when that column is
  // empty or holds no text.
  if (const std::string* g = guid.text(); g && !g->empty()) return prjTree->getProject(*g);
  return prjTree->findProject(textOf(prjwname));
}

}  // namespace vellumix
