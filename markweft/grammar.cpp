/*
 * Holds the default marker tables, builds from them the grammar that Grammar() copies, and parses
 * marker names and version numbers. The tables are function-local statics, built on first use, and
 * some are inverted into lookup maps, as when category to markers becomes marker to category.
 * prototype() copies the default maps into one grammar and lets buildCatalogue derive the
 * attribute lists; default-constructed grammars are copies of it. readmrkrs then overlays a
 * project's marker file on one grammar, so the shared tables stay as they were.
 */
#include "markweft/grammar.h"

#include <algorithm>
#include <set>

#include "markweft/extension.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

std::vector<std::string> words(std::string_view s) { return split(s); }

// "tc" + 1..12 and the like.
void addSeries(std::vector<std::string>& out, std::string_view stem, int last) {
  for (int i = 1; i <= last; ++i) out.push_back(std::string(stem) + std::to_string(i));
}

Grammar::Table makeCategoryMarkers() {
  std::vector<std::string> cells;
  addSeries(cells, "th", 12);
  addSeries(cells, "tc", 12);
  addSeries(cells, "tcr", 9);
  addSeries(cells, "tcc", 12);
  addSeries(cells, "thc", 12);
  addSeries(cells, "thr", 12);
  Grammar::Table t;
  t.set("attribute", words("cp vp usfm ca va cat vid"));
  t.set("cell", cells);
  t.set("char", words("qac qs add addpn bk dc efm fm fv k nd ndx ord png pn pro qt rq sig sls tl wg wh wa wj jmp no "
                      "it bdit bd em sc sup w rb"));
  t.set("crossreference", words("ex x"));
  t.set("crossreferencechar", words("xt xop xo xta xk xq xot xnt xdc"));
  t.set("footnote", words("fe f efe ef"));
  t.set("footnotechar", words("fr ft fk fqa fq fl fw fdc fp"));
  t.set("header", words("ide h1 h2 h3 h toc1 toc2 toc3 toca1 toca2 toca3"));
  t.set("internal", words("id c periph v fig esb esbe ref tr rem"));
  t.set("introchar", words("ior iqt"));
  t.set("introduction", words("imt1 imt2 imt3 imt4 imte1 imte2 imte imt ib ie iex ili1 ili2 ili imi imq im io1 io2 "
                              "io3 io4 iot io ipi ipq ipr ip iq1 iq2 iq3 iq is1 is2 is"));
  t.set("list", words("lh li1 li2 li3 li4 lim1 lim2 lim3 lim4 lim li lf"));
  t.set("listchar", words("litl lik liv1 liv2 liv3 liv4 liv5 liv"));
  t.set("milestone", words("ts-s ts-e ts t-s t-e qt1-s qt1-e qt2-s qt2-e qt3-s qt3-e qt4-s qt4-e qt5-s qt5-e qt-s qt-e"));
  t.set("otherpara", words("sts lit pb p1 p2 qa k1 k2"));
  t.set("sectionpara", words("restore ms1 ms2 ms3 ms mr mte1 mte2 mte r s1 s2 s3 s4 sr sp sd1 sd2 sd3 sd4 sd s cl cd"));
  t.set("title", words("mt1 mt2 mt3 mt4 mt"));
  t.set("versepara", words("cls nb pc pi1 pi2 pi3 pi po pr pmo pmc pmr pm ph1 ph2 ph3 ph p q1 q2 q3 q4 qc qr qm1 qm2 "
                           "qm3 qm qd q b d mi1 mi2 mi3 mi4 mi m"));
  t.set("standalone", {});
  return t;
}

// Reads the words two by two, so "jmp href k key" maps jmp to href and k to key. A last word
// without a partner is dropped, and a repeated first word keeps its last partner.
template <typename M>
M pairs(std::string_view s) {
  M m;
  auto w = words(s);
  for (std::size_t i = 0; i + 1 < w.size(); i += 2) m[w[i]] = w[i + 1];
  return m;
}

const std::string aidMarkers =
    "imt1 imt2 imt3 imt4 imte1 imte2 imte imt ib ie imi imq im io1 io2 io3 io4 iot io ipc ipi ipq ipr ip iq1 iq2 iq3 "
    "iq is1 is2 is iex ilit restore ms1 ms2 ms3 ms mr mte1 mte2 mte r s1 s2 s3 s4 sr sp sd1 sd2 sd3 sd4 sd s cl cd "
    "cls nb pc pi1 pi2 pi3 pi po pr pmo pmc pmr pm ph1 ph2 ph3 ph p q1 q2 q3 q4 qc qr qm1 qm2 qm3 qm qd q b d mi1 mi2 "
    "mi3 mi4 mi m fe f efe ef ex x fig esb";
const std::string vidMarkers =
    "ip iex restore ms1 ms2 ms3 ms mr mte1 mte2 mte r s1 s2 s3 s4 sr sp sd1 sd2 sd3 sd4 sd s cl cd cls nb pc pi1 pi2 "
    "pi3 pi po pr pmo pmc pmr pm ph1 ph2 ph3 ph p q1 q2 q3 q4 qc qr qm1 qm2 qm3 qm qd q b d mi1 mi2 mi3 mi4 mi m lit "
    "qa lh li1 li2 li3 li4 lim1 lim2 lim3 lim4 lim li lf v";

}  // namespace

// ---- default tables ----

const Grammar::Table& Grammar::category_markers() {
  static const Table t = makeCategoryMarkers();
  return t;
}

const StringMap<std::string>& Grammar::default_marker_categories() {
  static const StringMap<std::string> m = [] {
    StringMap<std::string> res;
    for (auto& [cat, mkrs] : category_markers())
      for (auto& mk : mkrs) res[mk] = cat;
    return res;
  }();
  return m;
}

const Grammar::Table& Grammar::category_tags() {
  static const Table t{
      {"char", words("char crossreferencechar footnotechar introchar listchar")},
      {"para", words("header introduction list otherpara sectionpara title versepara")},
      {"ms", {"milestone"}},
      {"note", words("footnote crossreference")},
      {"intro", words("introduction introchar")},
  };
  return t;
}

const StringMap<std::string>& Grammar::marker_tags() {
  // Inverts category_tags(). There introduction and introchar stand in two rows each, under para
  // or char and again under intro, so the row visited last decides their tag.
  static const StringMap<std::string> m = [] {
    StringMap<std::string> res;
    for (auto& [tag, cats] : category_tags())
      for (auto& c : cats) res[c] = tag;
    return res;
  }();
  return m;
}

const StringMap<int>& Grammar::node_depths() {
  static const StringMap<int> m{{"usx", 1},    {"book", 2},     {"periph", 3}, {"sidebar", 4}, {"chapter", 5},
                                {"para", 5},   {"table", 5},    {"row", 6},    {"cell", 7},    {"char", 8},
                                {"optbreak", 8}, {"figure", 8}, {"ref", 8},    {"link", 8},    {"verse", 8},
                                {"note", 9},   {"ms", 10}};
  return m;
}

int Grammar::nodeDepth(std::string_view tag) {
  auto& m = node_depths();
  auto it = m.find(tag);
  return it == m.end() ? 10 : it->second;
}

const StringMap<std::string>& Grammar::default_attribmap() {
  static const auto m = pairs<StringMap<std::string>>(
      "jmp href k key qt-s who qt1-s who qt2-s who qt3-s who qt4-s who qt5-s who rb gloss t-s sid ts-s sid w lemma "
      "ref loc xt href vid ref");
  return m;
}

const StringMap<std::string>& Grammar::attribtags() {
  static const auto m = pairs<StringMap<std::string>>(
      "cp pubnumber ca altnumber vp pubnumber va altnumber cat category usfm version");
  return m;
}

// Lists the markers for each attribute, and buildCatalogue turns this round: c, named in five
// rows, gets altnumber?, eid?, number?, pubnumber? and sid?. The question mark is part of the
// stored name.
const Grammar::Table& Grammar::attribvals() {
  static const Table t{
      {"aid?", words(aidMarkers)},
      {"altnumber?", words("c v")},
      {"caller", words("f x fe ef ex efe")},
      {"category?", words("fe f efe ef ex x esb")},
      {"code", words("id")},
      {"eid?", words("c ts-e t-e qt1-e qt2-e qt3-e qt4-e qt5-e qt-e v")},
      {"gloss?", words("rb")},
      {"href?", words("jmp")},
      {"lemma?", words("w")},
      {"link-href?", words("jmp")},
      {"number?", words("c v")},
      {"pubnumber?", words("c v")},
      {"sid?", words("c ts-s t-s qt1-s qt2-s qt3-s qt4-s qt5-s qt-s v")},
      {"srcloc?", words("w")},
      {"strong?", words("w")},
      {"vid?", words(vidMarkers)},
      {"who?", words("qt1-s qt2-s qt3-s qt4-s qt5-s qt-s")},
  };
  return t;
}

const Grammar::Table& Grammar::attribsextra() {
  static const Table t{
      {"fig", words("alt? copy? file? loc? src? ref size caption")},
      {"cell", words("colspan? align? content?")},
      {"xt", words("href?")},
      {"ref", words("gen? loc")},
      {"jmp", words("title? id?")},
      {"vid", words("ref h?")},
  };
  return t;
}

const std::vector<std::string>& Grammar::paragraphCategories() {
  static const std::vector<std::string> v =
      words("header introduction list otherpara sectionpara versepara title chapter ident");
  return v;
}

// ---- one grammar ----

Grammar::Grammar(bool) {}

// The default grammar, built once; Grammar() copies it, which is cheaper than
// building the catalogue again.
const Grammar& Grammar::prototype() {
  static const Grammar g = [] {
    // This must be the bool constructor: Grammar() copies prototype() and would enter this
    // initialiser again before it finished.
    Grammar d(true);
    d.marker_categories = default_marker_categories();
    d.attribmap = default_attribmap();
    d.buildCatalogue();
    return d;
  }();
  return g;
}

Grammar::Grammar() : Grammar(prototype()) {}

const std::shared_ptr<const Grammar>& Grammar::shared_default() {
  static const std::shared_ptr<const Grammar> g = std::make_shared<const Grammar>(prototype());
  return g;
}

// Needs attribmap filled beforehand. It appends to attributes and clears nothing, so it is meant
// to run once per grammar; a second run would list names twice.
void Grammar::buildCatalogue() {
  for (auto& [name, mkrs] : attribvals())
    for (auto& mk : mkrs) attributes[mk].push_back(name);
  for (auto& [key, names] : attribsextra()) {
    // A key is a category or a marker. cell is a category, so tc1, th1 and the other cell markers
    // each get colspan?, align? and content?; fig is not, so its names go to the marker fig
    // itself.
    auto cm = category_markers().getptr(key);
    if (cm) {
      for (auto& mk : *cm) attributes[mk].insert(attributes[mk].end(), names.begin(), names.end());
    } else {
      auto& lst = attributes[key];
      lst.insert(lst.end(), names.begin(), names.end());
    }
  }
  for (auto& [mk, att] : attribmap) {
    auto& lst = attributes[mk];
    if (std::find(lst.begin(), lst.end(), att) == lst.end()) lst.push_back(att + "?");
  }
}

// The file is read completely before the loop starts, so a missing file throws while the tables
// are still unchanged.
void Grammar::readmrkrs(const Source& src) {
  SFMFile mf(src);
  for (auto& [marker, rec] : mf.markers) {
    for (auto& [key, value] : rec) {
      if (key == "category") {
        auto w = split(value);
        // SFMFile keeps values as written, so the case is folded here. Only the first word counts:
        // "Char extra" gives char.
        if (!w.empty()) marker_categories[marker] = lowerAscii(w[0]);
      } else if (key == "defattrib") {
        attribmap[marker] = strip(value);
      } else if (key == "attributes") {
        auto it = attributes.find(marker);
        if (it == attributes.end()) continue;
        // The set merges old and new names, dropping duplicates and sorting them: ref starts with
        // gen? and loc, and "\attributes x loc" leaves gen?, loc, x.
        std::set<std::string> all(it->second.begin(), it->second.end());
        for (auto& a : split(value)) all.insert(a);
        it->second.assign(all.begin(), all.end());
      }
    }
  }
}

// The view points into marker_categories, so it lasts only while that entry is unchanged; an
// unknown marker gives an empty view.
std::string_view Grammar::category(std::string_view marker) const {
  auto it = marker_categories.find(marker);
  return it == marker_categories.end() ? std::string_view() : std::string_view(it->second);
}

// The table wins over the suffix rule. With the default table qt-s gives who, while zaln-e, which
// is not listed, gives eid by its ending.
std::string Grammar::defaultAttribute(std::string_view marker) const {
  auto it = attribmap.find(marker);
  if (it != attribmap.end()) return it->second;
  if (marker.size() >= 2 && marker.substr(marker.size() - 2) == "-e") return "eid";
  return "_unknown_";
}

// Cuts a suffix off a marker name and returns a view into t. After a cell's digits '-', '_' or '^'
// ends the name, so "tc1-2" gives tc1. Elsewhere only '_' and '^' cut, so "qt-s" stays whole and
// "p_x" gives p.
std::string_view Grammar::parsetag(std::string_view t) {
  auto isdigit = [](char c) { return c >= '0' && c <= '9'; };
  // A table cell: t, h or c, optionally c or r, then digits.
  if (t.size() >= 3 && t[0] == 't' && (t[1] == 'h' || t[1] == 'c')) {
    std::size_t i = 2;
    if (i < t.size() && (t[i] == 'c' || t[i] == 'r')) ++i;
    std::size_t d = i;
    while (i < t.size() && isdigit(t[i])) ++i;
    // At least one digit is required; a cell that ends right after its digits falls through to the
    // general cut, which returns it whole.
    if (i > d && i < t.size() && (t[i] == '-' || t[i] == '_' || t[i] == '^')) return t.substr(0, i);
  }
  auto cut = t.find_first_of("_^");
  return cut == std::string_view::npos ? t : t.substr(0, cut);
}

// Reads dot-separated numbers and stops at the first part that is not a plain number below 100000,
// keeping that part's leading number if it has one: "3.1b.2" gives 3, 1. Without a single number
// the result is nullopt, so a returned version has at least one part.
std::optional<Version> parseVersion(std::string_view text) {
  constexpr std::string_view ws = " \t\n\r";
  Version v;
  for (auto& part : split(text, ".")) {
    std::string p = strip(part, ws);
    if (auto n = parseAsciiInt(p); n && *n >= 0 && *n < 100000) {
      v.push_back(static_cast<int>(*n));
      continue;
    }
    std::size_t used = 0;
    if (auto n = leadingInt(p, &used); n && *n < 100000) v.push_back(static_cast<int>(*n));
    break;
  }
  if (v.empty()) return std::nullopt;
  return v;
}

// Dots go only between parts, and an empty version gives an empty text.
std::string versionText(const Version& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += '.';
    s += std::to_string(v[i]);
  }
  return s;
}

}  // namespace markweft
