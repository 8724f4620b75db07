// Small PDFs built in code for the tests of the PDF passes, and a walk that
// finds RGB left in a converted document.  Test-only header (not part of the
// library's sources): it includes qpdf.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/pdf/pdfimage.h"

namespace pdftesting {

using Handle = QPDFObjectHandle;

// Adds a 200 × 200 page drawing `content` with `resources`; returns it.
inline Handle addPage(vellumix::PdfDocument& doc, const std::string& content, Handle resources = Handle::newDictionary()) {
  auto& q = doc.qpdf();
  auto page = q.makeIndirectObject(Handle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>"));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", q.makeIndirectObject(Handle::newStream(&q, content)));
  QPDFPageDocumentHelper(q).addPage(QPDFPageObjectHelper(page), false);
  return q.getAllPages().back();
}

// An indirect stream with the dictionary `dict` (PDF syntax) and the data.
inline Handle stream(vellumix::PdfDocument& doc, const std::string& dict, const std::string& data) {
  auto s = Handle::newStream(&doc.qpdf(), data);
  auto d = Handle::parse(dict);
  for (auto& k : d.getKeys()) s.getDict().replaceKey(k, d.getKey(k));
  return doc.qpdf().makeIndirectObject(s);
}

// The operators of a content stream, in order.
inline std::vector<std::string> operators(Handle contentStream) {
  struct Collect : Handle::ParserCallbacks {
    std::vector<std::string> ops;
    void handleObject(Handle o) override {
      if (o.isOperator()) ops.push_back(o.getOperatorValue());
    }
    void handleEOF() override {}
  } c;
  Handle::parseContentStream(contentStream, &c);
  return c.ops;
}

// Whether a colour space paints in RGB: an RGB space, or a palette, pattern
// or separation whose base or alternate is one.
inline bool paintsRgb(Handle cs) {
  using vellumix::layoutOf;
  using vellumix::PixelLayout;
  if (layoutOf(cs) == PixelLayout::RGB) return true;
  if (!cs.isArray() || cs.getArrayNItems() < 2) return false;
  auto family = cs.getArrayItem(0);
  if (family.isNameAndEquals("/Indexed") || family.isNameAndEquals("/Pattern")) return paintsRgb(cs.getArrayItem(1));
  if (family.isNameAndEquals("/Separation") || family.isNameAndEquals("/DeviceN"))
    return cs.getArrayNItems() > 2 && paintsRgb(cs.getArrayItem(2));
  return false;
}

// What is still RGB in the document, walked from the pages: rg/RG operators,
// cs/CS selecting an RGB space (by name or through the resources), RGB inline
// images in every content stream (pages, forms, patterns, Type 3 glyphs,
// annotation appearances); and, over all objects, RGB images and shadings.
inline std::vector<std::string> rgbLeft(vellumix::PdfDocument& doc) {
  std::vector<std::string> found;
  auto& q = doc.qpdf();
  std::set<QPDFObjGen> seen;
  struct Collect : Handle::ParserCallbacks {
    std::vector<Handle> items;
    void handleObject(Handle o) override { items.push_back(o); }
    void handleEOF() override {}
  };
  std::function<void(Handle, Handle, const std::string&)> walk;
  std::function<void(Handle)> walkResources = [&](Handle res) {
    if (!res.isDictionary()) return;
    for (const char* kind : {"/XObject", "/Pattern"}) {
      auto d = res.getKey(kind);
      if (!d.isDictionary()) continue;
      for (auto& key : d.getKeys()) {
        auto x = d.getKey(key);
        if (!x.isStream() || (x.isIndirect() && !seen.insert(x.getObjGen()).second)) continue;
        auto dict = x.getDict();
        if (dict.getKey("/Subtype").isNameAndEquals("/Form") || dict.getKey("/PatternType").isInteger())
          walk(x, dict.getKey("/Resources"), "form " + x.getObjGen().unparse(' '));
      }
    }
    auto fonts = res.getKey("/Font");
    if (fonts.isDictionary())
      for (auto& key : fonts.getKeys()) {
        auto procs = fonts.getKey(key).isDictionary() ? fonts.getKey(key).getKey("/CharProcs") : Handle::newNull();
        if (procs.isDictionary())
          for (auto& g : procs.getKeys())
            if (procs.getKey(g).isStream()) walk(procs.getKey(g), fonts.getKey(key).getKey("/Resources"), "glyph");
      }
  };
  walk = [&](Handle s, Handle res, const std::string& what) {
    Collect c;
    Handle::parseContentStream(s, &c);
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      auto& o = c.items[i];
      if (!o.isOperator()) continue;
      std::string op = o.getOperatorValue();
      if (op == "rg" || op == "RG") found.push_back(what + ": " + op);
      if ((op == "cs" || op == "CS") && i > 0 && c.items[i - 1].isName()) {
        auto name = c.items[i - 1];
        auto spaces = res.isDictionary() ? res.getKey("/ColorSpace") : Handle::newNull();
        auto space = spaces.isDictionary() && spaces.hasKey(name.getName()) ? spaces.getKey(name.getName()) : name;
        if (paintsRgb(space)) found.push_back(what + ": " + name.getName() + " " + op);
      }
      if (op == "ID")
        for (std::size_t j = i; j-- > 0 && !(c.items[j].isOperator() && c.items[j].getOperatorValue() == "BI");)
          if (c.items[j].isName() && (c.items[j].getName() == "/RGB" || c.items[j].getName() == "/DeviceRGB"))
            found.push_back(what + ": inline RGB image");
    }
    walkResources(res);
  };
  for (auto page : q.getAllPages()) {
    auto res = page.getKey("/Resources");
    auto c = page.getKey("/Contents");
    if (c.isStream()) walk(c, res, "page");
    if (c.isArray())
      for (auto& s : c.getArrayAsVector()) walk(s, res, "page");
    auto annots = page.getKey("/Annots");
    if (annots.isArray())
      for (auto& a : annots.getArrayAsVector()) {
        auto ap = a.isDictionary() ? a.getKey("/AP") : Handle::newNull();
        if (!ap.isDictionary()) continue;
        for (auto& key : ap.getKeys()) {
          auto e = ap.getKey(key);
          std::vector<Handle> forms;
          if (e.isStream()) forms.push_back(e);
          else if (e.isDictionary())
            for (auto& st : e.getKeys()) forms.push_back(e.getKey(st));
          for (auto& f : forms)
            if (f.isStream()) walk(f, f.getDict().getKey("/Resources"), "appearance");
        }
      }
  }
  for (auto& obj : q.getAllObjects()) {
    auto d = obj.isStream() ? obj.getDict() : obj;
    if (!d.isDictionary()) continue;
    if (d.getKey("/Subtype").isNameAndEquals("/Image") && paintsRgb(d.getKey("/ColorSpace")))
      found.push_back("image " + obj.getObjGen().unparse(' '));
    if (d.getKey("/ShadingType").isInteger() && paintsRgb(d.getKey("/ColorSpace")))
      found.push_back("shading " + obj.getObjGen().unparse(' '));
  }
  return found;
}

}  // namespace pdftesting
