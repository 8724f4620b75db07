// Named destinations of a PDF, read with qpdf so that their positions keep
// their full precision (a verse's anchor often lies a fraction of a point
// inside its paragraph's rectangle).  Kept apart from parlocs.cpp because
// files that include qpdf are compiled as C++17 in the fuzzing build.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <map>

#include "vellumix/output/parlocs.h"

namespace vellumix {

namespace {

double numberOr0(QPDFObjectHandle h) { return h.isNumber() ? h.getNumericValue() : 0.0; }

// One destination: an array [page /XYZ left top zoom] (or another fit
// type, whose position counts as 0, 0), or a dictionary with /D.
void addDest(std::map<int, std::vector<ParDest>>& out, const std::map<QPDFObjGen, int>& pages,
             const std::string& key, QPDFObjectHandle dest) {
  if (dest.isDictionary()) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() < 2) return;
  auto page = pages.find(dest.getArrayItem(0).getObjGen());
  if (page == pages.end()) return;
  ParDest d;
  d.name = destName(key);
  d.pagenum = page->second;
  auto kind = dest.getArrayItem(1);
  if (kind.isName() && kind.getName() == "/XYZ" && dest.getArrayNItems() >= 4) {
    d.x = numberOr0(dest.getArrayItem(2));
    d.y = numberOr0(dest.getArrayItem(3));
  }
  out[d.pagenum].push_back(d);
}

}  // namespace

void Paragraphs::load_dests(const std::filesystem::path& pdf) {
  std::map<int, std::vector<ParDest>> out;
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    q.processFile(pdf.string().c_str());
    std::map<QPDFObjGen, int> pages;
    int n = 0;
    for (auto& page : QPDFPageDocumentHelper(q).getAllPages()) pages[page.getObjectHandle().getObjGen()] = ++n;
    auto root = q.getRoot();
    auto names = root.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
      QPDFNameTreeObjectHelper tree(names.getKey("/Dests"), q);
      for (auto& [key, dest] : tree) addDest(out, pages, key, dest);
    }
    auto old = root.getKey("/Dests");  // the PDF 1.1 form: a dictionary of names
    if (old.isDictionary())
      for (auto& key : old.getKeys()) addDest(out, pages, key.substr(1), old.getKey(key));
  } catch (const std::exception& e) {
    throw FileAccessError("Cannot read the named destinations of " + pdf.string() + ": " + e.what());
  }
  dests = std::move(out);
}

}  // namespace vellumix
