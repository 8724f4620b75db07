// Helpers for the tests of the USX tree modules: a book parsed from inline
// USFM or XML, and a tree's XML text.  Header only; used by tests alone.
#pragma once

#include <string>

#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "markweft/xmlutils.h"

namespace testsupport {

// The cleaned tree of a USFM text, as every reader of a book gives it.
inline markweft::ElementPtr parseUsfm(const std::string& text) {
  markweft::USFMParser p(text);
  auto root = p.parse();
  markweft::cleanup(root);
  return root;
}

// The tree of an XML text.
inline markweft::ElementPtr fromXml(const std::string& text) { return markweft::parseXmlText(text); }

// The element and its subtree as XML, without the declaration line.
inline std::string xml(const markweft::ParentElement& e) {
  std::string out;
  markweft::_serialize_xml(out, e);
  return out;
}
inline std::string xml(const markweft::ElementPtr& e) { return xml(*e); }

}  // namespace testsupport
