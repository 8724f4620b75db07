// What the window's preview gives the report made over that window's view
// model: the page model of the PDF the preview shows (with the layout
// analysis of its lines once loaded) and the printed page numbers the last
// run's log calls underfilled.  The window registers its source while it
// lives; a view model without a window has none, so its report lists no
// layout findings.
#pragma once

#include <vector>

namespace vellumix {

class Paragraphs;
class ViewModel;

class PreviewFindings {
 public:
  virtual ~PreviewFindings() = default;
  // Null when the preview shows nothing.
  virtual Paragraphs* previewModel() = 0;
  virtual std::vector<int> ufPages() = 0;
};

// Registers `source` for `view` (null: none any more).  The source must
// outlive its registration.
void registerPreviewFindings(const ViewModel& view, PreviewFindings* source);
// The source registered for `view`, or null.
PreviewFindings* previewFindings(const ViewModel& view);

}  // namespace vellumix
