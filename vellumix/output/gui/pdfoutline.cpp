// A PDF's outline as rows (see pdfoutline.h).
#include "vellumix/output/gui/pdfoutline.h"

#include <poppler.h>

#include "vellumix/services/lazylib.h"

namespace vellumix {

namespace {

// Poppler counts a destination's pages from 1, so 0 is free to mean that there is no destination
// or that the name is not in the document.
int destinationPage(PopplerDocument* doc, PopplerDest* d) {
  if (!d) return 0;
  if (d->type != POPPLER_DEST_NAMED) return d->page_num;
  int page = 0;
  if (PopplerDest* found = VX_POPPLER(poppler_document_find_dest)(doc, d->named_dest)) {
    page = found->page_num;
    VX_POPPLER(poppler_dest_free)(found);
  }
  return page;
}

// Takes `it` at the first item of a level and moves it along the siblings; freeing it is left to
// the caller.
void walk(PopplerDocument* doc, PopplerIndexIter* it, std::vector<OutlineRow>& rows) {
  do {
    PopplerAction* a = VX_POPPLER(poppler_index_iter_get_action)(it);
    // In a do-while, `continue` still evaluates the condition, so the walk goes on to the next
    // sibling.
    if (!a) continue;
    if (a->type == POPPLER_ACTION_GOTO_DEST) {
      OutlineRow& row = rows.emplace_back();
      row.title = a->any.title ? a->any.title : "";
      row.page = destinationPage(doc, a->goto_dest.dest);
      // Null for an item without children. The recursion appends to row.children and not to
      // `rows`, so the reference `row` stays valid.
      if (PopplerIndexIter* child = VX_POPPLER(poppler_index_iter_get_child)(it)) {
        walk(doc, child, row.children);
        VX_POPPLER(poppler_index_iter_free)(child);
      }
    }
    VX_POPPLER(poppler_action_free)(a);
  } while (VX_POPPLER(poppler_index_iter_next)(it));
}

}  // namespace

std::vector<OutlineRow> outlineRows(PopplerDocument* doc) {
  std::vector<OutlineRow> rows;
  if (!doc) return rows;
  if (PopplerIndexIter* it = VX_POPPLER(poppler_index_iter_new)(doc)) {
    walk(doc, it, rows);
    VX_POPPLER(poppler_index_iter_free)(it);
  }
  return rows;
}

}  // namespace vellumix
