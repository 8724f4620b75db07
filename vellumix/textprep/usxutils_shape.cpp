// The parsed book's shaping passes for print: Strong's number milestones,
// introductions, empty verses and chapters, verse numbers at verse ends, and
// glossary filtering.
//
// Every pass edits the tree in place.  New elements are made through the
// factory of the element that will hold them, so a tree of a derived element
// type stays of that type.
#include <map>
#include <set>
#include <string>

#include "markweft/logging.h"
#include "markweft/usxmilestones.h"
#include "markweft/usxwalk.h"
#include "markweft/ustring.h"
#include "markweft/regex.h"
#include "vellumix/textprep/strongs.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace {

using markweft::ElementPtr;
using markweft::ParentElement;

markweft::Logger& logger() { return markweft::getLogger("vellumix.usxutils"); }

bool isVerse(const ParentElement& e) { return e.tag == "verse" && !e.has("eid"); }

// An element carries text when its text or its tail is there at all, even
// as white space only.
bool carriesText(const ParentElement& e) { return e.text.has_value() || e.tail.has_value(); }

void removeFromHolder(const ElementPtr& e) {
  if (auto holder = e->getparent()) holder->remove(*e);
}

ElementPtr ellipsisPara(const ElementPtr& holder) {
  auto p = holder->makeelement("para", {{"style", std::string("p")}});
  p->text = "...";
  return p;
}

// The index of the first chapter among the root's children, or no value.
std::optional<std::size_t> firstChapter(const ParentElement& root) {
  for (std::size_t i = 0; i < root.size(); ++i)
    if (root[i]->tag == "chapter") return i;
  return std::nullopt;
}

// The paragraphs of `els`, looking into sidebars.
void collectParas(const std::vector<ElementPtr>& els, std::vector<ElementPtr>& out) {
  for (const auto& e : els) {
    if (e->tag == "para") out.push_back(e);
    else if (e->tag == "sidebar") collectParas(e->children(), out);
  }
}

// Cuts one paragraph's runs of verses without text (see stripEmptyChVs).
void stripEmptyVerses(const ElementPtr& para, const std::string& mark) {
  const std::vector<ElementPtr> kids = para->children();
  std::optional<std::size_t> run;  // where the open run's first verse stands
  for (std::size_t i = 0; i < kids.size(); ++i) {
    const auto& c = kids[i];
    const bool text = carriesText(*c);
    if (!text) {
      if (isVerse(*c) && !run) run = i;
      continue;
    }
    if (!run) continue;
    // The text belongs to a verse that carries it, else to the element
    // before the one that does.
    const std::size_t owner = isVerse(*c) ? i : i - 1;
    if (owner != *run) {
      kids[*run]->tail = mark;
      for (std::size_t j = *run + 1; j < owner; ++j) para->remove(*kids[j]);
    }
    run.reset();
  }
  if (!run) return;
  if (*run == 0) {
    removeFromHolder(para);
    return;
  }
  kids[*run]->tail = mark;
  for (std::size_t j = *run + 1; j < kids.size(); ++j) para->remove(*kids[j]);
}

// Removes runs of chapters with nothing between them after the first
// chapter (see stripEmptyChVs).
void stripEmptyChapters(const ElementPtr& root, std::size_t first, bool ellipsis) {
  const std::vector<ElementPtr> kids = root->children();
  std::vector<ElementPtr> run;
  for (std::size_t i = first + 1; i < kids.size(); ++i) {
    const auto& e = kids[i];
    if (e->tag == "chapter") {
      run.push_back(e);
      continue;
    }
    if (run.size() > 1) {
      for (std::size_t j = 0; j + 1 < run.size(); ++j) root->remove(*run[j]);
      if (ellipsis) run.back()->addprevious(ellipsisPara(root));
    }
    run.clear();
  }
  if (run.empty()) return;
  for (const auto& c : run) root->remove(*c);
  if (ellipsis && run.size() >= 3) root->append(ellipsisPara(root));
}

// The trailing white space of `s`, cut off it.
std::string cutTrailingSpace(std::string& s) {
  std::string kept = markweft::rstrip(s);
  std::string space = s.substr(kept.size());
  s = std::move(kept);
  return space;
}

// The verse number and subverse letter of an end milestone's reference
// ("GEN 1:4-6" gives "4", "GEN 1:5a" gives "5a").
std::string endVerseNumber(const std::string& eid) {
  std::string v = eid.substr(eid.rfind(':') == std::string::npos ? 0 : eid.rfind(':') + 1);
  auto cut = v.find_first_of("-,");
  if (cut != std::string::npos) v.resize(cut);
  return markweft::strip(v);
}

}  // namespace

void Usfm::stripIntro(const StripIntroOptions& opts) {
  const auto& root = getroot();
  if (!root || (!opts.intro && !opts.outline)) return;
  auto isIntro = [&](const ParentElement& e) {
    return markweft::styleCategory(e, *grammar) == "introduction";
  };
  auto isOutline = [](const ParentElement& e) { return e.get("style", "").starts_with("io"); };
  auto removes = [&](const ParentElement& e) {
    if (opts.intro && opts.outline) return isIntro(e);
    if (opts.outline) return isOutline(e);
    return isIntro(e) && !isOutline(e);
  };
  int count = 0;
  for (const auto& e : iterParas(root->children())) {
    if (e->tag == "chapter") break;
    if (e->tag != "para") continue;
    if (markweft::styleCategory(*e, *grammar) == "versepara") break;
    if (removes(*e)) {
      removeFromHolder(e);
      ++count;
    }
  }
  MW_DEBUG(logger(), "stripIntro removed " + std::to_string(count) + " paragraphs");
}

void Usfm::stripEmptyChVs(bool ellipsis) {
  const auto& root = getroot();
  if (!root) return;
  auto first = firstChapter(*root);
  if (!first || *first + 1 >= root->size()) return;
  // (a blank after the ellipsis: the verse number that follows stands
  // apart from it, as after any verse's text)
  const std::string mark = ellipsis ? "... " : "";
  std::vector<ElementPtr> paras;
  collectParas(root->slice(static_cast<long>(*first) + 1), paras);
  for (const auto& p : paras) stripEmptyVerses(p, mark);
  stripEmptyChapters(root, *first, ellipsis);
}

void Usfm::versesToEnd() {
  const auto& root = getroot();
  if (!root) return;
  markweft::addesids(root);
  for (const auto& ms : root->iter("verse")) {
    auto eid = ms->get("eid");
    if (!eid) continue;
    auto holder = ms->getparent();
    if (!holder) continue;
    auto vp = holder->makeelement("char", {{"style", std::string("vp")}});
    vp->text = endVerseNumber(*eid);
    const std::size_t at = holder->index(*ms);
    if (at == 0) {
      if (holder->text) vp->tail = cutTrailingSpace(*holder->text);
    } else if (auto& prev = (*holder)[at - 1]; prev->tail) {
      vp->tail = cutTrailingSpace(*prev->tail);
    }
    ms->addnext(vp);
  }
}

void Usfm::removeGlosses(const std::set<std::string>& keep) {
  const auto& root = getroot();
  if (!root) return;
  bool drop = false;
  for (const auto& e : std::vector<ElementPtr>(root->children())) {
    if (e->tag == "chapter") {
      drop = false;
    } else if (e->tag == "para") {
      for (const auto& c : e->children()) {
        if (c->tag != "char" || c->get("style") != "k") continue;
        std::string key = c->get("key").value_or("");
        if (!c->has("key")) {
          key = c->text.value_or("");
          std::erase(key, ' ');
        }
        drop = !keep.contains(markweft::lower(key));
      }
      if (drop) root->remove(*e);
    }
  }
}

}  // namespace vellumix

// ---- Strong's number milestones ----

namespace vellumix {

void Usfm::addStrongs(StrongsXrefs& index, bool showall, const std::string& script) {
  addorncv();
  const auto root = getroot();
  if (!root) return;
  markweft::WalkOptions wo;
  wo.blocks = {"cell", "char", "versepara"};
  wo.unblocks = true;
  std::optional<std::string> curref;  // the verse in hand, by its debugging form
  std::vector<std::optional<std::string>> nums;
  std::map<std::string, std::set<std::string>> marked;
  std::map<std::string, std::shared_ptr<markweft::Regex>> compiled;
  for (auto [el, isin] : markweft::iterusx(root, wo)) {
    if (el->tag == "ms" && el->get("style") == "xts") continue;
    std::optional<std::string>& slot = isin ? el->text : el->tail;
    if (markweft::isempty(slot)) continue;
    auto rp = std::dynamic_pointer_cast<markweft::RefPos>(el->pos);
    markweft::ItemPtr ref = rp ? rp->ref : nullptr;
    std::string refkey = ref ? ref->repr() : "";
    if (refkey != curref) {
      curref = refkey;
      nums = ref ? index.getstrongs(ref) : std::vector<std::optional<std::string>>{};
      marked.clear();
    }
    for (auto nit = nums.begin(); nit != nums.end();) {
      if (!*nit) {
        nit = nums.erase(nit);
        continue;
      }
      const std::string& num = **nit;
      auto cached = index.regexes.find(num);
      std::string pattern = cached != index.regexes.end() ? cached->second : index.addregexes(num, script);
      if (pattern.empty()) {
        nit = nums.erase(nit);
        continue;
      }
      auto& rx = compiled[pattern];
      if (!rx) {
        try {
          rx = std::make_shared<markweft::Regex>(pattern, markweft::Regex::IgnoreCase | markweft::Regex::FullCase);
        } catch (const markweft::Error& e) {
          std::string msg = "Faulty regex in " + pattern + ": " + e.what();
          MW_ERROR(logger(), "Processing Strongs: " + msg);
          index.problems.push_back(msg);
          compiled.erase(pattern);
          nit = nums.erase(nit);
          continue;
        }
      }
      const std::string text = *slot;
      std::vector<std::pair<std::size_t, std::size_t>> spans;
      rx->finditer(text, [&](const markweft::Match& m) {
        if (m.bend() > m.bstart()) spans.emplace_back(m.bstart(), m.bend());
        return true;
      });
      MW_LOG(logger(), markweft::loglevel::TRACE6,
             (ref ? ref->str() : std::string("?")) + (spans.empty() ? "" : "*") + " " + pattern + " " + num);
      if (spans.empty()) {
        ++nit;
        continue;
      }
      slot = text.substr(0, spans[0].first) + "\u200B";
      ElementPtr holder = isin ? el : el->getparent();
      long at = isin ? 0 : (holder ? static_cast<long>(holder->index(*el)) + 1 : 0);
      ElementPtr lastms;
      std::string bare = num.size() > 1 && (num[0] == 'G' || num[0] == 'H') ? num.substr(1) : num;
      for (std::size_t i = 0; i < spans.size(); ++i) {
        std::string word = text.substr(spans[i].first, spans[i].second - spans[i].first);
        std::size_t next = i + 1 < spans.size() ? spans[i + 1].first : text.size();
        std::string following = text.substr(spans[i].second, next - spans[i].second);
        if (holder && (showall || !marked[num].contains(word))) {
          auto ms = holder->makeelement("ms", {{"style", std::string("xts")}, {"strongs", bare}, {"align", std::string("r")}});
          ms->tail = "\u2064\u200A" + word + following;
          holder->insert(at++, ms);
          marked[num].insert(word);
          lastms = ms;
        } else if (lastms) {
          *lastms->tail += word + following;
        } else {
          *slot += word + following;
        }
      }
      ++nit;
    }
  }
}

}  // namespace vellumix
