// A PDF's outline as the rows of the preview's contents tree: only items
// that go to a place in the document are kept (an item with another action,
// such as a web link, is dropped with its children); a named destination is
// looked up in the document; children stay under their parent.
#pragma once

#include <string>
#include <vector>

typedef struct _PopplerDocument PopplerDocument;

namespace vellumix {

struct OutlineRow {
  std::string title;
  int page = 0;  // page index from 1; 0 when the destination names no page
  std::vector<OutlineRow> children;

  bool operator==(const OutlineRow&) const = default;
};

// The outline of `doc` (null gives none), top-level items first.
std::vector<OutlineRow> outlineRows(PopplerDocument* doc);

}  // namespace vellumix
