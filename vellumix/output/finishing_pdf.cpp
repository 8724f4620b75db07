// PDF finishing's steps on qpdf's objects (see finishing_pdf.h).
#include "vellumix/output/finishing_pdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>

#include "markweft/utils.h"
#include "vellumix/pdf/pdfsig.h"
#include "vellumix/services/errors.h"

namespace vellumix::detail {

namespace fs = std::filesystem;
using Handle = QPDFObjectHandle;

namespace {

// Declared ahead because embedSettings calls it before the body, which stands in a later unnamed
// namespace of the same file; both name one function.
void embedZip(PdfDocument& doc, std::string zip, const std::string& date);

// A category's pages written as a PDF of its own: the document's objects
// under a copy of its catalogue with a page tree of those pages only.
void writeCategory(PdfDocument& doc, const std::vector<Handle>& pages, const fs::path& target, bool convert,
                   const ColourOptions& colour) {
  QPDF& q = doc.qpdf();
  Handle trailer = q.getTrailer();
  Handle mainRoot = trailer.getKey("/Root");
  // The copy has keys of its own, so the changes below do not reach the document's real catalogue;
  // the values under the keys stay shared.
  Handle root = mainRoot.shallowCopy();
  root.replaceKey("/Pages", buildPagesTree(q, pages, 8));
  // Names and outlines can lead to pages outside this category, which would keep those pages
  // reachable from the new catalogue.
  root.removeKey("/Names");
  root.removeKey("/Outlines");
  trailer.replaceKey("/Root", q.makeIndirectObject(root));
  // qpdf keeps a list of the pages it has found; after the page tree is exchanged by hand that
  // list must be read again.
  q.updateAllPagesCache();
  // Puts the real catalogue back on return and on a throw alike, so that the next category starts
  // from the whole document. The trailer comes first, since the page list is read anew through it.
  struct Restore {
    QPDF& q;
    Handle trailer, root;
    ~Restore() {
      trailer.replaceKey("/Root", root);
      q.updateAllPagesCache();
    }
  } restore{q, trailer, mainRoot};
  if (!convert) {
    markweft::writeFileAtomically(target, outpdf(doc));
    return;
  }
  // The caller's options are const and serve the other categories too, so the changes are made on
  // a copy.
  ColourOptions opts = colour;
  opts.copy = true;
  opts.parlocs.reset();
  markweft::replaceFile(target, [&](const fs::path& tmp) {
    ColourReport r = fixpdffile(doc, tmp, ColourMode::CMYK, opts);
    if (!r.problems.empty()) throw InvalidValueError("the colours of " + target.filename().string() + " cannot be converted: " + joinProblems(r));
  });
}

}  // namespace

// Only the last extension of the file name goes: my.pdfs/job.pdf with _cover gives
// my.pdfs/job_cover.pdf.
fs::path withSuffix(const fs::path& pdf, const std::string& suffix) {
  return pdf.parent_path() / (pdf.stem().string() + suffix + ".pdf");
}

std::string joinProblems(const ColourReport& r) {
  std::string t;
  // Seven problems give five joined by "; " and then "; and 2 more"; five give no such tail, and
  // none give an empty text.
  for (std::size_t i = 0; i < r.problems.size() && i < 5; ++i) t += (i ? "; " : "") + r.problems[i];
  if (r.problems.size() > 5) t += "; and " + std::to_string(r.problems.size() - 5) + " more";
  return t;
}

std::vector<std::pair<std::string, fs::path>> writeCategories(PdfDocument& doc, const fs::path& base,
                                                             const std::function<bool(const std::string&)>& wanted,
                                                             bool convert, const ColourOptions& colour) {
  std::vector<std::pair<std::string, fs::path>> written;
  for (const auto& [category, pages] : split_pages(doc)) {
    if (!wanted(category)) continue;
    fs::path target = withSuffix(base, "_" + category);
    const std::vector<Handle>& these = pages;  // a structured binding cannot be captured in C++17
    ownPdfErrors("the " + category + " pages cannot be written: ",
                 [&] { writeCategory(doc, these, target, convert, colour); });
    // Noted only once the file is written. Nothing here removes the files of earlier categories
    // when a later one throws.
    written.emplace_back(category, target);
  }
  return written;
}

void addCropMarks(PdfDocument& doc, double room) {
  QPDF& q = doc.qpdf();
  // Room of 20 pt gives marks of 10 pt; from 36 pt on they stay at 18 pt.
  const double scale = std::min(room / 2, 18.0);
  auto rect = [](double llx, double lly, double urx, double ury) {
    return Handle::newArray(std::vector<Handle>{Handle::newReal(llx, 2), Handle::newReal(lly, 2),
                                               Handle::newReal(urx, 2), Handle::newReal(ury, 2)});
  };
  for (Handle page : q.getAllPages()) {
    QPDFPageObjectHelper helper(page);
    // The box may be inherited from the page tree. The new boxes are set on the page itself, so
    // other pages inheriting the same box keep theirs.
    Handle box = helper.getAttribute("/MediaBox", false);
    if (!box.isRectangle()) throw PdfError("a page has no media box");
    const auto r = box.getArrayAsRectangle();
    if (!helper.getAttribute("/TrimBox", false).isRectangle()) page.replaceKey("/TrimBox", rect(r.llx, r.lly, r.urx, r.ury));
    // With 36 pt of room, 0 0 200 200 becomes -36 -36 236 236.
    Handle grown = rect(r.llx - room, r.lly - room, r.urx + room, r.ury + room);
    page.replaceKey("/MediaBox", grown);
    // A crop box would hide the marks; one the page inherits is overridden.
    if (helper.getAttribute("/CropBox", false).isRectangle()) page.replaceKey("/CropBox", grown);
    // Closes the q put before the contents below; without the pair, a scale or colour left set by
    // the page would change the marks.
    std::string marks = "Q\n";
    // The corners are numbered clockwise from the lower left.
    const std::pair<std::array<double, 2>, int> corners[] = {
        {{r.llx, r.lly}, 1}, {{r.llx, r.ury}, 2}, {{r.urx, r.ury}, 3}, {{r.urx, r.lly}, 4}};
    for (const auto& corner : corners) marks += cropmark(corner.first, corner.second, scale) + "\n";
    helper.addPageContents(Handle::newStream(&q, "q\n"), true);
    helper.addPageContents(Handle::newStream(&q, marks), false);
  }
}

void embedSettings(PdfDocument& doc, std::string zip, const std::string& date) {
  ownPdfErrors("the settings cannot be embedded: ", [&] { embedZip(doc, std::move(zip), date); });
}

namespace {

void embedZip(PdfDocument& doc, std::string zip, const std::string& date) {
  QPDF& q = doc.qpdf();
  Handle root = q.getRoot();
  Handle info = root.getKey("/PieceInfo");
  // A missing key reads as null, so this covers both no entry and one of another type; a
  // dictionary already there keeps its other entries.
  if (!info.isDictionary()) {
    info = Handle::newDictionary();
    root.replaceKey("/PieceInfo", info);
  }
  Handle entry = Handle::newDictionary();
  entry.replaceKey("/LastModified", Handle::newString("D:" + date));
  entry.replaceKey("/Private", q.makeIndirectObject(Handle::newStream(&q, std::move(zip))));
  // An earlier entry under this key is replaced, so embedding again leaves one zip.
  info.replaceKey("/vellumix", entry);
}

}  // namespace

}  // namespace vellumix::detail
