/*
 * Turns checking questions into note texts keyed by verse reference and writes one book's notes as
 * a trigger file. kestro finds and reads the question file, and kestroText parses it, settles each
 * question's anchor and builds the note. Triggers::add then joins notes that share a reference.
 * Once all sources have added their notes, outtriggers filters, sorts and writes them through
 * triggersText.
 */
#include "vellumix/textprep/kestro.h"

#include <algorithm>
#include <charconv>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace fs = std::filesystem;
using markweft::ItemPtr;
using markweft::Ref;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.kestro"); }

// An attribute read as a whole number; 0 when absent or not a number.
int intAttr(const markweft::ParentElement& e, std::string_view name) {
  auto v = e.get(name);
  if (!v) return 0;
  int n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The number must fill the whole value: "12" gives 12, but "12a" stops early and gives 0. For a
  // chapter, 0 makes kestroText skip the question; for an end verse it means no range.
  return ec == std::errc() && p == v->data() + v->size() ? n : 0;
}

// The text of the question in `lang` (path Q/StringAlt), or no value.
std::optional<std::string> questionText(markweft::ParentElement& q, const std::string& lang) {
  // The first StringAlt in the language wins. An element without text gives an empty string rather
  // than no value, and the caller skips both.
  for (const auto& c : q.children()) {
    if (c->tag != "Q") continue;
    for (const auto& alt : c->children())
      if (alt->tag == "StringAlt" && alt->get("xml:lang") == lang) return alt->text.value_or("");
  }
  return std::nullopt;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is not scanned again. `from` must
  // not be empty, since an empty one would match at every step and the loop would not end.
  for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

}  // namespace

// ---- the trigger map ----

void Triggers::add(const ItemPtr& ref, std::string_view text) {
  std::string key = ref->repr();
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].text += text;
    return;
  }
  // The size before the push is the new entry's position, so the index has to be updated first.
  // Entries are only appended, which keeps stored positions valid.
  index_.emplace(std::move(key), entries_.size());
  entries_.push_back({ref, std::string(text)});
}

std::optional<std::string> Triggers::get(const markweft::RefItem& ref) const {
  auto it = index_.find(ref.repr());
  if (it == index_.end()) return std::nullopt;
  return entries_[it->second].text;
}

std::string triggersText(const Triggers& triggers, const std::string& bk) {
  std::vector<const Triggers::Entry*> mine;
  for (const auto& e : triggers.entries())
    if (e.ref->first().book == bk) mine.push_back(&e);
  // The pointers refer into the unchanged map, so sorting them leaves its insertion order alone.
  // Being stable, the sort keeps that order for references that compare equal.
  std::stable_sort(mine.begin(), mine.end(),
                   [](const auto* a, const auto* b) { return markweft::refSortLess(*a->ref, *b->ref); });
  auto env = std::make_shared<markweft::Environment>();
  env->cvsep = ".";
  env->bookspace = "";
  std::string out;
  for (const auto* e : mine) {
    markweft::StrOptions so;
    so.env = env;
    out += "\n\\AddTrigger " + e->ref->str(so) + "\n" + e->text + "\n\\EndTrigger\n";
  }
  return out;
}

void outtriggers(const Triggers& triggers, const std::string& bk, const fs::path& outpath) {
  // The text is complete before the output file is touched.
  std::string text = triggersText(triggers, bk);
  ownErrors([&] { markweft::writeFileBytes(outpath, text); });
}

// ---- checking questions ----

fs::path kestroFile(const fs::path& prjdir, const std::string& bk) {
  return prjdir / "pluginData" / "Kestrova" / "Kestrova" / ("Translated Checking Questions for " + bk + ".xml");
}

Triggers& kestro(Triggers& triggers, const std::string& bk, const fs::path& prjdir, const KestroOptions& opts,
                 Usfm* usfm) {
  fs::path fname = kestroFile(prjdir, bk);
  if (!markweft::isFile(fname)) {
    MW_DEBUG(logger(), "No checking questions file " + fname.string());
    return triggers;
  }
  std::string text = ownErrors([&] { return markweft::readFileBytes(fname.string()); });
  return kestroText(triggers, bk, text, opts, usfm);
}

Triggers& kestroText(Triggers& triggers, const std::string& bk, std::string_view xml, const KestroOptions& opts,
                     Usfm* usfm) {
  markweft::XmlParseOptions xo;
  auto root = ownErrors([&] { return markweft::parseXmlText(xml, xo); });
  if (usfm) usfm->addorncv();
  auto nobook = std::make_shared<markweft::Environment>();
  nobook->nobook = true;
  int n = 0;
  for (const auto& q : root->iter("Question")) {
    if (q->get("overview") == "true" && !opts.overview) continue;
    int c = intAttr(*q, "startChapter"), v = intAttr(*q, "startVerse"), ev = intAttr(*q, "endVerse");
    // An unreadable chapter arrives as 0 and is dropped here, while verse 0 and end verse 0 pass.
    if (c < 1 || c > markweft::maxRefNumber || v < 0 || v > markweft::maxRefNumber || ev < 0 ||
        ev > markweft::maxRefNumber)
      continue;
    auto first = std::make_shared<Ref>(markweft::RefFields{.book = bk, .chapter = c, .verse = v});
    ItemPtr ref = first;
    if (ev != 0 && ev != v) {
      auto last = std::make_shared<Ref>(markweft::RefFields{.book = bk, .chapter = c, .verse = ev});
      markweft::RangeOptions ro;
      ro.test = false;
      ref = markweft::RefRange::make(first, last, ro);
    }
    // With a parsed book the range gives way to where the note can stand. A question on verses 3-5
    // moves to the bridge 3-4 if the book has one, otherwise to verse 3. The reference shown in
    // the note changes with it.
    if (usfm) {
      auto it = usfm->bridges.find(*first);
      ref = it != usfm->bridges.end() ? it->second : ItemPtr(first);
    }
    auto qtext = questionText(*q, opts.lang);
    // Skipping before the count rises keeps the printed numbers consecutive.
    if (!qtext || qtext->empty()) continue;
    ++n;
    markweft::StrOptions so;
    so.env = nobook;
    std::string r = ref->str(so);
    // Swaps the right-to-left mark before a hyphen for a left-to-right mark.
    if (opts.rtl) replaceAll(r, "\u200F-", "\u200E-");
    // For the third question, at 1:5, the four option pairs give "\fr 3. (1:5) ", "\fr 3. ", "\fr
    // 1:5 " or nothing. The book is left out through the `nobook` environment.
    std::string origin;
    if (opts.numberedQs && opts.showRefs)
      origin = "\\fr " + std::to_string(n) + ". (" + r + ") ";
    else if (opts.numberedQs)
      origin = "\\fr " + std::to_string(n) + ". ";
    else if (opts.showRefs)
      origin = "\\fr " + r + " ";
    triggers.add(ref, "\\ef - " + origin + "\\ft " + *qtext + "\\ef*");
  }
  return triggers;
}

}  // namespace vellumix
