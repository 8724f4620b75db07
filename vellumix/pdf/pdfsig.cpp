// Imposition and the page-tree helpers.  The page tree is edited by hand
// (never through qpdf's page helpers, which flatten it); every edit ends with
// QPDF::updateAllPagesCache so that the page list qpdf keeps stays true.
#include "vellumix/pdf/pdfsig.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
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
// copied as stored (still encoded); several are decoded and joined.  With
// `reuse`, a single stream not yet in `reused` becomes the form itself (for
// pages of the imposition's own, nothing else draws their contents).
Handle pageForm(QPDF& q, Handle page, const QPDFObjectHandle::Rectangle& box, std::set<QPDFObjGen>* reused) {
  Handle contents = page.getKey("/Contents");
  if (contents.isArray() && contents.getArrayNItems() == 1 && contents.getArrayItem(0).isStream())
    contents = contents.getArrayItem(0);
  Handle form;
  if (reused && contents.isStream() && contents.isIndirect() && reused->insert(contents.getObjGen()).second) {
    form = contents;
  } else if (contents.isStream()) {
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
  return form.isIndirect() ? form : q.makeIndirectObject(form);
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

std::map<QPDFObjGen, Placed> imposeDocument(PdfDocument& doc, const ImposeOptions& o, bool ownPages = false);

void make_signatures(PdfDocument& doc, const ImposeOptions& o) {
  ownPdfErrors(pagesFailed, [&] { imposeDocument(doc, o); });
}

// Returns where each page went.  `ownPages`: the pages are the imposition's
// own copies, their content streams free to become the forms.
std::map<QPDFObjGen, Placed> imposeDocument(PdfDocument& doc, const ImposeOptions& o, bool ownPages) {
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
  std::set<QPDFObjGen> reused;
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
    Handle form = pageForm(q, pages[i], box, ownPages ? &reused : nullptr);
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
  return placed;
}

namespace {

// The text of the objects of a document as read from its file, taken from
// the decoded object streams: qpdf itself would build every object of a
// stream as soon as one of them is wanted.  For a document not changed since
// it was read.
class StoredObjects {
 public:
  explicit StoredObjects(QPDF& q) : q_(q) {
    // (the table comes in order of object numbers)
    for (const auto& [og, entry] : q.getXRefTable())
      if (entry.getType() == 2 && og.getGen() == 0)
        where_.push_back({og.getObj(), entry.getObjStreamNumber(), entry.getObjStreamIndex()});
  }

  // The object's text: as stored in its object stream, else as qpdf reads
  // it; empty for a stream or an object that cannot be read.
  std::string text(QPDFObjGen og) {
    if (auto stored = find(og)) return std::string(*stored);
    try {
      Handle h = q_.getObject(og);
      if (!h.isStream()) return h.unparseResolved();
    } catch (const std::exception&) {
    }
    return {};
  }

  // The object's text in its object stream, when it is in one.
  std::optional<std::string_view> find(QPDFObjGen og) {
    auto w = std::lower_bound(where_.begin(), where_.end(), og.getObj(),
                              [](const Where& a, int obj) { return a.obj < obj; });
    if (og.getGen() != 0 || w == where_.end() || w->obj != og.getObj()) return std::nullopt;
    const int i = w->index;
    const Stream* s = stream(w->stream);
    if (!s || i < 0 || static_cast<std::size_t>(i) >= s->index.size() || s->index[i].first != og.getObj())
      return std::nullopt;
    const std::size_t room = s->data.size() - s->first;
    const auto from = static_cast<std::size_t>(s->index[i].second);
    const std::size_t to = static_cast<std::size_t>(i) + 1 < s->index.size()
                               ? static_cast<std::size_t>(s->index[i + 1].second)
                               : room;
    if (from > to || to > room) return std::nullopt;
    return std::string_view(s->data).substr(s->first + from, to - from);
  }

 private:
  struct Stream {
    std::string data;
    std::size_t first = 0;
    std::vector<std::pair<long long, long long>> index;  // object number, offset after /First
  };

  const Stream* stream(int number) {
    auto [it, fresh] = streams_.try_emplace(number);
    if (fresh) it->second = read(number);
    return it->second ? &*it->second : nullptr;
  }

  std::optional<Stream> read(int number) {
    try {
      Handle h = q_.getObject(number, 0);
      if (!h.isStream()) return std::nullopt;
      Handle d = h.getDict();
      Handle n = d.getKey("/N"), first = d.getKey("/First");
      if (!n.isInteger() || !first.isInteger()) return std::nullopt;
      Stream s;
      s.data = streamData(h);
      if (n.getIntValue() < 0 || first.getIntValue() < 0 ||
          static_cast<unsigned long long>(first.getIntValue()) > s.data.size())
        return std::nullopt;
      s.first = static_cast<std::size_t>(first.getIntValue());
      const char* p = s.data.data();
      const char* end = p + s.first;
      auto readInt = [&](long long& v) {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == '\f' || *p == '\0')) ++p;
        auto r = std::from_chars(p, end, v);
        p = r.ptr;
        return r.ec == std::errc() && v >= 0;
      };
      for (long long k = 0; k < n.getIntValue(); ++k) {
        long long obj = 0, offset = 0;
        if (!readInt(obj) || !readInt(offset)) return std::nullopt;
        s.index.emplace_back(obj, offset);
      }
      return s;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  struct Where {
    int obj, stream, index;  // an object in an object stream: the stream's number, its index there
  };

  QPDF& q_;
  std::vector<Where> where_;  // by object number
  std::map<int, std::optional<Stream>> streams_;
};

// Copies objects of one document into another: streams through qpdf (their
// data are read from the source when written), dictionaries and arrays
// item by item, so that a reference to an object given a stand-in (a page)
// becomes a reference to the stand-in.  Indirect containers are filled by
// finish(), without recursion.
class Copier {
 public:
  explicit Copier(QPDF& dst) : dst_(dst) {}

  void standIn(QPDFObjGen og, Handle h) { memo_[og] = std::move(h); }

  // The copy made of an object, if any.
  std::optional<Handle> copied(QPDFObjGen og) const {
    auto it = memo_.find(og);
    if (it == memo_.end()) return std::nullopt;
    return it->second;
  }

  Handle copy(Handle h) {
    if (h.isIndirect()) {
      const QPDFObjGen og = h.getObjGen();
      if (auto it = memo_.find(og); it != memo_.end()) return it->second;
      Handle r;
      if (h.isStream()) {
        r = dst_.copyForeignObject(h);
      } else if (h.isDictionary() || h.isArray()) {
        r = dst_.makeIndirectObject(h.isArray() ? Handle::newArray() : Handle::newDictionary());
        pending_.emplace_back(h, r);
      } else {
        r = dst_.makeIndirectObject(h.shallowCopy());
      }
      memo_[og] = r;
      return r;
    }
    if (h.isDictionary() || h.isArray()) {
      Handle r = h.isArray() ? Handle::newArray() : Handle::newDictionary();
      fill(h, r);
      return r;
    }
    return h.isNull() ? Handle::newNull() : h.shallowCopy();
  }

  void finish() {
    while (!pending_.empty()) {
      auto [from, to] = pending_.back();
      pending_.pop_back();
      fill(from, to);
    }
  }

 private:
  void fill(Handle from, Handle to) {
    if (from.isArray()) {
      for (auto& item : from.aitems()) to.appendItem(copy(item));
    } else {
      for (auto& [key, value] : from.ditems()) to.replaceKey(key, copy(value));
    }
  }

  QPDF& dst_;
  std::map<QPDFObjGen, Handle> memo_;
  std::vector<std::pair<Handle, Handle>> pending_;
};

// A name tree over `pairs` (in order): leaves of up to `fan` names, nodes of
// up to `fan` kids; the root, indirect.
Handle nameTree(QPDF& q, std::vector<std::pair<Handle, Handle>>& pairs, std::size_t fan = 64) {
  if (pairs.size() <= fan) {
    auto names = Handle::newArray();
    for (auto& [key, value] : pairs) {
      names.appendItem(key);
      names.appendItem(value);
    }
    auto root = Handle::newDictionary();
    root.replaceKey("/Names", names);
    return q.makeIndirectObject(root);
  }
  struct Node {
    Handle node, low, high;
  };
  auto limits = [](Handle low, Handle high) {
    return Handle::newArray(std::vector<Handle>{low.shallowCopy(), high.shallowCopy()});
  };
  std::vector<Node> level;
  for (std::size_t from = 0; from < pairs.size(); from += fan) {
    const std::size_t to = std::min(pairs.size(), from + fan);
    auto names = Handle::newArray();
    for (std::size_t i = from; i < to; ++i) {
      names.appendItem(pairs[i].first);
      names.appendItem(pairs[i].second);
    }
    auto leaf = Handle::newDictionary();
    leaf.replaceKey("/Limits", limits(pairs[from].first, pairs[to - 1].first));
    leaf.replaceKey("/Names", names);
    level.push_back({q.makeIndirectObject(leaf), pairs[from].first, pairs[to - 1].first});
  }
  while (true) {
    std::vector<Node> up;
    for (std::size_t from = 0; from < level.size(); from += fan) {
      const std::size_t to = std::min(level.size(), from + fan);
      auto kids = Handle::newArray();
      for (std::size_t i = from; i < to; ++i) kids.appendItem(level[i].node);
      auto node = Handle::newDictionary();
      node.replaceKey("/Kids", kids);
      if (level.size() <= fan) return q.makeIndirectObject(node);  // the root: no limits
      node.replaceKey("/Limits", limits(level[from].low, level[to - 1].high));
      up.push_back({q.makeIndirectObject(node), level[from].low, level[to - 1].high});
    }
    level = std::move(up);
  }
}

// An object's text taken apart: containers with their items, other tokens as
// written.  Enough PDF syntax for name trees and destinations; anything it
// does not take is left to qpdf.
struct Plain {
  enum Kind { Array, Dict, Name, String, Ref, Number, Keyword } kind = Keyword;
  std::string_view text;     // the token as written (a string with its delimiters)
  int obj = 0, gen = 0;      // a reference's
  std::vector<Plain> items;  // a container's; a dictionary's keys and values in turn
};

class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : t_(text) {}

  // The text as one object; no value when it is not one or reads otherwise.
  std::optional<Plain> whole() {
    auto v = object(0);
    skip();
    if (!v || at_ != t_.size()) return std::nullopt;
    return v;
  }

 private:
  static bool space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
  static bool delimiter(char c) { return space(c) || std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

  void skip() {
    while (at_ < t_.size()) {
      if (space(t_[at_])) {
        ++at_;
      } else if (t_[at_] == '%') {
        while (at_ < t_.size() && t_[at_] != '\n' && t_[at_] != '\r') ++at_;
      } else {
        break;
      }
    }
  }

  std::optional<Plain> object(int depth) {
    skip();
    if (depth > 32 || at_ >= t_.size()) return std::nullopt;
    const std::size_t start = at_;
    const char c = t_[at_];
    Plain p;
    if (c == '[' || (c == '<' && at_ + 1 < t_.size() && t_[at_ + 1] == '<')) {
      const bool dict = c == '<';
      p.kind = dict ? Plain::Dict : Plain::Array;
      at_ += dict ? 2 : 1;
      while (true) {
        skip();
        if (at_ >= t_.size()) return std::nullopt;
        if (!dict && t_[at_] == ']') {
          ++at_;
          break;
        }
        if (dict && t_[at_] == '>') {
          if (at_ + 1 >= t_.size() || t_[at_ + 1] != '>') return std::nullopt;
          at_ += 2;
          break;
        }
        auto item = object(depth + 1);
        if (!item) return std::nullopt;
        if (item->kind == Plain::Keyword && item->text == "R") {
          // "n g R": the two numbers before are the reference.
          const std::size_t n = p.items.size();
          if (n < 2 || !whole(p.items[n - 2]) || !whole(p.items[n - 1])) return std::nullopt;
          long long obj = 0, gen = 0;
          std::from_chars(p.items[n - 2].text.data(), p.items[n - 2].text.data() + p.items[n - 2].text.size(), obj);
          std::from_chars(p.items[n - 1].text.data(), p.items[n - 1].text.data() + p.items[n - 1].text.size(), gen);
          if (obj <= 0 || obj > std::numeric_limits<int>::max() || gen > 65535) return std::nullopt;
          Plain ref;
          ref.kind = Plain::Ref;
          ref.obj = static_cast<int>(obj);
          ref.gen = static_cast<int>(gen);
          p.items.resize(n - 2);
          p.items.push_back(std::move(ref));
        } else {
          p.items.push_back(std::move(*item));
        }
      }
      if (dict) {
        if (p.items.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 0; i < p.items.size(); i += 2)
          if (p.items[i].kind != Plain::Name) return std::nullopt;
      }
    } else if (c == '(') {
      int nest = 0;
      std::size_t i = at_;
      do {
        if (i >= t_.size()) return std::nullopt;
        if (t_[i] == '\\') {
          i += 2;
          continue;
        }
        if (t_[i] == '(') ++nest;
        if (t_[i] == ')') --nest;
        ++i;
      } while (nest > 0);
      p.kind = Plain::String;
      at_ = i;
    } else if (c == '<') {
      const std::size_t end = t_.find('>', at_);
      if (end == std::string_view::npos) return std::nullopt;
      p.kind = Plain::String;
      at_ = end + 1;
    } else if (c == '/') {
      ++at_;
      while (at_ < t_.size() && !delimiter(t_[at_])) ++at_;
      p.kind = Plain::Name;
    } else if (delimiter(c)) {
      return std::nullopt;
    } else {
      while (at_ < t_.size() && !delimiter(t_[at_])) ++at_;
      p.kind = number(t_.substr(start, at_ - start)) ? Plain::Number : Plain::Keyword;
    }
    p.text = t_.substr(start, at_ - start);
    return p;
  }

  // [+-]digits[.digits], at least one digit.
  static bool number(std::string_view w) {
    bool digits = false, point = false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const char c = w[i];
      if (c >= '0' && c <= '9')
        digits = true;
      else if (c == '.' && !point)
        point = true;
      else if (!((c == '-' || c == '+') && i == 0))
        return false;
    }
    return digits;
  }
  // A whole number from 0.
  static bool whole(const Plain& p) {
    return p.kind == Plain::Number && !p.text.empty() &&
           p.text.find_first_not_of("0123456789") == std::string_view::npos;
  }

  std::string_view t_;
  std::size_t at_ = 0;
};

// Whether a string token (with its delimiters) may be written out as it
// stands: a hex string holds only hex digits and white space.
bool plainStringToken(std::string_view tok) {
  if (tok[0] != '<') return true;
  constexpr std::string_view hexOrSpace("0123456789abcdefABCDEF \n\r\t\f\0", 28);
  return tok.substr(1, tok.size() - 2).find_first_not_of(hexOrSpace) == std::string_view::npos;
}

// The source's document copied into another: its pages (their boxes,
// resources and contents), the rest of its catalogue and its document
// information.  The named destinations come last, once the pages are
// placed, straight onto their sheets.
class Transplant {
 public:
  Transplant(QPDF& src, QPDF& dst) : src_(src), dst_(dst), copier_(dst) {}

  void copyDocument() {
    Handle srcRoot = src_.getRoot(), dstRoot = dst_.getRoot();
    copier_.standIn(srcRoot.getObjGen(), dstRoot);
    const std::vector<Handle> pages = src_.getAllPages();
    std::vector<Handle> copies;
    for (Handle page : pages) {
      Handle copy = dst_.makeIndirectObject(Handle::parse("<< /Type /Page >>"));
      copier_.standIn(page.getObjGen(), copy);
      copies.push_back(copy);
    }
    Handle tree = buildPagesTree(dst_, copies, 8);
    dstRoot.replaceKey("/Pages", tree);
    if (Handle srcTree = srcRoot.getKey("/Pages"); srcTree.isIndirect()) copier_.standIn(srcTree.getObjGen(), tree);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      Handle page = pages[i];
      QPDFPageObjectHelper helper(page);
      for (const char* key : {"/MediaBox", "/Resources"})
        if (Handle v = helper.getAttribute(key, false); !v.isNull()) copies[i].replaceKey(key, copier_.copy(v));
      if (Handle contents = page.getKey("/Contents"); !contents.isNull())
        copies[i].replaceKey("/Contents", copier_.copy(contents));
    }
    for (auto& [key, value] : srcRoot.ditems()) {
      if (key == "/Pages" || key == "/Type") continue;
      if (key != "/Names" || !Handle(value).isDictionary()) {
        dstRoot.replaceKey(key, copier_.copy(value));
        continue;
      }
      Handle names = value;
      names_ = names.isIndirect() ? dst_.makeIndirectObject(Handle::newDictionary()) : Handle::newDictionary();
      if (names.isIndirect()) copier_.standIn(names.getObjGen(), names_);
      for (auto& [k, v] : names.ditems()) {
        if (k == "/Dests")
          dests_ = v;
        else
          names_.replaceKey(k, copier_.copy(v));
      }
      dstRoot.replaceKey(key, names_);
    }
    Handle trailer = src_.getTrailer();
    for (const char* key : {"/Info", "/ID"})
      if (Handle v = trailer.getKey(key); !v.isNull()) dst_.getTrailer().replaceKey(key, copier_.copy(v));
    copier_.finish();
    dst_.updateAllPagesCache();
  }

  // The source's named destinations as text, to be added to the written
  // file (see update()): when every one is an array of a page and plain
  // items (numbers, names, null, booleans) and the tree is made of plain
  // nodes.  Their pages in `placed` move onto the sheets as in mapDest.
  // False, with nothing changed, otherwise.
  bool destsAsText(const std::map<QPDFObjGen, Placed>& placed) {
    if (!dests_.isIndirect()) return false;
    StoredObjects stored(src_);
    std::vector<TextDest> found;
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjGen> todo{dests_.getObjGen()};
    while (!todo.empty()) {
      const QPDFObjGen og = todo.back();
      todo.pop_back();
      if (!seen.insert(og).second) continue;
      const std::string text = stored.text(og);
      auto node = PlainReader(text).whole();
      if (!node || node->kind != Plain::Dict) return false;
      const Plain* names = nullptr;
      const Plain* kids = nullptr;
      for (std::size_t i = 0; i < node->items.size(); i += 2) {
        if (node->items[i].text == "/Names") names = &node->items[i + 1];
        if (node->items[i].text == "/Kids") kids = &node->items[i + 1];
      }
      if (names) {
        if (names->kind != Plain::Array || names->items.size() % 2 != 0) return false;
        for (std::size_t i = 0; i < names->items.size(); i += 2) {
          const Plain& key = names->items[i];
          const Plain& value = names->items[i + 1];
          if (key.kind != Plain::String) return false;
          if (!plainStringToken(key.text)) return false;
          std::optional<TextDest> dest;
          if (value.kind == Plain::Ref) {
            const std::string destText = stored.text(QPDFObjGen(value.obj, value.gen));
            if (auto plain = PlainReader(destText).whole()) dest = textDest(*plain, placed);
          } else {
            dest = textDest(value, placed);
          }
          if (!dest) return false;
          dest->key = std::string(key.text);
          found.push_back(std::move(*dest));
        }
      }
      if (kids) {
        if (kids->kind != Plain::Array) return false;
        for (auto it = kids->items.rbegin(); it != kids->items.rend(); ++it) {
          if (it->kind != Plain::Ref) return false;
          todo.emplace_back(it->obj, it->gen);
        }
      }
    }
    textDests_ = std::move(found);
    placeholder_ = dst_.makeIndirectObject(Handle::newDictionary());
    names_.replaceKey("/Dests", placeholder_);
    return true;
  }

  // The name tree of the destinations kept as text, replacing the stand-in
  // the document has for it.
  PdfUpdate update(const std::function<int(int, int)>& numberOf, int firstFree) const {
    PdfUpdate out;
    if (!placeholder_.isInitialized()) return out;
    constexpr std::size_t fan = 64;
    int next = firstFree;
    // A page no longer there: a reference to a null object, as a copy of
    // the reference would be.
    int missing = 0;
    auto destText = [&](const TextDest& d) {
      std::string t = "[";
      if (d.page.getObj() == 0 && missing == 0) {
        missing = next++;
        out[missing] = "null";
      }
      t += std::to_string(d.page.getObj() > 0 ? numberOf(d.page.getObj(), d.page.getGen()) : missing);
      t += " 0 R";
      if (!d.rest.empty()) t += " " + d.rest;
      return t + "]";
    };
    auto pair = [&](std::string& t, const TextDest& d) {
      t += ' ';
      t += d.key;
      t += ' ';
      t += destText(d);
    };
    struct Node {
      int number;
      std::string low, high;
    };
    const int root = numberOf(placeholder_.getObjGen().getObj(), placeholder_.getObjGen().getGen());
    const std::size_t count = textDests_.size();
    if (count <= fan) {
      std::string t = "<< /Names [";
      for (const auto& d : textDests_) pair(t, d);
      out[root] = t + " ] >>";
      return out;
    }
    std::vector<Node> level;
    for (std::size_t from = 0; from < count; from += fan) {
      const std::size_t to = std::min(count, from + fan);
      std::string t = "<< /Limits [" + textDests_[from].key + " " + textDests_[to - 1].key +
                      "] /Names [";
      for (std::size_t i = from; i < to; ++i) pair(t, textDests_[i]);
      out[next] = t + " ] >>";
      level.push_back({next++, textDests_[from].key, textDests_[to - 1].key});
    }
    while (true) {
      std::vector<Node> up;
      for (std::size_t from = 0; from < level.size(); from += fan) {
        const std::size_t to = std::min(level.size(), from + fan);
        std::string kids = "/Kids [";
        for (std::size_t i = from; i < to; ++i) {
          kids += ' ';
          kids += std::to_string(level[i].number);
          kids += " 0 R";
        }
        kids += " ]";
        if (level.size() <= fan) {
          out[root] = "<< " + kids + " >>";
          return out;
        }
        out[next] = "<< /Limits [" + level[from].low + " " + level[to - 1].high + "] " + kids + " >>";
        up.push_back({next++, level[from].low, level[to - 1].high});
      }
      level = std::move(up);
    }
  }

  // The source's named destinations through qpdf's objects, their pages in
  // `placed` moved onto the sheets, as a new name tree.
  void addDests(const std::map<QPDFObjGen, Placed>& placed) {
    if (!dests_.isInitialized()) return;
    std::vector<std::pair<Handle, Handle>> pairs;
    std::set<QPDFObjGen> seen;
    std::vector<Handle> todo{dests_};
    while (!todo.empty()) {
      Handle node = todo.back();
      todo.pop_back();
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
      if (node.isDictionary()) addNode(node, placed, pairs, todo);
    }
    names_.replaceKey("/Dests", nameTree(dst_, pairs));
    copier_.finish();
  }

 private:
  // A node's names and values appended, its kids put before the others to
  // be read.
  void addNode(Handle node, const std::map<QPDFObjGen, Placed>& placed, std::vector<std::pair<Handle, Handle>>& pairs,
               std::vector<Handle>& todo) {
    if (Handle names = node.getKey("/Names"); names.isArray()) {
      const int n = names.getArrayNItems();
      for (int i = 0; i + 1 < n; i += 2) {
        Handle value = copier_.copy(names.getArrayItem(i + 1));
        copier_.finish();  // an indirect value is filled before it is moved
        mapDest(value, placed);
        pairs.emplace_back(copier_.copy(names.getArrayItem(i)), value);
      }
    }
    if (Handle kids = node.getKey("/Kids"); kids.isArray()) {
      auto items = kids.getArrayAsVector();
      for (auto it = items.rbegin(); it != items.rend(); ++it) todo.push_back(*it);
    }
  }

  // A named destination kept as text: its name (the string token as the
  // source wrote it), its page (in the document written; none for a page no
  // longer there) and its other items.
  struct TextDest {
    std::string key;
    QPDFObjGen page;
    std::string rest;
  };

  // The destination array as text, or no value when it is not plain.
  std::optional<TextDest> textDest(const Plain& dest, const std::map<QPDFObjGen, Placed>& placed) {
    if (dest.kind != Plain::Array || dest.items.empty() || dest.items[0].kind != Plain::Ref) return std::nullopt;
    for (std::size_t i = 1; i < dest.items.size(); ++i) {
      const Plain& item = dest.items[i];
      if (item.kind == Plain::Keyword && item.text != "null" && item.text != "true" && item.text != "false")
        return std::nullopt;
      if (item.kind != Plain::Number && item.kind != Plain::Name && item.kind != Plain::Keyword) return std::nullopt;
    }
    TextDest out;
    const QPDFObjGen og(dest.items[0].obj, dest.items[0].gen);
    const Placed* at = nullptr;
    if (auto copy = copier_.copied(og); copy && !copy->isNull()) {
      auto it = placed.find(copy->getObjGen());
      if (it == placed.end()) return std::nullopt;
      at = &it->second;
      out.page = it->second.side.getObjGen();
    } else if (!copy && !src_.getObject(og).isNull()) {
      return std::nullopt;
    }
    std::vector<std::string> items;
    for (std::size_t i = 1; i < dest.items.size(); ++i) items.emplace_back(dest.items[i].text);
    if (at && items.size() >= 3 && items[0] == "/XYZ" && dest.items[2].kind == Plain::Number &&
        dest.items[3].kind == Plain::Number) {
      double x = 0, y = 0;
      auto number = [](std::string_view t, double& v) {
        const char* from = t.data() + (t[0] == '+' ? 1 : 0);
        return std::from_chars(from, t.data() + t.size(), v).ec == std::errc();
      };
      if (!number(items[1], x) || !number(items[2], y)) return std::nullopt;
      auto p = applycm(at->matrix, {x, y});
      items[1] = QUtil::double_to_string(p[0], 2);
      items[2] = QUtil::double_to_string(p[1], 2);
    }
    for (const auto& item : items) {
      if (!out.rest.empty()) out.rest += ' ';
      out.rest += item;
    }
    return out;
  }

  QPDF& src_;
  QPDF& dst_;
  Copier copier_;
  Handle names_;  // the copied /Names
  Handle dests_;  // the source's /Dests
  std::vector<TextDest> textDests_;
  Handle placeholder_;  // the tree's stand-in in the document
};

}  // namespace

void impose_file(const std::filesystem::path& in, const std::filesystem::path& out, const ImposeOptions& opts) {
  PdfDocument src = PdfDocument::open(in);
  // The copy pays for a tree of named destinations; without one, the
  // document is imposed as it is.
  const bool dests = ownPdfErrors(pagesFailed, [&] {
    Handle names = src.qpdf().getRoot().getKey("/Names");
    return names.isDictionary() && names.hasKey("/Dests");
  });
  if (src.qpdf().isEncrypted() || !dests) {
    make_signatures(src, opts);
    savepdf(src, out);
    return;
  }
  PdfDocument dst = PdfDocument::derived(src);
  Transplant transplant(src.qpdf(), dst.qpdf());
  const bool asText = ownPdfErrors(pagesFailed, [&] {
    transplant.copyDocument();
    auto placed = imposeDocument(dst, opts, true);
    if (transplant.destsAsText(placed)) return true;
    transplant.addDests(placed);
    return false;
  });
  if (asText) {
    savepdf(dst, out, [&](const auto& numberOf, int firstFree) { return transplant.update(numberOf, firstFree); });
  } else {
    savepdf(dst, out);
  }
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
