#include "vellumix/output/refbroadcast.h"

#include "markweft/regex.h"

namespace vellumix {

std::string cleanRef(std::string_view reference) {
  static const markweft::Regex ref(R"(([1-3A-Z]{3})\s?[LRA-G]?(\d+)\.(\d+))");
  auto m = ref.match(reference);
  if (!m) return std::string(reference);
  return m->group(1) + " " + m->group(2) + ":" + m->group(3);
}

void on_broadcast_ref(std::string_view) {
  // The registry value and the window message are Windows facilities.
}

}  // namespace vellumix
