// The parsed book's walks over its text: markers, words, the dominant
// script, sanity checks and replacements.
#include <unicode/uchar.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "markweft/ustring.h"
#include "markweft/usxwalk.h"
#include "vellumix/textprep/usxutils.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix {

namespace {

// Shared by iterText and modifyText, so that both visit the same positions for the same options.
// `categories` becomes the walker's blocks and `only` its unblocks flag.
markweft::UsxWalker textWalk(const markweft::ElementPtr& el, const TextWalkOptions& opts) {
  markweft::WalkOptions wo;
  wo.parindex = std::nullopt;  // the element's own text too
  wo.blocks = opts.categories;
  wo.unblocks = opts.only;
  return markweft::iterusx(el, std::move(wo));
}

// Letters, marks and format characters make words.
bool isWordChar(char32_t c) {
  // Marks keep an accented letter in one piece, and format characters such as joiners do not cut a
  // word. Digits and punctuation do: "don't" with an ASCII apostrophe gives "don" and "t".
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_CF_MASK)) != 0;
}

const std::set<std::string, std::less<>>& styledTags() {
  static const std::set<std::string, std::less<>> t{"char", "para", "note", "ms",  "figure",
                                                    "link", "book", "row",  "sidebar", "cell"};
  return t;
}

// The distinct markers of a walk, as views of the tree's own text (and of
// the tag table): a book of some hundred thousand elements has a few dozen
// markers, each copied once by the caller.  Neighbours mostly share theirs.
class MarkerViews {
 public:
  // The views must not outlive the text they point into, so the tree has to stay unchanged until
  // the caller has copied the result.
  void add(std::string_view m) {
    if (!seen_.empty() && seen_[last_] == m) return;
    for (std::size_t i = 0; i < seen_.size(); ++i)
      if (seen_[i] == m) {
        last_ = i;
        return;
      }
    last_ = seen_.size();
    seen_.push_back(m);
  }
  const std::vector<std::string_view>& all() const { return seen_; }

 private:
  std::vector<std::string_view> seen_;
  // Index of the marker last added or matched; it means something only once `seen_` has an entry.
  std::size_t last_ = 0;
};

void addMarkers(const markweft::ParentElement& e, MarkerViews& into) {
  if (styledTags().contains(e.tag)) {
    const std::optional<std::string>* style = e.attrib.getptr("style");
    // A styled element without a style adds the empty marker, so the census can contain an empty
    // string.
    into.add(style && *style ? std::string_view(**style) : std::string_view());
  } else {
    auto m = Usfm::tagmapping().find(e.tag);
    if (m != Usfm::tagmapping().end()) into.add(m->second);
  }
  for (const auto& c : e.children()) addMarkers(*c, into);
}

}  // namespace

// ---- the shared walks ----

void iterText(const markweft::ElementPtr& el,
              const std::function<void(const std::string& text, const markweft::ElementPtr& carrier, bool isTail)>& fn,
              const TextWalkOptions& opts) {
  for (auto& v : textWalk(el, opts)) {
    // A tail is handed over with the element it follows as its carrier, not with the element that
    // encloses it; `isTail` tells the two cases apart.
    const auto& t = v.isin ? v.el->text : v.el->tail;
    if (t && !t->empty()) fn(*t, v.el, !v.isin);
  }
}

void modifyText(const markweft::ElementPtr& el,
                const std::function<std::string(const std::string& text, const markweft::ParentElement& carrier)>& fn,
                const TextWalkOptions& opts) {
  for (auto& v : textWalk(el, opts)) {
    auto& t = v.isin ? v.el->text : v.el->tail;
    // Absent and empty texts are passed over, so `fn` can change or empty a text but cannot put
    // one where there was none.
    if (t && !t->empty()) t = fn(*t, *v.el);
  }
}

// Flattens sidebars in document order: a sidebar is replaced by the paragraphs found inside it, at
// any depth. Elements with other tags are left out together with their children.
std::vector<markweft::ElementPtr> iterParas(const std::vector<markweft::ElementPtr>& els) {
  std::vector<markweft::ElementPtr> out;
  for (const auto& e : els) {
    if (e->tag == "para" || e->tag == "book" || e->tag == "chapter") {
      out.push_back(e);
    } else if (e->tag == "sidebar") {
      auto inner = iterParas(e->children());
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

// ---- censuses ----

std::set<std::string> Usfm::getmarkers(const markweft::ElementPtr& el, std::set<std::string> into) const {
  // A null `el` asks for the whole book. With no root either, `into` comes back as it was given.
  const auto& e = el ? el : getroot();
  MarkerViews found;
  if (e) addMarkers(*e, found);
  for (std::string_view m : found.all()) into.emplace(m);
  return into;
}

// Adds to the counts passed in, so one tally can run over several books. Lowering comes before the
// look-up in `allowed`, which must therefore hold lowered words when `lower` is set.
std::map<std::string, long> Usfm::getwords(std::map<std::string, long> counts, const std::set<std::string>* allowed,
                                           bool lower) const {
  auto count = [&](std::string word) {
    if (lower) word = markweft::lower(word);
    if (!allowed || allowed->contains(word)) ++counts[word];
  };
  iterText(
      getroot(),
      [&](const std::string& text, const markweft::ElementPtr&, bool) {
        // Offsets are bytes and nextCodePoint moves `i` past the character, so `at` keeps where it
        // began. For "ab, cd" the comma at 2 closes substr(0, 2), "ab", and `start` becomes 4 at
        // the c. State is kept per text, so a word split over two elements counts as two pieces.
        std::size_t i = 0, start = 0;
        bool inword = false;
        while (i < text.size()) {
          std::size_t at = i;
          bool w = isWordChar(markweft::nextCodePoint(text, i));
          if (w && !inword) start = at;
          if (!w && inword) count(text.substr(start, at - start));
          inword = w;
        }
        // A word that reaches the end of the text, like "cd" above, meets no closing character and
        // is counted here.
        if (inword) count(text.substr(start));
      },
      {nonvernacular(), false});
  return counts;
}

// ---- the dominant script ----

std::optional<std::string> Usfm::findScript() const {
  // Counts characters per script from the first chapter on. A book without a root or a chapter
  // gives no answer.
  const auto& root = getroot();
  if (!root) return std::nullopt;
  const auto& kids = root->children();
  auto ch = std::find_if(kids.begin(), kids.end(), [](const auto& e) { return e->tag == "chapter"; });
  if (ch == kids.end()) return std::nullopt;
  markweft::WalkOptions wo;
  wo.parindex = static_cast<long>(ch - kids.begin());
  wo.grammar = grammar.get();

  std::vector<std::pair<std::string, long>> counts;  // in the order first met
  // Text belongs to its own element, a tail to the parent. Only that direct holder is looked at: a
  // paragraph that is not a verse paragraph is skipped, while a holder with another tag counts.
  auto holderSkipped = [&](const markweft::ParentElement* holder) {
    return holder && holder->tag == "para" && markweft::styleCategory(*holder, *grammar) != "versepara";
  };
  for (auto& v : markweft::iterusx(root, std::move(wo))) {
    const auto& t = v.isin ? v.el->text : v.el->tail;
    if (!t || t->empty()) continue;
    // Kept in a local so that the raw pointer handed to holderSkipped stays valid during the call.
    auto parent = v.isin ? nullptr : v.el->getparent();
    if (holderSkipped(v.isin ? v.el.get() : parent.get())) continue;
    std::size_t i = 0;
    while (i < t->size()) {
      std::string sc = unicode::get_ucd(markweft::nextCodePoint(*t, i), "sc");
      // Zyyy (common) and Zinh (inherited) cover punctuation, digits and marks shared between
      // scripts, which say nothing about the book's own.
      if (sc.empty() || sc == "Zyyy" || sc == "Zinh") continue;
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == sc; });
      if (it == counts.end()) it = counts.insert(counts.end(), {sc, 0});
      // The 101st character of one script settles the matter and spares the rest of the book;
      // shorter texts fall through to the largest count.
      if (++it->second > 100) return sc;
    }
  }
  if (counts.empty()) return std::nullopt;
  // max_element keeps the first of equal counts.
  return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
      ->first;
}

// ---- sanity checks ----

std::vector<BookProblem> Usfm::runchecks() const {
  std::vector<BookProblem> problems;
  if (!getroot()) return problems;
  // Whether the text before an element or its tail makes the book more than
  // headings and titles.
  auto hasContent = [&](const markweft::ParentElement& e, bool isin, bool content) {
    // `content` is carried from step to step and never goes back to false. A tail that is not
    // blank counts wherever it stands; text counts outside `book` and `para`, and inside a `para`
    // only for verse and introduction paragraphs.
    if (!isin) return content || !markweft::isempty(e.tail);
    if (content || markweft::isempty(e.text) || e.tag == "book") return content;
    if (e.tag != "para") return true;
    auto cat = markweft::styleCategory(e, *grammar);
    return cat == "versepara" || cat == "introduction";
  };
  auto lacksCaller = [](const markweft::ParentElement& e) {
    // A missing caller and an empty one are treated alike.
    return e.tag == "note" && e.get("caller").value_or("").empty();
  };
  // The references of the walk are worked out only for a book with a note
  // to report: a plain walk tells whether it has one.
  bool content = false;
  bool report = false;
  for (auto& v : xml.iterusx()) {
    if (v.isin && lacksCaller(*v.el)) {
      report = true;
      break;
    }
    content = hasContent(*v.el, v.isin, content);
  }
  if (!report) {
    // The problem concerns the whole book, so it carries no reference.
    if (!content) problems.push_back({nullptr, "Empty file"});
    return problems;
  }
  // The first walk stopped at the note, leaving `content` half worked out, so the second starts
  // afresh.
  content = false;
  for (auto& v : xml.iterusxref()) {
    if (v.isin && lacksCaller(*v.el)) problems.push_back({v.ref, "Missing note caller"});
    content = hasContent(*v.el, v.isin, content);
  }
  if (!content) problems.push_back({nullptr, "Empty file"});
  return problems;
}

// ---- replacements ----

void Usfm::transform_text(const std::vector<TextRule>& rules, const std::vector<markweft::ElementPtr>& parts) {
  // Rules run in the order given, each on the result of the one before, so reordering them can
  // change the text. For a tail, `test` sees the element before the text.
  auto apply = [&](const std::string& text, const markweft::ParentElement& carrier) {
    std::string t = text;
    for (const auto& r : rules)
      if (!r.test || r.test(carrier)) t = r.pattern->sub(t, r.replacement);
    return t;
  };
  if (parts.empty()) {
    if (getroot()) modifyText(getroot(), apply);
    return;
  }
  // Parts whose walks overlap have the rules applied twice to the shared text.
  for (const auto& p : parts) modifyText(p, apply);
}

}  // namespace vellumix
