// Module expansion.  One scan visits the module's own elements in document
// order; what it inserts (passages, included modules) lies in child lists
// the walk has already taken, so it is never visited, and what it removes is
// remembered so that the walk passes over it and everything inside it.
#include "vellumix/textprep/module.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "markweft/grammar.h"
#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/usxwalk.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_search.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace fs = std::filesystem;
using markweft::ElementPtr;
using markweft::ParentElement;

namespace {

// Returned by reference from getLogger, so callers share the one logger registered under this
// name.
markweft::Logger& logger() { return markweft::getLogger("vellumix.module"); }

const std::vector<std::string>& moduleMarkers() {
  static const std::vector<std::string> m{"ref", "refnp", "rep", "inc", "mod", "vrs"};
  return m;
}

std::shared_ptr<markweft::Grammar> moduleGrammar(const std::shared_ptr<markweft::Grammar>& base) {
  auto g = std::make_shared<markweft::Grammar>(base ? base->copy() : markweft::Grammar());
  // The category makes the reader treat these markers as paragraphs, which is the form run() looks
  // for ("para" with a style). It is set on a copy, so that the book cache's own grammar keeps its
  // view of them.
  for (const auto& m : moduleMarkers()) g->setCategory(m, "otherpara");
  return g;
}

// "Abbreviation" "a", "ShortName" "s", "LongName" "l"; "a" otherwise.
std::string defaultForm(const LumoraSettings* host) {
  // Without a host project there is no setting to read, which falls through to "a" just as an
  // unknown value does.
  auto v = host ? host->get("BookSourceForMarkerR") : std::nullopt;
  if (v == "ShortName") return "s";
  if (v == "LongName") return "l";
  return "a";
}

// Levels for StrOptions: the longer the form, the lower the number. No form at all, as when there
// is no job and the text gives no letter, yields -1.
int formLevel(const std::optional<std::string>& form) {
  if (form == "l") return 0;
  if (form == "s") return 1;
  if (form == "a") return 2;
  return -1;
}

// Where an element stands, for messages: line and character from 1 (the
// column of a marker's name from 0 is that of its backslash from 1).
std::string where(const ParentElement& e) {
  long l = e.pos ? e.pos->l : 0, c = e.pos ? e.pos->c : 0;
  return "line " + std::to_string(l + 1) + " char " + std::to_string(c);
}

bool excludedByJob(const Module::Exclusion& row, const ModuleJob* model) {
  // A row without a setting (figures) is left to \inc alone. For the others a missing job, an
  // unset key and an empty value all exclude the kind, and a value with any text in it keeps it.
  if (!row.setting) return false;
  if (!model) return true;
  auto v = model->setting(*row.setting);
  return !v || v->empty();
}

std::string kindTag(Module::Kind k) {
  switch (k) {
    case Module::Kind::Note: return "note";
    case Module::Kind::Paragraph: return "para";
    case Module::Kind::Figure: return "figure";
  }
  return "";
}

// Removes `e` from its holder, its tail joined to the text before it.
void removeKeepingTail(const ElementPtr& e) {
  // In this tree the text that follows an element is stored on the element as its tail, so taking
  // out a note would take the rest of its sentence along. The tail goes to the previous sibling's
  // tail, or to the holder's own text when the element comes first.
  auto holder = e->getparent();
  if (!holder) return;
  if (e->tail && !e->tail->empty()) {
    // The index has to be read while the element is still in its holder.
    const std::size_t at = holder->index(*e);
    auto& before = at > 0 ? (*holder)[at - 1]->tail : holder->text;
    before = before.value_or("") + *e->tail;
  }
  holder->remove(*e);
}

void insertBefore(const ElementPtr& anchor, const std::vector<ElementPtr>& els) {
  auto holder = anchor->getparent();
  if (!holder) return;
  // The position is read once and then counted up, which keeps the given order: with the anchor at
  // 2, two elements land at 2 and 3 and the anchor moves to 4. Repeated calls with one anchor
  // therefore append in call order.
  long at = static_cast<long>(holder->index(*anchor));
  for (const auto& el : els) {
    holder->insert(at++, el);
    // The elements come from the root of another document, so their parent link is set to the
    // holder they now stand in.
    el->setParent(holder);
  }
}

std::string traceText() {
  std::string out;
  for (const auto& f : markweft::get_trace()) out += "\n" + f;
  return out;
}

}  // namespace

const std::vector<Module::Exclusion>& Module::exclusionmap() {
  // A row counts only while its code is in Module::removes. Figures have no setting, so only "\inc
  // -" brings that row into force, and their empty style list matches every figure.
  static const std::vector<Exclusion> rows{
      {"x", {"x"}, "notes/includexrefs", Kind::Note},
      {"f", {"f"}, "notes/includefootnotes", Kind::Note},
      {"s", {"s", "s1", "s2", "r"}, "document/sectionheads", Kind::Paragraph},
      {"p", {}, std::nullopt, Kind::Figure},
  };
  return rows;
}

Module::Module(fs::path f, UsfmCollection& cache, ModuleJob* m, const ModuleSource& source)
    : fname(std::move(f)), usfms(cache), model(m) {
  usfms.makeBookNames();
  if (model) refmode = defaultForm(model->hostSettings());
  // A parsed document is shared, not copied: parse() then edits the caller's tree. It also skips
  // the change rules and the module grammar below.
  if (source.usfm) {
    doc = source.usfm;
    return;
  }
  std::string text = source.text ? *source.text : ownErrors([&] {
    return markweft::decodeUtf8(markweft::readFileBytes(fname.string()));
  });
  if (source.changes) {
    ChangeErrorFn report = printError;
    if (model) report = [this](const std::string& msg) { model->changeError(msg); };
    // When runChanges gives no value, the text goes on as it was.
    text = runChanges(*source.changes, std::nullopt, text, report).value_or(text);
  }
  UsfmReadOptions ro;
  ro.grammar = moduleGrammar(usfms.grammar());
  ro.informat = "usfm";
  auto parsed = Usfm::readfile(markweft::Source::text(std::move(text)), ro);
  if (!parsed) throw InvalidValueError("Cannot read the module " + fname.string());
  doc = std::make_shared<Usfm>(std::move(*parsed));
}

// One expansion of a module's document.
class Module::Expander {
 public:
  Expander(Module& m, ModulePictures* pics) : m_(m), pics_(pics) {}

  // Text is localised on the way into an element and its tail on the way out; paragraphs that
  // steer the expansion are acted on at the way in. Since the walk is in document order, the state
  // that \inc leaves in Module::removes governs just the passages after it.
  void run() {
    const auto& root = m_.doc->getroot();
    if (!root) return;
    MW_LOG(logger(), markweft::loglevel::TRACE5, markweft::writexml(*root));
    // Start from what the job excludes; \inc paragraphs then change this set during the walk.
    m_.removes.clear();
    for (const auto& row : exclusionmap())
      if (excludedByJob(row, m_.model)) m_.removes.insert(row.code);
    markweft::WalkOptions wo;
    wo.grammar = m_.doc->grammar.get();
    for (auto& v : markweft::iterusx(root, std::move(wo))) {
      const auto& e = v.el;
      // Asked before the entry or exit test, because an element removed on entry (an expanded
      // \ref) or ahead of the walk (its \rep) still comes up in it.
      if (isRemoved(*e)) continue;
      if (!v.isin) {
        localise(e->tail);
        continue;
      }
      // Done before the dispatch, so a \ref, \inc or \mod paragraph is read with its "$(...)"
      // forms already written out.
      localise(e->text);
      const std::string style = e->get("style", "");
      if (e->tag == "ref" || (e->tag == "para" && (style == "ref" || style == "refnp"))) expandRefs(e);
      else if (e->tag == "para" && style == "inc") include(*e);
      else if (e->tag == "para" && style == "mod") insertModule(e);
      else if (e->tag == "figure") anchorFigure(*e);
    }
  }

 private:
  bool isRemoved(const ParentElement& e) const {
    if (removed_.empty()) return false;
    // Climbs from the element itself to the root, since only the top of a removed subtree is
    // recorded.
    for (auto p = e.shared_from_this(); p; p = p->getparent())
      if (removed_.contains(p.get())) return true;
    return false;
  }

  void remove(const ElementPtr& e) {
    if (auto holder = e->getparent()) holder->remove(*e);
    removed_.insert(e.get());
  }

  // ---- localised references ----

  void localise(std::optional<std::string>& text) {
    // The search for "$" spares most text the regex. The bracketed part ends at the first ")", and
    // a "$" that does not fit the pattern stays as it is.
    if (!text || text->find('$') == std::string::npos) return;
    static const markweft::Regex mark(R"(\$([asl]?)\(([^)]*)\))");
    *text = mark.sub(*text, [&](const markweft::Match& m) { return localised(m.group(1), m.group(2)); });
  }

  std::string localised(const std::string& letter, const std::string& text) {
    const std::optional<std::string> form = letter.empty() ? m_.refmode : std::optional<std::string>(letter);
    static const markweft::Regex item(R"(^[a-z]+[.:].+$)", markweft::Regex::DotAll);
    // Lower-case letters followed by "." or ":" mark a named item and not a reference; "JHN 3:16"
    // fails on its capitals. Without a host project only the key after the first separator is
    // left: "ldml.month.1" becomes "month.1".
    if (item.match(text)) {
      const LumoraSettings* host = m_.model ? m_.model->hostSettings() : nullptr;
      if (host) return host->get_ldml(form.value_or(""), text);
      return text.substr(text.find_first_of(".:") + 1);
    }
    markweft::StrOptions so;
    // Reading uses the project's book names, while writing uses the job's environment, or a
    // default one when there is none.
    so.env = m_.model && m_.model->refEnv() ? m_.model->refEnv() : std::make_shared<const markweft::Environment>();
    so.level = formLevel(form);
    return readRefs(text).str(so);
  }

  // The references of a text in the project's book names; an empty list,
  // logged, when it cannot be read.
  markweft::RefList readRefs(const std::string& text) const {
    try {
      return refList(text);
    } catch (const markweft::Error& e) {
      MW_WARNING(logger(), "Cannot read the reference '" + text + "': " + e.what() + traceText());
      return {};
    }
  }

  markweft::RefList refList(const std::string& text) const {
    markweft::ParseOptions po;
    po.env = m_.usfms.booknames();
    return markweft::RefList(markweft::strip(text), po);
  }

  // ---- passages ----

  // The rule of a \rep paragraph ("from => to"), or no value when its text
  // has no "=>".
  std::optional<TextRule> replacement(const ParentElement& rep) const {
    // Both sides are trimmed and the split is at the first "=>", so "a => b => c" replaces "a"
    // with "b => c".
    static const markweft::Regex form(R"(^\s*(.*?)\s*=>\s*(.*?)\s*$)", markweft::Regex::DotAll);
    const std::string text = rep.text.value_or("");
    auto m = form.match(text);
    if (!m) return std::nullopt;
    std::string from = m->group(1);
    const std::string line = "[^\\n\\r]+";
    // Each "..." stands for one or more characters within a line. The search resumes behind the
    // inserted pattern. The rest of the left side is used as a regex, not as literal text.
    for (auto at = from.find("..."); at != std::string::npos; at = from.find("...", at + line.size()))
      from.replace(at, 3, line);
    TextRule rule;
    try {
      // The match must start at a word boundary and end at one, before white space or at the end
      // of the text. "God" thus matches in "God's" but not in "Godly".
      rule.pattern = std::make_shared<const markweft::Regex>("\\b" + from + "(\\b|(?=\\s)|$)");
      // Checking the template against the pattern here lets a bad group number be reported with
      // the place of the \rep.
      rule.pattern->checkTemplate(markweft::Template(m->group(2)));
    } catch (const markweft::RegexError& e) {
      throw SyntaxError(std::string(e.what()) + " at rep at " + where(rep));
    }
    rule.replacement = m->group(2);
    return rule;
  }

  void expandRefs(const ElementPtr& e) {
    std::optional<TextRule> rep;
    // Only a \rep that directly follows belongs to this reference. It is taken out even when it
    // has no "=>" or no passage is found; a \rep elsewhere stays in the document as a plain
    // paragraph.
    if (auto next = e->getnext(); next && next->tag == "para" && next->get("style") == "rep") {
      rep = replacement(*next);
      remove(next);
    }
    markweft::RefList refs;
    try {
      // Unlike a localised reference, which is logged and passed over, an unreadable list here
      // ends the expansion with the marker's place.
      refs = refList(e->text.value_or(""));
    } catch (const markweft::Error& err) {
      throw SyntaxError(std::string(err.what()) + " at " + e->get("style", e->tag) + " at " + where(*e));
    }
    bool inserted = false;
    for (const auto& r : refs) {
      auto passage = getPassage(r, *e);
      if (passage.empty()) continue;
      // Every passage goes in front of the \ref, which keeps them in the order of the list. The
      // rule is then run on the new elements alone, not on the module's own text.
      insertBefore(e, passage);
      if (rep) m_.doc->transform_text({*rep}, passage);
      inserted = true;
    }
    // A \ref that brought in nothing stays in the document.
    if (inserted) remove(e);
  }

  std::vector<ElementPtr> getPassage(const markweft::ItemPtr& ref, const ParentElement& at) const {
    // A reference without a book, such as a bare "3:16", has no source to copy from and counts as
    // an empty passage.
    const auto& book = ref->first().book;
    if (!book) return {};
    const std::string code = markweft::upper(*book);
    std::shared_ptr<Usfm> doc;
    try {
      // Any failure to load the book ends in the same "Missing book" message, which names the
      // module's line.
      doc = m_.usfms.get(code);
    } catch (const Error&) {
    } catch (const markweft::Error&) {
    }
    if (!doc) throw InvalidValueError("Missing book " + code + " at " + where(at));
    markweft::GetRefsOptions opts;
    opts.titles = false;
    opts.chapters = true;
    // Section heads are left out at extraction when their row is in force; the loop below then
    // applies every active row to what was extracted.
    opts.headers = !removesSections();
    auto sub = [&] {
      try {
        return ownErrors([&] { return doc->xml.getrefs(std::vector<markweft::ItemPtr>{ref}, opts); });
      } catch (const Error& err) {
        // (a chapter the book lacks) the module's own place makes it findable
        throw InvalidValueError(std::string(err.what()) + " at " + at.get("style", at.tag) + " at " + where(at));
      }
    }();
    const auto& root = sub.getroot();
    if (!root || !root->hasChildren()) return {};
    // The passage's first paragraph names its first verse; a passage set
    // into a module needs no such name.
    for (const auto& top : root->children())
      if (top->erase("vid")) break;
    for (const auto& e : root->iter())
      if (e != root && e->getparent() && excluded(*e)) removeKeepingTail(e);
    return root->children();
  }

  bool removesSections() const {
    // Looks for the row by its style "s", not by its code.
    for (const auto& row : exclusionmap())
      if (m_.removes.contains(row.code) && std::count(row.styles.begin(), row.styles.end(), "s")) return true;
    return false;
  }

  // Whether a row in force removes the element (elements already cut off
  // with an ancestor have no holder any more and are passed over).
  bool excluded(const ParentElement& e) const {
    for (const auto& row : exclusionmap()) {
      if (!m_.removes.contains(row.code) || e.tag != kindTag(row.kind)) continue;
      // An element without a style is compared as "", so it can match only a row with no style
      // list.
      if (row.styles.empty() || std::count(row.styles.begin(), row.styles.end(), e.get("style", ""))) return true;
    }
    return false;
  }

  // ---- \inc and \mod ----

  void include(const ParentElement& e) {
    // Codes work from left to right on the set in force and the effect lasts until a later \inc.
    // "\inc - f" puts all rows in force and then lifts the footnote row. A code cannot bring back
    // a kind the job excludes, and unknown codes do nothing.
    for (const auto& code : markweft::split(e.text.value_or(""))) {
      if (code == "-") {
        for (const auto& row : exclusionmap()) m_.removes.insert(row.code);
        continue;
      }
      for (const auto& row : exclusionmap())
        if (row.code == code && !excludedByJob(row, m_.model)) m_.removes.erase(code);
    }
  }

  // The path with its links and ".." resolved as far as it exists; one that
  // the system refuses to look at (a name too long) is only normalised, and
  // reading it then fails as a missing file does.
  static fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
  }

  void insertModule(const ElementPtr& e) {
    const std::string name = markweft::strip(e->text.value_or(""));
    const fs::path path = m_.fname.parent_path() / name;
    // The chain is a copy that belongs to this inclusion, so a module may be included twice side
    // by side; only one that is still being expanded is refused. The test comes before the file is
    // read, as a cycle would otherwise recurse without end.
    auto chain = m_.including_;
    chain.push_back(resolved(m_.fname));
    const fs::path target = resolved(path);
    if (std::find(chain.begin(), chain.end(), target) != chain.end()) {
      std::string names;
      for (const auto& p : chain) names += p.filename().string() + " > ";
      throw InvalidValueError("Cycle of module inclusions: " + names + target.filename().string() + " at " +
                              where(*e));
    }
    Module sub(path, m_.usfms, m_.model);
    // Must be set before parse(), which hands the chain on to deeper levels. The included module
    // starts from the job's exclusions, not from the \inc state reached here.
    sub.including_ = std::move(chain);
    sub.parse();
    // A module is one book: the included module's \id line does not come
    // along.
    std::vector<ElementPtr> content;
    for (const auto& top : sub.doc->getroot()->children())
      if (top->tag != "book") content.push_back(top);
    // The content arrives already expanded. The \mod paragraph itself stays, after it.
    insertBefore(e, content);
  }

  // ---- figures ----

  void anchorFigure(ParentElement& e) {
    auto src = e.get("src");
    if (!src) src = e.get("file");
    std::string id;
    if (pics_ && src) {
      // Figures with the same source share one picture; only a source not yet listed under "MOD"
      // gets a new anchor. "MOD 001" gives the id "001".
      auto anchor = pics_->getAnchor(*src, "MOD");
      if (!anchor) {
        anchor = pics_->emptyAnchor("MOD");
        const bool two = m_.model && m_.model->doubleColumn();
        pics_->add_from_fig(e, *anchor, *src, two ? 2 : 1);
      }
      id = anchor->starts_with("MOD ") ? anchor->substr(4) : *anchor;
    } else {
      std::string n = std::to_string(figcount_++);
      // Pads to three digits: 7 gives "007" and 1000 stays "1000". The min keeps the unsigned
      // subtraction from wrapping on longer numbers.
      id = std::string(3 - std::min<std::size_t>(3, n.size()), '0') + n;
    }
    e.tag = "ms";
    // Comes after add_from_fig, which is given the figure with its attributes still in place. The
    // tail is not touched, so the text after the figure survives.
    e.attrib = markweft::Attributes();
    e.set("style", std::string("zfiga"));
    e.set("id", id);
    e.text.reset();
    e.clearChildren();
  }

  Module& m_;
  ModulePictures* pics_;
  // Tops of the removed subtrees, by address; filled by remove() and asked by isRemoved().
  std::unordered_set<const ParentElement*> removed_;
  int figcount_ = 0;
};

void Module::parse(ModulePictures* piclist) { Expander(*this, piclist).run(); }

void Module::outUsfm(const fs::path& path, const markweft::UsfmOutOptions& opts) const {
  doc->asUsfm(markweft::Sink::path(path.string()), opts);
}

std::set<std::string> Module::getBookRefs() const {
  std::set<std::string> out;
  // Call this before parse(), which takes expanded \ref paragraphs out of the document. Books used
  // only by modules still to be included are not found here.
  const auto& root = doc->getroot();
  if (!root) return out;
  markweft::ParseOptions po;
  po.env = usfms.booknames();
  for (const auto& e : root->iter()) {
    const std::string style = e->get("style", "");
    if (!(e->tag == "ref" || (e->tag == "para" && (style == "ref" || style == "refnp")))) continue;
    const std::string text = markweft::strip(e->text.value_or(""));
    try {
      // One unreadable reference makes the whole paragraph count for nothing, as the list is built
      // before its first book is taken.
      for (const auto& r : markweft::RefList(text, po))
        if (r->first().book) out.insert(*r->first().book);
    } catch (const markweft::Error& err) {
      MW_WARNING(logger(), "Cannot read the reference '" + text + "': " + err.what() + traceText());
    }
  }
  return out;
}

}  // namespace vellumix
