// The merge of highlight and background annotation pieces.  The TeX run
// marks a stretch with one /Highlight or /Background piece a line, each with
// a /Ref naming the stretch, and writes the stretch's exact start and end
// (x and y in scaled points, page from 1) to the paragraph-location file as
// "\startannot{id}{x}{y}{page}" and "\endannot{...}" lines.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/pdf/fixcol.h"

namespace vellumix {

namespace {

using Handle = QPDFObjectHandle;

// Both coordinates are already divided by 65536, so they compare directly with the numbers of a
// /Rect. A real page is 1 or more, so the default 0 matches none.
struct Point {
  double x = 0, y = 0;
  int page = 0;
};

struct Stretch {
  Point start, end;
};

// The whole field must be a number once the blanks around it are gone: " 12 " gives 12, while
// "12pt" and an empty field give nullopt. from_chars reads a decimal point whatever the locale.
std::optional<double> toNumber(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The stretches recorded in the text of a paragraph-location file.
std::map<std::string, Stretch> parseStretches(std::string_view text) {
  std::map<std::string, Stretch> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // This moves on before any of the checks below can skip the line, so each continue still makes
    // progress. A last line without a newline ends the loop.
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // (compare, not starts_with: this file is compiled as C++17 with clang)
    bool start = line.compare(0, 11, "\\startannot") == 0;
    if (!start && line.compare(0, 9, "\\endannot") != 0) continue;
    // Taking the first opening and the last closing brace lets anything after the fields, such as
    // a carriage return, fall away.
    auto open = line.find('{'), close = line.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
    std::string_view body = line.substr(open + 1, close - open - 1);
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    // The body of "\startannot{a}{655360}{1310720}{2}" is "a}{655360}{1310720}{2", which splits
    // into a, 655360, 1310720 and 2, giving the point (10, 20) on page 2. At most three splits are
    // made, so a fifth field stays glued to the fourth and toNumber then refuses it.
    for (int i = 0; i < 3; ++i) {
      auto at = body.find("}{", from);
      if (at == std::string_view::npos) break;
      fields.push_back(body.substr(from, at - from));
      from = at + 2;
    }
    fields.push_back(body.substr(from));
    if (fields.size() != 4) continue;
    auto x = toNumber(fields[1]), y = toNumber(fields[2]), page = toNumber(fields[3]);
    if (!x || !y || !page) continue;
    Point p{*x / 65536.0, *y / 65536.0, static_cast<int>(*page)};
    // A start sets both ends, so the entry is complete before its end line arrives; a repeated
    // start replaces the entry. An end with no start before it is dropped.
    if (start)
      out[std::string(fields[0])] = {p, p};
    else if (auto it = out.find(std::string(fields[0])); it != out.end())
      it->second.end = p;
  }
  return out;
}

// The file's text; empty when there is no file or it cannot be read.
std::string readLocations(const std::optional<std::filesystem::path>& parlocs) {
  std::error_code ec;
  if (!parlocs || !std::filesystem::is_regular_file(*parlocs, ec)) return {};
  std::ifstream in(*parlocs, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // The file was opened at its end, so the position is its size. A failed tellg gives -1, which
  // the next check also catches.
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short read leaves only the bytes that really arrived, without trailing zeros.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::map<std::string, Stretch> readStretches(const std::optional<std::filesystem::path>& parlocs) {
  return parseStretches(readLocations(parlocs));
}

// The result has to equal the id between the braces in the location file, so a name loses its
// slash: /a1 and (a1) both give "a1".
std::string refText(Handle ref) {
  if (ref.isString()) return ref.getUTF8Value();
  if (ref.isName()) return ref.getName().substr(1);
  return ref.unparse();
}

// The first piece met becomes the head and supplies /Subtype, /C and /Margin for the whole group.
// The rectangles keep the order of the page's /Annots, which decides which one counts as first and
// last.
struct Group {
  Handle head;
  std::vector<std::array<double, 4>> rects;  // x0 y0 x1 y1 as read
};

// Groups are made page by page, so a stretch running over a page break becomes one merged piece on
// each page. A piece that joins a group or is malformed is not put in kept, and so leaves the
// page's /Annots.
void mergeAnnotations(PdfDocument& doc, const std::map<std::string, Stretch>& stretches) {
  int pageno = 0;
  for (auto page : doc.qpdf().getAllPages()) {
    ++pageno;
    auto annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    std::vector<Handle> kept;
    std::vector<std::pair<std::string, Group>> groups;
    for (auto& a : annots.getArrayAsVector()) {
      // An annotation that already has /QuadPoints is finished and passes through untouched.
      // Merged highlights get that key below, so a second run leaves them alone.
      bool piece = a.isDictionary() && !a.hasKey("/QuadPoints") &&
                   (a.getKey("/Subtype").isNameAndEquals("/Highlight") ||
                    a.getKey("/Subtype").isNameAndEquals("/Background"));
      if (!piece) {
        kept.push_back(a);
        continue;
      }
      auto ref = a.getKey("/Ref");
      if (ref.isNull()) continue;
      auto r = a.getKey("/Rect");
      if (!r.isArray() || r.getArrayNItems() != 4) continue;
      std::array<double, 4> rect{};
      bool numeric = true;
      for (int i = 0; i < 4; ++i) {
        auto v = r.getArrayItem(i);
        numeric = numeric && v.isNumber();
        rect[i] = v.isNumber() ? v.getNumericValue() : 0;
      }
      if (!numeric) continue;
      std::string id = refText(ref);
      // A vector searched in order, not a map, keeps the groups in order of first appearance,
      // which is also the order they are painted and appended in.
      auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == id; });
      if (it == groups.end()) {
        groups.push_back({id, Group{a, {}}});
        // push_back may have moved the elements, so the iterator is taken afresh.
        it = groups.end() - 1;
      }
      it->second.rects.push_back(rect);
    }
    std::vector<std::string> shapes;
    for (auto& [id, g] : groups) {
      auto st = stretches.find(id);
      std::vector<double> quads;
      std::vector<std::pair<double, double>> right, left;
      double ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;
      double margin = g.head.getKey("/Margin").isNumber() ? g.head.getKey("/Margin").getNumericValue() : 0;
      for (std::size_t i = 0; i < g.rects.size(); ++i) {
        auto& r = g.rects[i];
        double ymin = std::min(r[1], r[3]), ymax = std::max(r[1], r[3]);
        double xmin = std::min(r[0], r[2]), xmax = std::max(r[0], r[2]);
        // An exact point counts only on its own page and within the line's height. Elsewhere the
        // piece's own edge stands, as it does when the stretch is not recorded.
        auto inside = [&](const Point& p) { return p.page == pageno && p.y >= ymin && p.y <= ymax; };
        // Only the first piece can take the exact start and only the last the exact end; a group
        // of one piece can take both.
        if (i == 0 && st != stretches.end() && inside(st->second.start)) xmin = st->second.start.x;
        if (i + 1 == g.rects.size() && st != stretches.end() && inside(st->second.end)) xmax = st->second.end.x;
        // Four corners for each line: lower left, lower right, upper left, upper right. The margin
        // widens only the background outline, not these.
        quads.insert(quads.end(), {xmin, ymin, xmax, ymin, xmin, ymax, xmax, ymax});
        right.push_back({xmax + margin, ymax});
        right.push_back({xmax + margin, ymin});
        left.push_back({xmin - margin, ymax});
        left.push_back({xmin - margin, ymin});
        // The union starts from the first rectangle, since starting from the zeros would stretch
        // it to the page origin.
        if (i == 0) ux0 = xmin, uy0 = ymin, ux1 = xmax, uy1 = ymax;
        ux0 = std::min(ux0, xmin), uy0 = std::min(uy0, ymin), ux1 = std::max(ux1, xmax), uy1 = std::max(uy1, ymax);
      }
      if (g.head.getKey("/Subtype").isNameAndEquals("/Highlight")) {
        auto qp = Handle::newArray();
        for (double v : quads) qp.appendItem(Handle::newReal(simplefloat(v)));
        g.head.replaceKey("/QuadPoints", qp);
        auto rect = Handle::newArray();
        for (double v : {ux0, uy0, ux1, uy1}) rect.appendItem(Handle::newReal(simplefloat(v)));
        g.head.replaceKey("/Rect", rect);
        g.head.removeKey("/Ref");
        kept.push_back(g.head);
        continue;
      }
      // Down the right edges, then back up the left edges in reverse, so the points run once round
      // the stretch.
      std::vector<std::pair<double, double>> outline = right;
      outline.insert(outline.end(), left.rbegin(), left.rend());
      std::vector<std::pair<double, double>> simple;
      // Points with equal x collapse to the ends of their run, and a change of x happens at the
      // previous point's height, which closes the gap between lines. Right edges (100,20) (100,10)
      // (60,8) (60,0) become (100,20) (100,10) (60,10) (60,0).
      for (auto p : outline) {
        if (simple.size() >= 2 && p.first == simple.back().first && p.first == simple[simple.size() - 2].first)
          simple.pop_back();
        else if (!simple.empty() && p.first != simple.back().first)
          p.second = simple.back().second;
        simple.push_back(p);
      }
      auto c = g.head.getKey("/C");
      std::string cmd;
      std::vector<std::string> colour;
      if (c.isArray())
        for (auto& v : c.getArrayAsVector()) colour.push_back(simplefloat(v.isNumber() ? v.getNumericValue() : 0));
      while (colour.size() < 3) colour.push_back("0");
      // Missing or non-numeric components count as 0, so a background without /C is painted black;
      // components after the third are ignored.
      cmd = colour[0] + " " + colour[1] + " " + colour[2] + " rg";
      for (std::size_t i = 0; i < simple.size(); ++i)
      {
        cmd += '\n';
        cmd += simplefloat(simple[i].first);
        cmd += ' ';
        cmd += simplefloat(simple[i].second);
        cmd += i == 0 ? " m" : " l";
      }
      cmd += "\nh f";
      shapes.push_back(cmd);
    }
    if (!shapes.empty()) {
      // The q and Q pair keeps the fill colour from leaking into the page's own content.
      std::string text = "q";
      for (auto& s : shapes) text += "\n" + s;
      text += "\nQ";
      auto stream = doc.qpdf().makeIndirectObject(Handle::newStream(&doc.qpdf(), text));
      auto contents = page.getKey("/Contents");
      auto arr = Handle::newArray();
      // The shapes go first so that the text is painted over them. /Contents may be one stream or
      // an array, and both end up behind the new stream in their old order.
      arr.appendItem(stream);
      if (contents.isArray())
        for (auto& x : contents.getArrayAsVector()) arr.appendItem(x);
      else if (!contents.isNull())
        arr.appendItem(contents);
      page.replaceKey("/Contents", arr);
    }
    // Nothing was merged or dropped, so the page keeps its original array.
    if (groups.empty() && static_cast<int>(kept.size()) == annots.getArrayNItems()) continue;
    if (kept.empty()) {
      page.removeKey("/Annots");
    } else {
      auto arr = Handle::newArray();
      for (auto& a : kept) arr.appendItem(a);
      page.replaceKey("/Annots", arr);
    }
  }
}

}  // namespace

// A missing location file is no error: the map is then empty and the pieces merge on their own
// edges.
void fixhighlights(PdfDocument& doc, const std::optional<std::filesystem::path>& parlocs) {
  auto stretches = readStretches(parlocs);
  ownPdfErrors("the annotations cannot be merged: ", [&] { mergeAnnotations(doc, stretches); });
}

bool marksStretches(const std::filesystem::path& parlocs) {
  // A job without highlights or backgrounds (nearly every job) records no
  // stretch: its file of hundreds of kilobytes is looked through for the
  // start of one before any line is parsed.
  const std::string text = readLocations(parlocs);
  if (std::string_view(text).find("\\startannot") == std::string_view::npos) return false;
  // The search above also hits the word in mid-line or in a malformed line, so the parse has the
  // final say.
  return !parseStretches(text).empty();
}

}  // namespace vellumix
