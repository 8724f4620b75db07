// Alignment linkages and renumbering a book into another versification.
//
// Linkage milestones are "ms" elements whose style begins "za" ("...-s"
// opens a linkage, "...-e" closes it); "aid" names the linkage and "type" its
// kind ("unk" when absent).  `getlinkages` takes them out of a tree into a map
// of the reference spans they cover; `insertlinkages` puts milestones back at
// given references.
//
// `reversify` renumbers a book's chapters and verses in place from the
// versification it was written in to another one.
//
// All edit the tree in place; not synchronised.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "markweft/grammar.h"
#include "markweft/reference.h"
#include "markweft/xmlutils.h"

namespace markweft {

// (aid, kind) to the span: a Ref (a single point) or a RefRange, at word and
// character level.
using LinkKey = std::pair<std::string, std::string>;
using Linkages = std::map<LinkKey, ItemPtr>;

bool isLinkageMilestone(const ParentElement& e);

// The linkages of the tree; the milestones are removed and their tails
// joined to the text before them.
Linkages getlinkages(const ElementPtr& root, const Grammar& grammar);

struct LinkageInsert {
  RefPtr ref;
  std::string style;   // "za-s", "za-e" ...
  bool atend = false;  // place it after the reference rather than before
  std::string aid;
  std::string kind = "unk";
};
// Inserts one milestone per linkage; a reference that names no place in the
// tree is passed over.  Start references that do not fit the book raise as
// USXCursor::fromRef does.
void insertlinkages(const ElementPtr& root, const Grammar& grammar, const std::vector<LinkageInsert>& links);

// How reversify renumbers: `reverse` maps from the base scheme instead of to
// it; `keep` shows source verse numbers as "pubnumber" on renumbered verses,
// `chnums` adds the source chapter when it differs.
struct ReversifyOptions {
  bool reverse = false;
  bool keep = false;
  bool chnums = false;
};

// Renumbers the tree from `srcvrs` to `tgtvrs` (through the base scheme when
// `tgtvrs` is none).  Nothing changes when the two map alike.
void reversify(const ElementPtr& root, const Grammar& grammar, const Versification& srcvrs, const VrsPtr& tgtvrs,
               const ReversifyOptions& opts = {});

// The reference of a chapter or verse start: its "sid", else for a verse
// "<book> <lastchap>:<number>", else the chapter of its "number", verse 0.
ItemPtr _getref(const ParentElement& e, const std::string& book, int lastchap);

// Sets arr[k] to v, first growing the list with `dflt` up to it.
template <typename T>
void _list_insert(std::vector<T>& arr, std::size_t k, const T& v, const T& dflt) {
  if (arr.size() <= k) arr.resize(k + 1, dflt);
  arr[k] = v;
}

}  // namespace markweft
