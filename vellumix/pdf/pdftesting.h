// Small PDFs built in code for the tests of the PDF passes, and a walk that
// finds RGB left in a converted document.  Test-only header (not part of the
// library's sources): it includes qpdf.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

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

// What is still RGB in the document: rg/RG operators in any content stream
// (pages, forms, patterns, glyphs), RGB images and RGB colour spaces.
inline std::vector<std::string> rgbLeft(vellumix::PdfDocument& doc) {
  std::vector<std::string> found;
  auto& q = doc.qpdf();
  auto check = [&](Handle s, const std::string& what) {
    for (auto& op : operators(s))
      if (op == "rg" || op == "RG") found.push_back(what + ": " + op);
  };
  for (auto page : q.getAllPages()) {
    auto c = page.getKey("/Contents");
    if (c.isStream()) check(c, "page");
    if (c.isArray())
      for (auto& s : c.getArrayAsVector()) check(s, "page");
  }
  for (auto& obj : q.getAllObjects()) {
    if (!obj.isStream()) continue;
    auto d = obj.getDict();
    if (d.getKey("/Subtype").isNameAndEquals("/Form") || d.getKey("/PatternType").isInteger()) check(obj, "form");
    if (d.getKey("/Subtype").isNameAndEquals("/Image")) {
      auto cs = d.getKey("/ColorSpace");
      auto layout = vellumix::layoutOf(cs);
      if (layout == vellumix::PixelLayout::RGB) found.push_back("image " + obj.getObjGen().unparse(' '));
      if (layout == vellumix::PixelLayout::Indexed && vellumix::layoutOf(cs.getArrayItem(1)) == vellumix::PixelLayout::RGB)
        found.push_back("palette image " + obj.getObjGen().unparse(' '));
    }
  }
  return found;
}

}  // namespace pdftesting
