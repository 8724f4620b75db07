// The glossary filter (which entries the printed books use) and glossary
// footnotes (each marked glossary word followed by its entry as a note).
#include <algorithm>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/job/jobrules.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace {

markweft::Logger& logger() {
  static markweft::Logger& l = markweft::getLogger("vellumix.job.glossary");
  return l;
}

using markweft::Regex;

// Every glossary word's key at and below `el`, in document order.
void collectWords(const markweft::ElementPtr& el, std::set<std::string>& into) {
  // An empty key is skipped, because it would name no entry and only add a blank to the set.
  if (auto k = glossaryKey(*el, "w"); k && !k->empty()) into.insert(*k);
  for (const auto& c : el->children()) collectWords(c, into);
}

}  // namespace

// The key under which a marked word and its glossary entry meet. A "w" element is asked for its
// lemma, other styles for their key attribute; without the attribute the element's own text
// serves. Elements of another tag or style give no value, which differs from an empty key.
std::optional<std::string> glossaryKey(const markweft::ParentElement& el, std::string_view style) {
  if (el.tag != "char" || el.get("style") != std::optional<std::string>(std::string(style))) return std::nullopt;
  std::optional<std::string> key = el.get(style == "w" ? "lemma" : "key");
  if (!key) {
    key = el.text.value_or("");
    // Blanks go only from the text fallback: the text "Holy Place" gives "holyplace", while an
    // attribute "Holy Place" gives "holy place".
    std::erase_if(*key, [](char c) { return c == ' ' || c == '\t'; });
  }
  return markweft::lower(*key);
}

void filterGlossaryBooks(std::set<std::string>& found, std::set<std::string>& processed,
                         const std::vector<const Usfm*>& books, const Usfm* glo, int depth) {
  // Both sets are results and start empty, so what an earlier run left in them does not count.
  found.clear();
  processed.clear();
  for (const Usfm* doc : books)
    if (doc && doc->getroot()) collectWords(doc->getroot(), found);
  // Each pass follows the links one step further: words inside entries already found are added to
  // the set. With depth 0 the loop is skipped and only the words of the books remain.
  for (int n = depth; n > 0 && glo && glo->getroot(); --n) {
    // Kept apart from `found` until the pass ends. Otherwise an entry later in the glossary could
    // become active in the same pass, and the reach would depend on the order of entries rather
    // than on `depth`.
    std::set<std::string> collected;
    glo->visitall(
        [&](const markweft::ElementPtr& el, bool active) {
          if (auto k = glossaryKey(*el, "k")) {
            // An entry's key switches collecting on or off for what follows it. A processed key
            // stays off, so entries that refer to each other are read once.
            active = found.contains(*k) && !processed.contains(*k);
            if (active) {
              processed.insert(*k);
              MW_LOG(logger(), 6, "Checking active entry " + *k);
            }
          } else if (auto w = glossaryKey(*el, "w"); active && w && !w->empty()) {
            MW_LOG(logger(), 6, "found glossary entry " + *w + " in an active entry");
            collected.insert(*w);
          }
          return active;
        },
        glo->getroot(), false);
    found.insert(collected.begin(), collected.end());
  }
}

void filterGlossary(TexModel& model, ViewModel& printer) {
  printer.get_usfms();
  // Owns the documents while `books` holds bare pointers to them; it must live until the filter
  // has run.
  std::vector<std::shared_ptr<Usfm>> held;
  const auto& periph = nonScriptureBooks();
  for (const auto& bk : printer.getBooks().value_or(std::vector<std::string>{})) {
    if (std::find(periph.begin(), periph.end(), bk) != periph.end()) continue;
    if (auto doc = cachedUsfm(printer.get_usfm(bk, true))) held.push_back(doc);
  }
  std::vector<const Usfm*> books;
  for (const auto& d : held) books.push_back(d.get());
  auto glo = cachedUsfm(printer.get_usfm("GLO", true));
  double depth = model.number("document/glossarydepth", 0);
  std::set<std::string> found;
  // The cast cuts a fraction off, so a depth of 2.7 makes two passes.
  filterGlossaryBooks(found, model.processed_glosses, books, glo.get(), static_cast<int>(depth));
  std::string list;
  for (const auto& k : found) list += (list.empty() ? "" : " ") + k;
  MW_DEBUG(logger(), "Found glossary keys: " + list);
  model.found_glosses = std::move(found);
}

// Makes one change rule for each glossary entry found in the text. From an entry with keyword Ark
// and text "A chest", the rule matches a \w word written as Ark, with or without a part before a
// bar, and puts a footnote with "Ark:" and the text right after it.
ChangeRules glossaryFootnoteRules(const std::string& glotext) {
  static const Regex entry(R"((\S+~\s*)?\\k (.+?)\\k\*(.+?)\r?\n)", Regex::Multiline);
  static const Regex xt(R"(\\xt (.+?)\\xt\*)");
  static const Regex w(R"(\\w (.+?\|)?(.+?)\\w\*)");
  static const Regex tilde(R"(~\s*)");
  ChangeRules rules;
  entry.finditer(glotext, [&](const markweft::Match& m) {
    const std::string keyword = m.group(2);
    // Markers inside the entry are reduced to plain words before they enter the note: \xt keeps
    // its content, and \w keeps what follows the bar, so "arks|Ark" becomes "Ark".
    std::string defn = w.sub(xt.sub(m.group(3), R"(\1)"), R"(\2)");
    std::string prefix = tilde.sub(m.group(1), " ");
    // The keyword is the user's text: literal in the pattern and the template.
    rules.push_back(makeChange(R"((\\w (.+?\|)?)" + Regex::escape(keyword) + R"( ?\\w\*))",
                               R"(\1\\f + )" + templateLiteral(prefix) + R"(\\fq )" + templateLiteral(keyword) +
                                   R"(: \\ft )" + templateLiteral(defn) + R"(\\f* )"));
    return true;
  });
  return rules;
}

void makeGlossaryFootnotes(TexModel& model, ViewModel& printer, const std::string&) {
  std::optional<std::filesystem::path> src =
      printer.project ? printer.getBookSrcPath("GLO", printer.project->prjid) : std::nullopt;
  if (!src) return;
  std::optional<std::string> text = universalopen(*src);
  if (!text) return;
  // The list may not exist yet; the glossary rules go after those already in it.
  if (!model.localChanges) model.localChanges = ChangeRules();
  model.localChanges->append(glossaryFootnoteRules(*text));
}

}  // namespace vellumix
