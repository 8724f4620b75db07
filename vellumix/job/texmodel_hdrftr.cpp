// Running heads and feet of a job from the header choices.
//
// A choice is resolved to its TeX text by what it is, not by the language
// the interface had when it was saved: the stored (English) label, the label
// in the interface language, the label in any installed interface language,
// or the TeX text itself.  Any other text is the user's own and is escaped,
// so it prints as typed and never runs as TeX.
#include <algorithm>

#include "vellumix/job/texescape.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

const std::array<std::pair<std::string_view, std::string_view>, 2> _mirrorRL = {{
    {"\\firstref", "\\lastref"},
    {"\\lastref", "\\firstref"},
}};
const std::array<std::pair<std::string_view, std::string_view>, 3> _swapRL = {{
    {"left", "right"},
    {"center", "center"},
    {"right", "left"},
}};

namespace {

template <std::size_t N>
const std::string_view* lookup(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                               std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return &v;
  return nullptr;
}

bool isReference(const std::string& t) {
  return t.starts_with("\\first") || t.starts_with("\\last") || t.starts_with("\\range");
}

}  // namespace

std::string TexModel::headerChoiceTeX(std::string_view choice) const {
  if (const std::string* tex = _hdrmappings.getptr(choice)) return *tex;
  if (auto tex = headerLabelTeX(choice)) return *tex;
  return texEscape(choice);
}

std::string TexModel::_addLR(const std::string& t, bool primary) {
  static constexpr std::array<std::string_view, 6> marked = {"\\firstref", "\\lastref", "\\rangeref",
                                                             "\\pagenumber", "\\hrsmins", "\\bookalt"};
  if (std::find(marked.begin(), marked.end(), t) != marked.end())
    return primary ? t + "L" : "\\cstyle{hR}{" + t + "R}";
  if (t == "\\empty") return t;
  return (primary ? "\\headfootL{" : "\\headfootR{") + t + "}";
}

std::string TexModel::mirrorHeaders(const std::string& h, bool diglot) {
  if (diglot && (h.ends_with("L") || h.ends_with("R"))) {
    std::string stem = h.substr(0, h.size() - 1);
    if (auto m = lookup(_mirrorRL, stem)) return std::string(*m) + h.back();
    return h;
  }
  if (auto m = lookup(_mirrorRL, h)) return std::string(*m);
  return h;
}

void TexModel::processHdrFtr(ViewModel&) {
  const bool diglot = contains("document/ifdiglot") && text("document/ifdiglot").empty();
  auto primary = [&](std::string_view sidekey) { return text(sidekey) == "Pri"; };

  // footer centre and the diglot centre glue
  std::string t = headerChoiceTeX(text("footer/ftrcenter"));
  std::string lglue, rglue;
  if (diglot) {
    t = _addLR(t, primary("footer/ftrcenterside"));
    double ratio = asBool("document/diglotadjcenter") ? number("poly/fraction", 0.5) : 0.5;
    auto glue = [](double x) { return "\\ifdiglot\\ifseriesdiglot\\else\\hskip 0pt plus " + f2s(x) + "fil\\fi\\fi"; };
    // A fraction of 0 or 1 leaves one column no width: no glue can centre
    // over it, so none is added.
    if (ratio > 0.5 && ratio < 1)
      lglue = glue(ratio / (1 - ratio) - 1);
    else if (ratio > 0 && ratio <= 0.5)
      rglue = glue((1 - ratio) / ratio - 1);
  }
  set("footer/oddcenter", t);
  set("footer/evencenter", t);

  // title-page footer
  std::string title;
  auto on = [&](std::string_view key) { return contains(key) && text(key).empty(); };
  if (on("footer/ifftrtitlepagenum"))
    title = _addLR("\\pagenumber", primary("footer/ftrcenterside"));
  else if (on("footer/ifprintconfigname"))
    title = texEscape(text("config/name"));
  else
    title = t;
  set("footer/titleoddcenter", title);
  set("footer/titleevencenter", title);

  const bool mirror = asBool("header/mirrorlayout");
  for (std::string_view slot : {"left", "center", "right"}) {
    std::string s(slot);
    std::string opposite(*lookup(_swapRL, slot));
    std::string h = headerChoiceTeX(text("header/hdr" + s));
    if (diglot) h = _addLR(h, primary("header/hdr" + s + "side"));
    set("header/odd" + s, h);
    if (mirror)
      set("header/even" + opposite, mirrorHeaders(h, diglot));
    else
      set("header/even" + s, h);
    const bool ref = isReference(h);
    set("header/noVodd" + s, ref ? std::string("\\empty") : h);
    if (mirror)
      set("header/noVeven" + opposite, ref ? std::string("\\empty") : mirrorHeaders(h, diglot));
    else
      set("header/noVeven" + s, ref ? std::string("\\empty") : h);
    if (slot == "center" && diglot && asBool("document/diglotadjcenter")) {
      for (auto key : {"header/oddcenter", "footer/oddcenter", "footer/titleoddcenter", "header/noVoddcenter"})
        set(key, lglue + text(key) + rglue);
      for (auto key : {"header/evencenter", "footer/evencenter", "footer/titleevencenter", "header/noVevencenter"})
        set(key, mirror ? rglue + text(key) + lglue : lglue + text(key) + rglue);
    }
  }
}

}  // namespace vellumix
