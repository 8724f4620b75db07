// Chapter and verse milestones of a USX tree, and references on positions.
//
// `addesids` completes the USX 3 milestone form: a "sid" on every chapter and
// verse start, an end milestone (an element "verse" or "chapter" whose only
// attribute is "eid") where each verse and chapter really ends, and "vid" on
// paragraphs that continue a verse begun earlier.  Running it again on its
// own result changes nothing.
//
// `addorncv` puts the current scripture reference on every element's
// position (`RefPos`) and gathers the verse bridges; `addindexes` gathers
// elements by identifier.  All edit the tree in place; not synchronised.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markweft/grammar.h"
#include "markweft/reference.h"
#include "markweft/xmlutils.h"

namespace markweft {

// A source position that also carries the scripture reference (a Ref, or a
// RefRange for a verse bridge) of the element it belongs to.
struct RefPos : Pos {
  ItemPtr ref;

  RefPos() = default;
  // Line, column and extra values from `from` (0, 0 and none without one).
  RefPos(const Pos* from, ItemPtr r);

  std::shared_ptr<Pos> copy() const override;
  // "l:c"
  std::string str() const override;
  // "RefPos(l:c, <reference>)"
  std::string repr() const override;
};

enum class ParType { Section, NonVerse };
// Paragraph styles that stand between verses without belonging to one unless
// the verse goes on after them.
const std::map<std::string, ParType, std::less<>>& partypes();

// Adds milestone ids and end milestones (see above).  With `force`, existing
// verse end milestones are reused for the verses they now close.  Returns the
// root, or no value when the root has no "book" child.
ElementPtr addesids(const ElementPtr& root, bool force = false);

// Verse bridges: each verse inside a range to the range.
using Bridges = std::unordered_map<Ref, ItemPtr, RefHash, RefIdentical>;

// Replaces `pos` on every element reached (from the first chapter on) by a
// RefPos.  Returns the bridges, or no value for a root without children.
// `grammar` defaults to the default tables.
std::optional<Bridges> addorncv(const ElementPtr& root, const Grammar* grammar = nullptr);

struct Indexes {
  // Chapter start elements by number; entry 0 (and any number without a start
  // of its own) repeats the entry before it (no value for entry 0).
  std::vector<ElementPtr> chapters;
  // "a.<aid>" for elements with an "aid", "k.<key>" for keyword characters
  // (their "key", else their text without white space).
  std::map<std::string, ElementPtr> ids;
};
Indexes addindexes(const ElementPtr& root);

}  // namespace markweft
