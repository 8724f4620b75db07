// Helpers for the tests of the USX tree modules: a book parsed from inline
// USFM and a tree's XML text.  Header only; used by tests alone.
#pragma once

#include <string>

#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "markweft/xmlutils.h"

namespace markweft::testing {

// The cleaned tree of a USFM text.
inline ElementPtr parseUsfm(const std::string& text) {
  USFMParser p(text);
  auto root = p.parse();
  cleanup(root);
  return root;
}

// The element and its subtree as XML, without the declaration line.
inline std::string xml(const ElementPtr& e) {
  std::string out;
  _serialize_xml(out, *e);
  return out;
}

}  // namespace markweft::testing
