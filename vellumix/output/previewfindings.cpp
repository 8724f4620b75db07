// The registry of the windows' preview findings (see previewfindings.h).
#include "vellumix/output/previewfindings.h"

#include <map>
#include <mutex>

namespace vellumix {

namespace {

// Maps view model addresses to preview sources it does not own, with one mutex guarding
// registration and lookup.
std::mutex mu;
std::map<const ViewModel*, PreviewFindings*>& sources() {
  static std::map<const ViewModel*, PreviewFindings*> m;
  return m;
}

}  // namespace

void registerPreviewFindings(const ViewModel& view, PreviewFindings* source) {
  std::lock_guard lk(mu);
  // Registering a view again replaces its earlier source.
  if (source)
    sources()[&view] = source;
  else
    sources().erase(&view);
}

PreviewFindings* previewFindings(const ViewModel& view) {
  std::lock_guard lk(mu);
  auto it = sources().find(&view);
  // The lock ends here and does not cover the caller's use of the pointer.
  return it == sources().end() ? nullptr : it->second;
}

}  // namespace vellumix
