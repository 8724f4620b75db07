// Walks over a mini dialog's description (see minidialog.h).
#include "vellumix/windowlogic/minidialog.h"

namespace vellumix {
namespace {

// The pointers refer into `s` itself, so they hold only while the structure lives and its lists
// are unchanged.
void collect(const MiniStructure& s, std::vector<const MiniCheckButton*>& out) {
  for (const auto& n : s) {
    if (const auto* e = std::get_if<MiniCheckButton>(&n.item))
      out.push_back(e);
    else
      collect(std::get<MiniStructure>(n.item), out);
  }
}

// Each level flips the direction: a, then a list of b and a list of c, gives "V[a,H[b,V[c]]]". An
// empty list gives "V[]" or "H[]".
std::string layout(const MiniStructure& s, bool vertical) {
  std::string out = vertical ? "V[" : "H[";
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i) out += ",";
    if (const auto* e = std::get_if<MiniCheckButton>(&s[i].item))
      out += e->modelid;
    else
      out += layout(std::get<MiniStructure>(s[i].item), !vertical);
  }
  return out + "]";
}

}  // namespace

std::vector<const MiniCheckButton*> miniElements(const MiniStructure& s) {
  std::vector<const MiniCheckButton*> out;
  collect(s, out);
  return out;
}

std::string miniLayout(const MiniStructure& s) { return layout(s, true); }

}  // namespace vellumix
