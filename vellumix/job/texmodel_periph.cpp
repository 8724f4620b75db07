// The job's peripheral USFM files: the expanded front matter
// "<job stem>_FRT.SFM" and the introduction file "<job stem>_INT.SFM".
#include <fstream>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/convertbook.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/job/textemplate.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_search.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() {
  // Fetched on first use, so it does not depend on the order in which static objects of other
  // files are set up.
  static markweft::Logger& l = markweft::getLogger("vellumix.texmodel");
  return l;
}

// The change pass for peripheral books: "periph", else "default", else none.
const ChangeRules* periphRules(const TexModel& model) {
  // The result is null when the model has neither set, so callers test it before use.
  if (auto r = model.changes.getptr("periph")) return r;
  return model.changes.getptr("default");
}

// The names are compared exactly: any other value or spelling, such as "cmyk", counts as not CMYK.
bool cmykOutput(const TexModel& model) {
  std::string f = model.text("snippets/pdfoutput");
  return f == "CMYK" || f == "PDF/X-1A" || f == "PDF/A-1";
}

}  // namespace

// Returns whether a file was written. The key project/frontfile is set first, so it names the file
// even when there is no source and the result is false.
bool TexModel::createFrontMatter(const fs::path& out) {
  set("project/frontfile", out.filename().string());
  std::optional<fs::path> infname = printer ? printer->configFRT() : std::nullopt;
  if (infname) MW_DEBUG(logger(), "Front matter from " + infname->string());
  std::error_code ec;
  if (!infname || !fs::is_regular_file(*infname, ec)) {
    // A front matter file of an earlier print is not this print's.
    fs::remove(out, ec);
    return false;
  }

  static const markweft::Regex rem(R"(^\s*\\rem\s)");
  // Blanks may stand before the bar and before the closing \*, so "\zgetperiph |maps \*" still
  // yields the id "maps".
  static const markweft::Regex getperiph(R"(\\zgetperiph\s*\|([^\\\s]+)\s*\\\*)");
  static const markweft::Regex blanks(R"(\\zbl\s*\|(\d+)\\\*)");
  // Group 1 is the picture name up to a bar or backslash, group 2 the optional attributes:
  // "\zccimg logo|width="2"\*" gives "logo" and "width="2"".
  static const markweft::Regex ccimg(R"(\\zccimg\s*([^|\\]*?)\s*(?:\|([^\\]*?))?\\\*)");
  static const markweft::Regex fig(R"(\\fig .*?\\fig\*)");
  static const markweft::Regex src(R"re(src="([^"]*)")re");
  const std::string imgdir = (pycodedir() / "images").generic_string();
  const std::string cmyk = cmykOutput(*this) ? "_cmyk" : "";
  const ChangeRules* rules = periphRules(*this);

  std::vector<std::string> lines;
  std::string text = markweft::decodeUtf8(markweft::readFileBytes(infname->string()));
  for (std::string_view raw : markweft::textLines(text)) {
    std::string line(raw);
    // Changes run on one source line at a time, so a rule cannot match across lines here. They
    // come before the placeholders are expanded and can therefore alter them.
    if (rules) line = runChanges(*rules, std::string("FRT"), line).value_or(line);
    const std::string lowered = markweft::lower(line);
    // Remarks are dropped before expansion, so a \rem line that _doperiph puts in for an unknown
    // id stays in the file.
    if (rem.search(lowered)) continue;
    // The inserted text may hold several lines, and the substitutions below work on it too.
    line = getperiph.sub(line, [&](const markweft::Match& m) { return _doperiph(*this, m.group(1)); });
    line = blanks.sub(line, [](const markweft::Match& m) {
      auto n = markweft::parseAsciiInt(m.group(1)).value_or(0);
      // A count that does not parse becomes 0 and leaves an empty string; the upper limit keeps a
      // huge number from filling memory. A count of 3 gives three \b lines.
      std::vector<std::string> bs(static_cast<std::size_t>(std::clamp<long long>(n, 0, 1000)), "\\b");
      return markweft::join(bs, "\n");
    });
    line = ccimg.sub(line, [&](const markweft::Match& m) {
      // The credit "None" keeps these pictures out of the list of uncredited pages.
      return "\\fig |src=\"" + imgdir + "/" + m.group(1) + cmyk + ".jpg\" copy=\"None\" " +
             m.groupOpt(2).value_or("") + "\\fig*";
    });
    // Runs after \zccimg so that those figures are covered as well. Only src values inside a
    // figure change, since a backslash would start a marker there: "C:\pics\a.jpg" becomes
    // "C:/pics/a.jpg".
    line = fig.sub(line, [&](const markweft::Match& m) {
      std::string f = m.group(0);
      return src.sub(f, [](const markweft::Match& s) {
        std::string v = s.group(1);
        std::replace(v.begin(), v.end(), '\\', '/');
        return "src=\"" + v + "\"";
      });
    });
    lines.push_back(markweft::rstrip(line));
  }
  std::string result = markweft::join(lines, "\n");
  // Its text prints as a book's does: only the markers of the job's styles act.
  if (auto markers = bookMarkers(*this)) result = escapeBook(result, *markers);
  // Written only once the whole text is ready, so an exception on the way leaves the existing file
  // as it was.
  markweft::writeFileAtomically(out, result);
  MW_LOG(logger(), 7, result);
  return true;
}

// Returns the path written, or no value without a source; project/intfile is then not set by this
// call.
std::optional<fs::path> TexModel::addInt(const fs::path& out) {
  std::optional<fs::path> infname = printer ? printer->getBookSrcPath("INT") : std::nullopt;
  std::error_code ec;
  if (!infname || !fs::is_regular_file(*infname, ec)) return std::nullopt;
  set("project/intfile", "\\lmoxfile{" + out.filename().string() + "}");
  std::string text = markweft::decodeUtf8(markweft::readFileBytes(infname->string()));
  // Unlike the front matter, the text is changed as a whole, so a rule can span lines. The local
  // changes then work on the result.
  if (const ChangeRules* rules = periphRules(*this)) text = runChanges(*rules, std::string("INT"), text).value_or(text);
  if (localChanges) text = runChanges(*localChanges, std::string("INT"), text).value_or(text);

  // A heading with a bar already has attributes and does not match. The carriage return is
  // captured separately so that the id goes before it and the line end survives.
  static const markweft::Regex heading(R"(^\\periph\s*([^|\r\n]+?)(\r?)$)", markweft::Regex::Multiline);
  text = heading.sub(text, [](const markweft::Match& m) {
    // Only the heading's title is lowered, so the titles in the table must be in lower case to
    // match.
    std::string title = markweft::lower(markweft::strip(m.group(1)));
    for (const auto& row : _periphids)
      if (row.title == title) {
        std::string line = m.group(0);
        line.resize(line.size() - m.group(2).size());
        return line + "|id=\"" + std::string(row.id) + "\"" + m.group(2);
      }
    return m.group(0);
  });
  if (auto markers = bookMarkers(*this)) text = escapeBook(text, *markers);
  markweft::writeFileAtomically(out, text);
  MW_DEBUG(logger(), "INT file " + infname->string() + " processed to " + out.string());
  return out;
}

}  // namespace vellumix
