// Imposition and the page-tree helpers.  The page tree is edited by hand
// (never through qpdf's page helpers, which flatten it); every edit ends with
// QPDF::updateAllPagesCache so that the page list qpdf keeps stays true.
#include "vellumix/pdf/pdfsig.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace vellumix {

using Handle = QPDFObjectHandle;

namespace {

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

// The page's media box, inherited when it has none of its own.
QPDFObjectHandle::Rectangle mediaBox(Handle page) {
  auto box = QPDFPageObjectHelper(page).getAttribute("/MediaBox", false);
  if (!box.isRectangle()) throw PdfError("a page has no media box");
  return box.getArrayAsRectangle();
}

Handle rectangle(double llx, double lly, double urx, double ury) {
  return Handle::newArray(std::vector<Handle>{Handle::newReal(llx, 2), Handle::newReal(lly, 2),
                                             Handle::newReal(urx, 2), Handle::newReal(ury, 2)});
}

Handle matrixArray(const Matrix& m) {
  std::vector<Handle> items;
  for (double v : m) items.push_back(Handle::newReal(v, 4));
  return Handle::newArray(items);
}

// The page's content as one form XObject over its media box.  A single
// content stream (also one alone in an array, as xdvipdfmx writes it) is
// copied as stored (still encoded); several are decoded and joined.
Handle pageForm(QPDF& q, Handle page, const QPDFObjectHandle::Rectangle& box) {
  Handle contents = page.getKey("/Contents");
  if (contents.isArray() && contents.getArrayNItems() == 1 && contents.getArrayItem(0).isStream())
    contents = contents.getArrayItem(0);
  Handle form;
  if (contents.isStream()) {
    form = Handle::newStream(&q, rawStreamData(contents));
    auto src = contents.getDict();
    for (const char* key : {"/Filter", "/DecodeParms"})
      if (src.hasKey(key)) form.getDict().replaceKey(key, src.getKey(key));
  } else {
    std::string data;
    if (contents.isArray())
      for (auto& s : contents.getArrayAsVector())
        if (s.isStream()) data += streamData(s) + "\n";
    form = Handle::newStream(&q, data);
  }
  auto d = form.getDict();
  d.replaceKey("/Type", Handle::newName("/XObject"));
  d.replaceKey("/Subtype", Handle::newName("/Form"));
  d.replaceKey("/BBox", rectangle(box.llx, box.lly, box.urx, box.ury));
  auto res = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
  d.replaceKey("/Resources", res.isDictionary() ? res : Handle::newDictionary());
  return q.makeIndirectObject(form);
}

// A destination array moved onto its sheet: the page becomes the sheet side
// and an /XYZ position goes through the placement matrix.
struct Placed {
  Handle side;
  Matrix matrix;
};

void mapDest(Handle dest, const std::map<QPDFObjGen, Placed>& placed) {
  if (!dest.isArray() || dest.getArrayNItems() < 1) return;
  auto it = placed.find(dest.getArrayItem(0).getObjGen());
  if (it == placed.end()) return;
  dest.setArrayItem(0, it->second.side);
  if (dest.getArrayNItems() >= 4 && dest.getArrayItem(1).isNameAndEquals("/XYZ") &&
      dest.getArrayItem(2).isNumber() && dest.getArrayItem(3).isNumber()) {
    auto p = applycm(it->second.matrix, {dest.getArrayItem(2).getNumericValue(), dest.getArrayItem(3).getNumericValue()});
    dest.setArrayItem(2, Handle::newReal(p[0], 2));
    dest.setArrayItem(3, Handle::newReal(p[1], 2));
  }
}

void mapnamepages(Handle node, const std::map<QPDFObjGen, Placed>& placed, std::set<QPDFObjGen>& seen) {
  if (!node.isDictionary()) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  if (auto kids = node.getKey("/Kids"); kids.isArray())
    for (auto& kid : kids.getArrayAsVector()) mapnamepages(kid, placed, seen);
  if (auto names = node.getKey("/Names"); names.isArray())
    for (int i = 1; i < names.getArrayNItems(); i += 2) mapDest(names.getArrayItem(i), placed);
}

// Outline items whose destination is a source page follow it onto the sheet
// too, so that bookmarks keep working.
void mapOutlines(Handle item, const std::map<QPDFObjGen, Placed>& placed, std::set<QPDFObjGen>& seen) {
  while (item.isDictionary()) {
    if (item.isIndirect() && !seen.insert(item.getObjGen()).second) return;
    mapDest(item.getKey("/Dest"), placed);
    if (auto action = item.getKey("/A"); action.isDictionary()) mapDest(action.getKey("/D"), placed);
    mapOutlines(item.getKey("/First"), placed, seen);
    item = item.getKey("/Next");
  }
}

}  // namespace

const std::string_view cropstr =
    "-0.70 0.00 m -0.70 0.39 -0.39 0.70 0.00 0.70 c 0.39 0.70 0.70 0.39 0.70 0.00 c 0.70 -0.39 0.39 -0.70 0.00 "
    "-0.70 c S -1 0 m 1 0 l S 0 1 m 0 -1 l S";

const std::vector<PL>& layouts(int pages) {
  static const std::vector<PL> four{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}};
  static const std::vector<PL> eight{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 1}, {1, 1, 0, 1},
                                     {0, 1, 0, 1}, {1, 1, 1, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}};
  static const std::vector<PL> sixteen{{1, 3, 0, 0}, {1, 0, 1, 0}, {1, 3, 1, 0}, {1, 0, 0, 0},
                                       {0, 0, 0, 1}, {0, 3, 1, 1}, {0, 0, 1, 1}, {0, 3, 0, 1},
                                       {0, 2, 0, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}, {0, 1, 0, 1},
                                       {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 1, 1, 0}, {1, 2, 0, 0}};
  switch (pages) {
    case 4: return four;
    case 8: return eight;
    case 16: return sixteen;
    default: throw InvalidValueError("No imposition layout for " + std::to_string(pages / 2) + " pages a side");
  }
}

std::array<double, 2> applycm(const Matrix& m, std::array<double, 2> p) {
  return {m[0] * p[0] + m[2] * p[1] + m[4], m[1] * p[0] + m[3] * p[1] + m[5]};
}

Signature::Signature(Size src_, Size tgt_, int perside, int sigsheets_, double fold_, bool crops)
    : src(src_), tgt(tgt_), pages(2 * perside), sigsheets(sigsheets_), hascrops(crops) {
  layouts(pages);  // refuses counts without a layout
  if (sigsheets < 0) throw InvalidValueError("Sheets a signature cannot be negative");
  rotate = pages != 8;  // log2(pages) even: 4 and 16
  fold = pages == 4 ? 0 : fold_;
  if (rotate) {
    numy = static_cast<int>(std::sqrt(static_cast<double>(pages)));
    numx = numy / 2;
    cell = {tgt.h / numy, tgt.w / numx};
  } else {
    numx = numy = static_cast<int>(std::sqrt(pages / 2.0));
    cell = {tgt.w / numx, tgt.h / numy};
  }
  margin = {cell.w - src.w, (cell.h - src.h) / 2};
  // The fold margin lies between pages across the fold (16 pages) and
  // between the rows (8 and 16 pages); every layout needs room for its
  // pages.  Sheet sizes written in millimetres come out a hair short of an
  // exact fit, so the comparison allows SheetTolerance.
  const double foldw = pages > 8 ? fold : 0, foldh = pages > 4 ? fold : 0;
  if (margin.w < foldw - SheetTolerance || margin.h < foldh - SheetTolerance) {
    const Size least = smallestSheet();
    // Millimetres with one decimal, trailing ".0" cut; the sheet rounded up.
    auto mm = [](double pt, bool up) {
      double tenths = pt * 25.4 / 72 * 10;
      std::string t = fixedfloat((up ? std::ceil(tenths - 0.05) : std::round(tenths)) / 10, 1);
      if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
      return t;
    };
    throw SheetTooSmallError("The sheet is too small for the pages imposed on it. Margin (" + fixedfloat(margin.w, 2) +
                             " pt x " + fixedfloat(margin.h, 2) + " pt) less than folding margin " +
                             fixedfloat(fold, 2) + " pt: " + std::to_string(pages / 2) + " pages a side of " +
                             mm(src.w, false) + " x " + mm(src.h, false) + " mm need a sheet of at least " +
                             mm(least.w, true) + " x " + mm(least.h, true) + " mm");
  }
  margin.w = std::max(margin.w, 0.0);
  margin.h = std::max(margin.h, 0.0);
}

Size Signature::smallestSheet() const {
  const double foldw = pages > 8 ? fold : 0, foldh = pages > 4 ? fold : 0;
  const double cellw = src.w + foldw, cellh = src.h + 2 * foldh;
  // With rotation a cell's width runs along the sheet's height.
  return rotate ? Size{numx * cellh, numy * cellw} : Size{numx * cellw, numy * cellh};
}

PagePlace Signature::pagenum(int i, int maxpages, bool rtl, bool cutfirst) const {
  if (rtl) i = ceilDiv(maxpages, pages) * pages - 1 - i;
  const int ppsig = sigsheets == 0 ? ceilDiv(maxpages, pages) * pages : pages * sigsheets;
  const int sigid = i / ppsig;
  const int n = i - sigid * ppsig;
  int sheetnum, index;
  if (cutfirst && pages >= 8) {
    const int a = ppsig / pages;
    const int normnum = (n / 2) % (2 * a);
    sheetnum = normnum >= a ? 2 * a - 1 - normnum : normnum;
    index = 2 * (n / (2 * a)) + n % 2;
  } else {
    const int half = pages / 2;
    const bool firstHalf = n < ppsig / 2;
    const int normnum = firstHalf ? n : ppsig - n - 1;
    sheetnum = normnum / half;
    index = firstHalf ? n - sheetnum * half : pages - (ppsig - n - sheetnum * half);
  }
  const int outpage = sigid * sigsheets * 2 + sheetnum * 2 + layouts(pages)[index].page;
  return {sigid, outpage, index};
}

Signature::Placement Signature::cm(int i) const {
  const PL& p = layouts(pages).at(i);
  Placement out;
  Matrix& m = out.matrix;
  m = rotate ? Matrix{0, 1, -1, 0, 0, 0} : Matrix{1, 0, 0, 1, 0, 0};
  if (p.invert)
    for (double& v : m) v = -v;
  double cx, cy;
  if (p.invert) {
    cx = rotate ? p.x : p.x + 1;
    cy = p.y + 1;
  } else {
    cx = rotate ? p.x + 1 : p.x;
    cy = p.y;
  }
  m[4] = rotate ? cx * cell.h : cx * cell.w;
  m[5] = rotate ? cy * cell.w : cy * cell.h;
  const double sx = i % 2 == 0 ? 0 : margin.w, sy = margin.h;
  const double e = m[0] * sx + m[2] * sy + m[4], f = m[1] * sx + m[3] * sy + m[5];
  m[4] = e;
  m[5] = f;
  if (hascrops) {
    std::vector<std::pair<std::array<double, 2>, int>> corners;
    if (i % 2 == 0)
      corners = {{{src.w, 0}, 4}, {{src.w, src.h}, 3}};
    else
      corners = {{{0, 0}, 1}, {{0, src.h}, 2}};
    for (auto& [pt, kind] : corners)
      if (std::string mark = docropmark(pt, kind); !mark.empty()) out.crops.push_back(mark);
  }
  return out;
}

double Signature::markScale() const { return std::min({margin.w, margin.h, 18.0}); }

std::string Signature::docropmark(std::array<double, 2> p, int n) const { return cropmark(p, n, markScale()); }

std::string cropmark(std::array<double, 2> p, int n, double scale) {
  if (scale <= 0) return {};
  const double s = (n & 2) ? scale : -scale;
  const double xs = (n & 1) ? s : 0, ys = (n & 1) ? 0 : s;
  std::string t = " q " + fixedfloat(0.1 / scale, 2) + " w ";
  for (double v : {xs, ys, -ys, xs, p[0], p[1]}) t += fixedfloat(v, 2) + " ";
  return t + " cm " + std::string(cropstr) + " Q";
}

// qpdf's own failures on a damaged file come out as PdfError.
constexpr std::string_view pagesFailed = "the PDF's pages cannot be handled: ";

void imposeDocument(PdfDocument& doc, const ImposeOptions& o);

void make_signatures(PdfDocument& doc, const ImposeOptions& o) {
  ownPdfErrors(pagesFailed, [&] { imposeDocument(doc, o); });
}

void imposeDocument(PdfDocument& doc, const ImposeOptions& o) {
  QPDF& q = doc.qpdf();
  const std::vector<Handle> pages = q.getAllPages();
  if (pages.empty()) throw PdfError("the PDF has no pages to impose");
  auto first = mediaBox(pages.front());
  Signature sig({first.urx - first.llx, first.ury - first.lly}, {o.sheetw, o.sheeth}, o.perside, o.sigsheets, o.fold,
                o.crops);
  const int count = static_cast<int>(pages.size());
  std::vector<PagePlace> places;
  int highest = 0;
  for (int i = 0; i < count; ++i) {
    places.push_back(sig.pagenum(i, count, o.rtl, !o.foldfirst));
    highest = std::max(highest, places.back().outpage);
  }
  const int sides = ceilDiv(highest + 1, 2) * 2;
  std::vector<Handle> xobjects(sides, Handle::newNull());
  std::vector<std::string> content(sides);
  for (auto& x : xobjects) x = Handle::newDictionary();
  std::map<QPDFObjGen, Placed> placed;
  std::vector<Handle> sidePages;
  for (int s = 0; s < sides; ++s) {
    auto page = Handle::parse("<< /Type /Page >>");
    page.replaceKey("/MediaBox", rectangle(0, 0, o.sheetw, o.sheeth));
    page.replaceKey("/Rotate", Handle::newInteger(sig.rotate ? 90 : 0));
    page.replaceKey("/Resources", Handle::newDictionary());
    page.getKey("/Resources").replaceKey("/XObject", xobjects[s]);
    sidePages.push_back(q.makeIndirectObject(page));
  }
  for (int i = 0; i < count; ++i) {
    const PagePlace& at = places[i];
    auto placement = sig.cm(at.index);
    auto box = mediaBox(pages[i]);
    Handle form = pageForm(q, pages[i], box);
    if (!placement.crops.empty()) {
      // The marks go into a form of their own around the page, so that they
      // are drawn in a clean graphics state and outside the page's box.
      const double grow = sig.markScale();
      std::string marks = "q /Pg Do Q\n";
      for (const auto& m : placement.crops) marks += m + "\n";
      Handle outer = Handle::newStream(&q, marks);
      auto d = outer.getDict();
      d.replaceKey("/Type", Handle::newName("/XObject"));
      d.replaceKey("/Subtype", Handle::newName("/Form"));
      d.replaceKey("/BBox", rectangle(box.llx - grow, box.lly - grow, box.urx + grow, box.ury + grow));
      d.replaceKey("/Resources", Handle::parse("<< /XObject << >> >>"));
      d.getKey("/Resources").getKey("/XObject").replaceKey("/Pg", form);
      form = q.makeIndirectObject(outer);
    }
    form.getDict().replaceKey("/Matrix", matrixArray(placement.matrix));
    std::string name = "/P" + std::to_string(i + 1);
    xobjects[at.outpage].replaceKey(name, form);
    content[at.outpage] += "q " + name + " Do Q\n";
    placed[pages[i].getObjGen()] = {sidePages[at.outpage], placement.matrix};
  }
  for (int s = 0; s < sides; ++s)
    sidePages[s].replaceKey("/Contents", q.makeIndirectObject(Handle::newStream(&q, content[s])));
  auto root = q.getRoot();
  std::set<QPDFObjGen> seen;
  if (auto names = root.getKey("/Names"); names.isDictionary()) mapnamepages(names.getKey("/Dests"), placed, seen);
  if (auto outlines = root.getKey("/Outlines"); outlines.isDictionary())
    mapOutlines(outlines.getKey("/First"), placed, seen);
  root.replaceKey("/Pages", buildPagesTree(q, sidePages, 8));
  q.updateAllPagesCache();
}

Handle buildPagesTree(QPDF& q, const std::vector<Handle>& pages, int n) {
  if (n < 2) throw InvalidValueError("A page tree needs a fan-out of at least 2");
  Handle node = q.makeIndirectObject(Handle::parse("<< /Type /Pages >>"));
  const int count = static_cast<int>(pages.size());
  auto kids = Handle::newArray();
  if (count < n) {
    for (Handle p : pages) {
      p.replaceKey("/Parent", node);
      kids.appendItem(p);
    }
  } else {
    const int x = ceilDiv(count, n);
    for (int k = 0; k < n; ++k) {
      const int from = std::min(count, k * x), to = std::min(count, (k + 1) * x);
      Handle child = buildPagesTree(q, std::vector<Handle>(pages.begin() + from, pages.begin() + to), n);
      child.replaceKey("/Parent", node);
      kids.appendItem(child);
    }
  }
  node.replaceKey("/Kids", kids);
  node.replaceKey("/Count", Handle::newInteger(count));
  return node;
}

std::vector<std::pair<std::string, std::vector<Handle>>> splitDocument(PdfDocument& doc);

std::vector<std::pair<std::string, std::vector<Handle>>> split_pages(PdfDocument& doc) {
  return ownPdfErrors(pagesFailed, [&] { return splitDocument(doc); });
}

std::vector<std::pair<std::string, std::vector<Handle>>> splitDocument(PdfDocument& doc) {
  QPDF& q = doc.qpdf();
  std::vector<std::pair<std::string, std::vector<Handle>>> out;
  const std::vector<Handle> pages = q.getAllPages();
  for (Handle page : pages) {
    Handle tag = page.getKey("/PieceInfo").getKey("/vellumix").getKey("/Private").getKey("/Insertion");
    if (!tag.isName()) continue;
    std::string category = tag.getName().substr(1);
    // The page leaves the tree: what it inherited goes with it.
    for (const char* key : {"/MediaBox", "/CropBox", "/Resources", "/Rotate"})
      if (!page.hasKey(key))
        if (auto v = QPDFPageObjectHelper(page).getAttribute(key, false); !v.isNull()) page.replaceKey(key, v);
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& c) { return c.first == category; });
    if (it == out.end()) it = out.insert(out.end(), {category, {}});
    it->second.push_back(page);
    Handle child = page;
    bool removing = true;
    std::set<QPDFObjGen> seen;
    for (Handle parent = page.getKey("/Parent"); parent.isDictionary(); child = parent, parent = parent.getKey("/Parent")) {
      if (!seen.insert(parent.getObjGen()).second) break;  // a loop in the tree
      Handle kids = parent.getKey("/Kids");
      auto decrement = [&] {
        if (auto c = parent.getKey("/Count"); c.isInteger()) parent.replaceKey("/Count", Handle::newInteger(c.getIntValue() - 1));
      };
      if (!removing) {
        decrement();
        continue;
      }
      int at = -1;
      if (kids.isArray())
        for (int k = 0; k < kids.getArrayNItems(); ++k)
          if (kids.getArrayItem(k).getObjGen() == child.getObjGen()) at = k;
      if (at < 0) continue;  // the node does not list it: left as it is
      kids.eraseItem(at);
      decrement();
      if (kids.getArrayNItems() > 0) removing = false;
    }
  }
  if (!out.empty()) q.updateAllPagesCache();
  return out;
}

}  // namespace vellumix
