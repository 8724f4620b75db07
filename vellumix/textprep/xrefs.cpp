/*
 * Reads cross-reference lists in several file formats and turns them into notes attached to the
 * verses of a book. Each format is parsed into a common JSON shape that goes through a file cache,
 * then loaded into tables by book and reference. Processing a book joins the lists of bridged
 * verses, drops references to books outside the filter, and only then remaps what is left to the
 * project's versification and formats it as a note. Keys and references thus keep the list's own
 * numbering until the last step. The front object at the end picks the source from a name or file
 * extension and passes the work on.
 */
#include "vellumix/textprep/xrefs.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/versification.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_cache.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/textprep/kestro.h"
#include "vellumix/textprep/strongs.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace fs = std::filesystem;
using json = nlohmann::json;
using markweft::ItemPtr;
using markweft::Ref;
using markweft::RefItem;
using markweft::RefList;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.xrefs"); }

// The references of `text`, or none where it cannot be read.
RefList lenient(std::string_view text) {
  try {
    return RefList(text);
  } catch (const markweft::Error&) {
    return {};
  }
}

std::string itemText(const ItemPtr& r) { return r->str(); }

// Yields nothing for a value that is not a string or does not parse, so one bad item in the data
// is dropped without losing the rest of the list.
std::optional<ItemPtr> itemFrom(const json& j) {
  if (!j.is_string()) return std::nullopt;
  try {
    return Ref::make(j.get<std::string>());
  } catch (const markweft::Error&) {
    return std::nullopt;
  }
}

// Writes references as text, which listFrom parses back; the two must stay a matching pair.
json listJson(const RefList& l) {
  json a = json::array();
  for (const auto& r : l) a.push_back(itemText(r));
  return a;
}

RefList listFrom(const json& j) {
  RefList l;
  if (!j.is_array()) return l;
  for (const auto& x : j)
    if (auto r = itemFrom(x)) l.append(*r);
  return l;
}

// The first verse of a reference or range, as its own reference.
markweft::RefPtr keyOf(const RefItem& r) { return r.first().clone(); }

// An entry becomes an object with "n" for the Strong's number, "s" for the style and either "g"
// for a group's members or "r" for references. Absent values are written as null, which entryFrom
// reads back as absent.
json entryJson(const XrefEntry& e) {
  json j = json::object();
  j["n"] = e.strongs ? json(*e.strongs) : json(nullptr);
  j["s"] = e.style ? json(*e.style) : json(nullptr);
  if (e.isgroup) {
    json g = json::array();
    for (const auto& m : e.group) g.push_back(entryJson(m));
    j["g"] = g;
  } else {
    j["r"] = listJson(e.refs);
  }
  return j;
}

XrefEntry entryFrom(const json& j, int depth = 0) {
  XrefEntry e;
  if (!j.is_object()) return e;
  if (auto n = j.find("n"); n != j.end() && n->is_string()) e.strongs = n->get<std::string>();
  if (auto s = j.find("s"); s != j.end() && s->is_string()) e.style = s->get<std::string>();
  // The limit of 64 matches the one in readChildren, so the nesting it produces is read back
  // whole. A deeper group would come back as an empty entry.
  if (auto g = j.find("g"); g != j.end() && g->is_array() && depth < 64) {
    e.isgroup = true;
    for (const auto& m : *g) e.group.push_back(entryFrom(m, depth + 1));
  } else if (auto r = j.find("r"); r != j.end()) {
    e.refs = listFrom(*r);
  }
  return e;
}

// The (letter, value) sort key of a Strong's number.
std::pair<std::string, long long> numKey(const std::string& n) {
  // Splits at the first digit, so that numbers compare by value: "G9" gives (G, 9) and sorts
  // before "G10" with (G, 10), which plain text order would reverse. Taking at most 15 characters
  // keeps the value within a long long; a rest that does not parse counts as 0.
  std::size_t i = 0;
  while (i < n.size() && !markweft::isAsciiDigit(static_cast<unsigned char>(n[i]))) ++i;
  auto v = markweft::parseAsciiInt(std::string_view(n).substr(i, 15));
  return {n.substr(0, i), v.value_or(0)};
}

std::string bareNumber(const std::string& n) {
  // "G25" gives "25"; a number without a leading G or H is left as it is.
  return !n.empty() && (n[0] == 'G' || n[0] == 'H') ? n.substr(1) : n;
}

// A list written through the separators of `opts.env`: its verse
// separator within a chapter, its chapter separator within a book, its book
// separator between books; each item shortened against the one before.
std::string formatList(const RefList& l, const markweft::StrOptions& opts) {
  std::string out;
  for (std::size_t i = 0; i < l.size(); ++i) {
    markweft::StrOptions io = opts;
    // The caller's context and start apply to the first item only; later items take the one before
    // as their context.
    if (i > 0) {
      io.context = l[i - 1].get();
      io.start = markweft::RefPart::None;
      // Compares the end of the previous item with the start of this one. After a range 1:30-2:2,
      // an item 2:5 is in the same chapter and gets the verse separator.
      const Ref& cl = l[i - 1]->last();
      const Ref& f = l[i]->first();
      out += cl.book != f.book ? opts.env->booksep : cl.chapter != f.chapter ? opts.env->chapsep : opts.env->versesep;
    }
    out += l[i]->str(io);
  }
  return out;
}

// The verse bridges of a book, each once, in reference order.
std::vector<ItemPtr> bridgeRanges(const Usfm& usfm) {
  // Several entries may hold the same range, so they are made distinct by their text form. The map
  // leaves them in text order, where 10 comes before 2, hence the sort below.
  std::map<std::string, ItemPtr> seen;
  for (const auto& entry : usfm.bridges) seen.emplace(entry.second->repr(), entry.second);
  std::vector<ItemPtr> out;
  for (const auto& kv : seen) out.push_back(kv.second);
  std::stable_sort(out.begin(), out.end(), [](const ItemPtr& a, const ItemPtr& b) { return markweft::refSortLess(*a, *b); });
  return out;
}

std::string linesText(std::istream& in) { return std::string(std::istreambuf_iterator<char>(in), {}); }

// Reads one `ref` or `refgroup` child into entries.
void readChildren(const markweft::ParentElement& parent, XrefEntries& out, int depth) {
  for (const auto& c : parent.children()) {
    // A `ref` without text is skipped, but one whose text cannot be read still becomes an entry,
    // with no references.
    if (c->tag == "ref" && c->text && !c->text->empty()) {
      XrefEntry e;
      e.strongs = c->get("strongs");
      e.style = c->get("style");
      e.refs = lenient(*c->text);
      out.push_back(std::move(e));
    } else if (c->tag == "refgroup" && depth < 64) {
      XrefEntry e;
      e.strongs = c->get("strongs");
      e.isgroup = true;
      readChildren(*c, e.group, depth + 1);
      out.push_back(std::move(e));
    }
  }
}

}  // namespace

// ---- entries ----

void mergeEntries(XrefEntries& list, const XrefEntries& add) {
  // An empty list takes `add` as it stands, without merging entries inside it that share a number.
  if (list.empty()) {
    list = add;
    return;
  }
  for (const auto& e : add) {
    // Two entries without a number compare equal here, so unnumbered groups merge with each other;
    // fold relies on this.
    auto it = std::find_if(list.begin(), list.end(), [&](const XrefEntry& x) { return x.strongs == e.strongs; });
    // A plain entry and a group cannot be joined, so a difference in kind leaves both in the list.
    if (it == list.end() || it->isgroup != e.isgroup) {
      list.push_back(e);
    } else if (!e.isgroup) {
      it->refs.extend(e.refs);
    } else {
      // Members are matched by number and kind in turn. Groups nested inside members are not
      // matched any deeper: their contents are appended.
      for (const auto& m : e.group) {
        auto mt = std::find_if(it->group.begin(), it->group.end(),
                               [&](const XrefEntry& x) { return x.strongs == m.strongs && x.isgroup == m.isgroup; });
        if (mt == it->group.end())
          it->group.push_back(m);
        else if (m.isgroup)
          mt->group.insert(mt->group.end(), m.group.begin(), m.group.end());
        else
          mt->refs.extend(m.refs);
      }
    }
  }
}

void sortEntries(XrefEntries& list) {
  std::stable_sort(list.begin(), list.end(), [](const XrefEntry& a, const XrefEntry& b) {
    // Entries without a number come first, and the stable sort keeps them in their given order.
    // Members of groups are not touched; refsText sorts them when it reaches them.
    if (!a.strongs || !b.strongs) return !a.strongs && b.strongs;
    return numKey(*a.strongs) < numKey(*b.strongs);
  });
}

// ---- remapping ----

XrefRemapper::XrefRemapper(const std::optional<fs::path>& vrsfile) {
  if (!vrsfile) return;
  try {
    prj_ = markweft::cached_versification(vrsfile->string());
    if (prj_) eng_ = markweft::cached_versification("eng");
  } catch (const markweft::Error& e) {
    MW_WARNING(logger(), "Cannot read versification " + vrsfile->string() + ": " + e.what());
    prj_ = nullptr;
  }
  // Remapping needs both tables, so a null `prj_` alone stands for "leave references as they are",
  // whichever of the two could not be had.
  if (!eng_) prj_ = nullptr;
}

ItemPtr XrefRemapper::operator()(const ItemPtr& r) const {
  if (!prj_) return r;
  // The order matters: the reference goes through the `eng` table first, and its result through
  // the project's with the flag reversed.
  auto mapped = eng_->remap(*r, nullptr, true);
  return prj_->remap(*mapped, nullptr, false);
}

RefList XrefRemapper::operator()(const RefList& l) const {
  // Without remapping the result shares its items with `l`, so a caller that wants to change them
  // must clone them first.
  if (!prj_) return l;
  RefList out;
  for (const auto& r : l) out.append((*this)(r));
  return out;
}

// ---- sources ----

BaseXrefs::BaseXrefs(XrefSourceOptions o) : opts(std::move(o)) {
  // Works on a copy of the environment with its own separators. The zero-width space U+200B after
  // a separator allows a line break there, while the no-break space U+00A0 keeps a book name with
  // its chapter. Right-to-left text uses the Arabic semicolon U+061B.
  markweft::EnvPtr base = opts.env ? opts.env : std::make_shared<markweft::Environment>();
  markweft::EnvSettings s;
  s.set("booksep", markweft::Value(std::string(opts.rtl ? "\u061B " : "; ")));
  s.set("chapsep", markweft::Value(std::string(opts.rtl ? "\u061B\u200B" : ";\u200B")));
  s.set("versesep", markweft::Value(std::string(",\u200B")));
  s.set("bookspace", markweft::Value(std::string("\u00A0")));
  env = base->copy(s);
  templ = "\\x - \\cat strongs\\cat*\\xo {colnobook}\u00A0\\xt {refs}\\x*";
}

// The template must hold both slots, label first; if one is missing, find returns npos and replace
// throws. 11 and 6 are the lengths of the slot names. The second search starts behind the inserted
// label, so text in the label is not taken for a slot.
std::string BaseXrefs::note(const std::string& label, const std::string& refs) const {
  std::string out = templ;
  auto p = out.find("{colnobook}");
  out.replace(p, 11, label);
  p = out.find("{refs}", p + label.size());
  out.replace(p, 6, refs);
  return out;
}

std::string BaseXrefs::longLabel(const RefItem& r, const RefItem* context) const {
  markweft::EnvSettings s;
  s.set("nobook", markweft::Value(true));
  markweft::StrOptions so;
  so.env = env->copy(s);
  so.context = context;
  return r.str(so);
}

bool BaseXrefs::bookAllowed(const RefItem& r) const {
  // Without a filter every reference passes. With one, a reference that names no book is refused,
  // and a range is judged by the book it starts in.
  return !opts.filters || (r.first().book && opts.filters->contains(*r.first().book));
}

// ---- file lists ----

json XrefFileXrefs::readXrf(std::istream& in) {
  json out = json::object();
  std::istringstream lines(linesText(in));
  for (std::string line; std::getline(lines, line);) {
    // Lines with an equals sign carry no references for this reader.
    if (line.find('=') != std::string::npos) continue;
    std::erase(line, '{');
    std::erase(line, '}');
    RefList all;
    // Tokens are parsed one at a time, so an unreadable one costs only itself. Dots become spaces
    // after the split, since "GEN.1:1" must get through it in one piece to be read as "GEN 1:1".
    // The first readable reference of the line is the key.
    for (auto tok : markweft::split(line)) {
      std::replace(tok.begin(), tok.end(), '.', ' ');
      all.extend(lenient(tok));
    }
    if (all.empty()) continue;
    const ItemPtr& key = all[0];  // a range stays one key
    if (!key->first().book) continue;
    // Each cross-reference is an entry of its own, so that the list size
    // picks the first ones.
    json entries = json::array();
    for (std::size_t i = 1; i < all.size(); ++i) entries.push_back(json::array({itemText(all[i])}));
    // A book met for the first time is null in the JSON object, and push_back turns that into an
    // array.
    out[*key->first().book].push_back(json::array({itemText(key), entries}));
  }
  return out;
}

json XrefFileXrefs::readXre(std::istream& in) {
  json out = json::object();
  std::istringstream lines(linesText(in));
  for (std::string line; std::getline(lines, line);) {
    auto fields = markweft::split(markweft::strip(line), "|");
    if (fields.empty()) continue;
    RefList head = lenient(fields[0]);
    if (head.empty()) continue;
    const ItemPtr& key = head[0];
    if (!key->first().book) continue;
    json groups = json::array();
    // Each field stays one group, so the list size counts fields here, not single references: with
    // a size of 1, "Gen 1:1|John 1:1; Heb 11:3|Ps 33:6" keeps both John and Hebrews.
    for (std::size_t i = 1; i < fields.size(); ++i) groups.push_back(listJson(lenient(fields[i])));
    out[*key->first().book].push_back(json::array({itemText(key), groups}));
  }
  return out;
}

void XrefFileXrefs::loadJson(const json& j) {
  if (!j.is_object()) return;
  for (const auto& [bk, keys] : j.items()) {
    if (!keys.is_array()) continue;
    auto& book = xrefdat[bk];
    for (const auto& kv : keys) {
      if (!kv.is_array() || kv.size() != 2 || !kv[1].is_array()) continue;
      auto key = itemFrom(kv[0]);
      if (!key) continue;
      // `at` creates a missing slot or returns the one there, so a key that occurs twice gathers
      // the groups of both.
      auto& groups = book.at(*key);
      for (const auto& g : kv[1]) groups.push_back(listFrom(g));
    }
  }
}

XrefFileXrefs::XrefFileXrefs(const fs::path& path, XrefSourceOptions o) : BaseXrefs(std::move(o)) {
  loadJson(opts.cacheDir.empty() ? cachedData(path, readXrf) : cachedData(path, readXrf, opts.cacheDir));
}

// The Reading tag selects the base constructor that takes no path, so this file is parsed with
// readXre alone and not with readXrf as well.
StandardXrefs::StandardXrefs(const fs::path& path, XrefSourceOptions o) : XrefFileXrefs(Reading{}, std::move(o)) {
  loadJson(opts.cacheDir.empty() ? cachedData(path, readXre) : cachedData(path, readXre, opts.cacheDir));
}

Triggers& XrefFileXrefs::process(const std::string& bk, Triggers& triggers, Usfm* usfm,
                                 const std::optional<fs::path>& vrsfile) {
  auto bit = xrefdat.find(bk);
  if (bit == xrefdat.end()) return triggers;
  // A list size of zero or below is taken as 1, which also keeps the conversion to an unsigned
  // type from wrapping.
  std::size_t size = static_cast<std::size_t>(std::max(opts.listsize, 1));
  // Bridging works on this copy and leaves `xrefdat` as loaded, so the same book can be processed
  // again with other bridges.
  KeyedList<RefList> verses;
  for (const auto& slot : bit->second.slots()) {
    RefList refs;
    for (std::size_t i = 0; i < slot.value.size() && i < size; ++i) refs.extend(slot.value[i]);
    verses.at(slot.key) = refs;
  }
  if (usfm) {
    for (const auto& range : bridgeRanges(*usfm)) {
      RefList joined;
      bool any = false;
      for (const auto& v : range->verses()) {
        // `l` points into `verses`, so its references are joined before the slot is erased.
        if (const auto* l = verses.find(*keyOf(*v))) {
          joined.extend(*l);
          any = true;
          verses.erase(*keyOf(*v));
        }
      }
      if (any) verses.at(range) = joined;
    }
  }
  // These pointers look into the slots of `verses`, which must not change from here on. Sorting is
  // needed because bridge slots are added after the verses of the list.
  std::vector<const KeyedList<RefList>::Slot*> order;
  for (const auto& s : verses.slots()) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto* a, const auto* b) { return markweft::refSortLess(*a->key, *b->key); });
  XrefRemapper remap(vrsfile);
  for (const auto* s : order) {
    RefList kept;
    for (const auto& r : s->value)
      if (bookAllowed(*r)) kept.append(r->cloneItem());  // simplify may change items in place
    kept.simplify();
    if (kept.empty()) continue;
    // The label is made from the remapped anchor, so it shows the project's own verse numbers. A
    // short label for verses 3 to 5 reads "3-5".
    ItemPtr anchor = remap(s->key);
    std::string label;
    if (opts.shortrefs) {
      label = std::to_string(anchor->first().verse.value_or(0));
      if (anchor->isRange()) label += "-" + std::to_string(anchor->last().verse.value_or(0));
    } else {
      label = longLabel(*anchor);
    }
    markweft::StrOptions so;
    so.env = env;
    so.level = 2;
    triggers.add(anchor, note(label, formatList(remap(kept), so)));
  }
  return triggers;
}

// ---- XML lists ----

json XMLXrefs::readXml(std::istream& in) {
  markweft::XmlParseOptions xo;
  std::string text = linesText(in);
  auto root = ownErrors([&] { return markweft::parseXmlText(text, xo); });
  json out = json::object();
  for (const auto& x : root->iter("xref")) {
    auto r = x->get("ref");
    if (!r) continue;
    RefList keys = lenient(*r);
    if (keys.empty()) continue;
    // A range as key is cut down to its first verse here, unlike in the file lists, where it stays
    // whole.
    auto key = keyOf(*keys[0]);
    if (!key->book || !key->chapter) continue;
    XrefEntries entries;
    readChildren(*x, entries, 0);
    if (entries.empty()) continue;
    json ej = json::array();
    for (const auto& e : entries) ej.push_back(entryJson(e));
    out[*key->book].push_back(json::array({itemText(key), ej}));
  }
  return out;
}

XMLXrefs::XMLXrefs(const fs::path& path, XrefSourceOptions o) : BaseXrefs(std::move(o)) { load(path, true); }

// Loads nothing; the table stays empty until `load` is called.
XMLXrefs::XMLXrefs(Reading, XrefSourceOptions o) : BaseXrefs(std::move(o)) {}

// Wraps each plain entry in a group without a number and merges the groups. Plain entries for G1
// and G2 therefore end up as two members of one group, which refsText prints within one pair of
// brackets; plain entries with the same number have their references joined.
XrefEntries XMLXrefs::fold(const XrefEntries& entries) {
  XrefEntries out;
  for (const auto& e : entries) {
    if (e.isgroup) {
      mergeEntries(out, {e});
    } else {
      XrefEntry g;
      g.isgroup = true;
      g.group.push_back(e);
      mergeEntries(out, {g});
    }
  }
  return out;
}

void XMLXrefs::load(const fs::path& path, bool folding) {
  // A missing list is not an error: the source stays empty and adds no notes.
  if (!markweft::isFile(path)) {
    MW_DEBUG(logger(), "No cross-reference list " + path.string());
    return;
  }
  json j = opts.cacheDir.empty() ? cachedData(path, readXml) : cachedData(path, readXml, opts.cacheDir);
  if (!j.is_object()) return;
  for (const auto& [bk, keys] : j.items()) {
    if (!keys.is_array()) continue;
    auto& book = xmldat[bk];
    for (const auto& kv : keys) {
      if (!kv.is_array() || kv.size() != 2 || !kv[1].is_array()) continue;
      auto key = itemFrom(kv[0]);
      if (!key) continue;
      XrefEntries entries;
      for (const auto& e : kv[1]) entries.push_back(entryFrom(e));
      if (folding) entries = fold(entries);
      auto& list = book.at(*key);
      // With folding, a repeated key has its entries merged by number; without it, they are
      // appended as they are.
      if (folding)
        mergeEntries(list, entries);
      else
        list.insert(list.end(), entries.begin(), entries.end());
    }
  }
}

// Gathers the entries of a bridge's verses under the range itself, changing the loaded table.
// Without `dropVerses` the single verses keep their entries too.
void XMLXrefs::mergeRange(const ItemPtr& range, bool dropVerses) {
  const auto& first = range->first();
  if (!first.book) return;
  auto bit = xmldat.find(*first.book);
  if (bit == xmldat.end()) return;
  auto& book = bit->second;
  auto verses = range->verses();
  if (book.find(*range)) {
    // Merged before (the Strong's pass asks for bridges too): the verses'
    // own notes would repeat the bridge's.
    if (dropVerses)
      for (const auto& v : verses) book.erase(*keyOf(*v));
    return;
  }
  XrefEntries merged;
  bool any = false;
  for (std::size_t i = 0; i < verses.size(); ++i) {
    auto key = keyOf(*verses[i]);
    const XrefEntries* own = book.find(*key);
    if (!own) continue;
    any = true;
    mergeEntries(merged, *own);
    // From the second verse on, a reference to the verse just merged is taken out of each plain
    // entry, so that the bridge does not point into itself. For verses 3-4, where verse 3 lists 4
    // and 10 and verse 4 has entries of its own, only 10 stays. One match per entry is removed;
    // ranges and groups are left alone.
    if (i == 0) continue;
    for (auto& e : merged) {
      if (e.isgroup) continue;
      RefList rest;
      bool taken = false;
      for (const auto& r : e.refs) {
        if (!taken && !r->isRange() && key->operator==(r->first())) {
          taken = true;
          continue;
        }
        rest.append(r);
      }
      e.refs = rest;
    }
  }
  // With no entries for any of its verses, the range gets no slot, so it will not count as merged
  // before.
  if (!any) return;
  sortEntries(merged);
  book.at(range) = std::move(merged);
  if (dropVerses)
    for (const auto& v : verses) book.erase(*keyOf(*v));
}

// Takes the entries by value, so that sorting does not reorder the stored ones, and calls itself
// for the members of a group.
std::string XMLXrefs::refsText(XrefEntries entries, const RefItem& key, const XrefRemapper& remap) const {
  sortEntries(entries);
  std::vector<std::string> parts;
  // Held for the whole loop, because the options below keep only a raw pointer to it.
  markweft::RefPtr keylast = key.last().clone();
  for (const auto& e : entries) {
    // Entries without a number pass the filter. A group whose own number is refused goes with all
    // its members.
    if (e.strongs && strongsfilter && !strongsfilter->contains(*e.strongs)) continue;
    std::string prefix;
    if (e.strongs && opts.shownums)
      prefix = "\\xts|strongs=\"" + bareNumber(*e.strongs) + "\" align=\"r\"\\*\\nobreak\u2006";
    if (!e.isgroup) {
      RefList kept;
      for (const auto& r : e.refs)
        if (bookAllowed(*r)) kept.append(r->cloneItem());  // simplify may change items in place
      kept.simplify();
      markweft::StrOptions so;
      so.env = env;
      so.level = 2;
      // The first reference is shortened against the last verse of the key; formatList resets both
      // context and start for those after it.
      so.context = keylast.get();
      so.start = markweft::RefPart::Verse;
      std::string refs = formatList(remap(kept), so);
      if (refs.empty()) continue;
      if (e.style == "backref" || e.style == "crossref")
        parts.push_back(prefix + "\\+xti " + refs + "\\+xti*");
      else
        parts.push_back(prefix + refs);
    } else {
      if (e.group.empty()) continue;
      std::string inner = refsText(e.group, key, remap);
      // Members whose references all fell to the book filter leave no
      // empty brackets behind.
      if (inner.empty()) continue;
      // The test looks at the stored members, not at those that got through the filters, so a
      // group of two reduced to one still has its brackets.
      if (e.group.size() > 1 || e.group[0].strongs)
        parts.push_back(prefix + "[" + inner + "]");
      else
        parts.push_back(prefix + inner);
    }
  }
  return markweft::join(parts, "\\space ");
}

Triggers& XMLXrefs::process(const std::string& bk, Triggers& triggers, Usfm* usfm,
                            const std::optional<fs::path>& vrsfile) {
  auto bit = xmldat.find(bk);
  if (bit == xmldat.end()) return triggers;
  if (usfm) {
    // Unlike the file lists, this changes the loaded table for good. A second run finds the range
    // already there and merely clears its verses. mergeRange adds no books to `xmldat`, so `bit`
    // remains valid.
    for (const auto& range : bridgeRanges(*usfm)) mergeRange(range, true);
  }
  XrefRemapper remap(vrsfile);
  for (const auto& slot : bit->second.slots()) {
    std::string refs = refsText(slot.value, *slot.key, remap);
    if (refs.empty()) continue;
    ItemPtr anchor = remap(slot.key);
    std::string label;
    if (opts.shortrefs) {
      label = std::to_string(anchor->first().verse.value_or(0));
      if (anchor->isRange()) {
        // With the first verse as context, the end shows only what differs from it: "3-5" within a
        // chapter, but "30-2:2" across two.
        markweft::RefPtr first = anchor->first().clone();
        label += "-" + longLabel(anchor->last(), first.get());
      }
    } else {
      label = longLabel(*anchor);
    }
    triggers.add(anchor, note(label, refs));
  }
  return triggers;
}

// ---- the job's front object ----

Xrefs::Xrefs(XrefsSpec s) : spec(std::move(s)) {
  fs::path datadir = spec.datadir.empty() ? pycodedir() / "xrefs" : spec.datadir;
  XrefSourceOptions o = sourceOptions(spec);
  o.filters = spec.filters;
  o.listsize = spec.listsize;
  // Any source name that begins this way selects the Strong's lists, and a ready table in the spec
  // is shared instead of being read again.
  if (spec.source.starts_with("strongs")) {
    if (spec.strongs) {
      xrefs = spec.strongs;
    } else {
      StrongsFiles files;
      files.localfile = spec.localfile;
      xrefs = std::make_shared<StrongsXrefs>(datadir / "strongs.xml", o, files);
    }
    return;
  }
  fs::path path = spec.custom ? *spec.custom : datadir / spec.source;
  std::string ext;
  // A path that exists goes by its own extension, in any case. Otherwise the three endings are
  // tried in this order and the first file found wins; they are appended, so a dot in the name is
  // kept.
  if (markweft::isFile(path)) {
    ext = markweft::lowerAscii(path.extension().string());
  } else {
    for (const char* e : {".xre", ".xml", ".xrf"}) {
      fs::path p = path;
      p += e;
      if (markweft::isFile(p)) {
        path = p;
        ext = e;
        break;
      }
    }
  }
  // With no file found or an unknown extension `xrefs` stays null, and process then adds no notes.
  if (ext == ".xre")
    xrefs = std::make_shared<StandardXrefs>(path, o);
  else if (ext == ".xrf")
    xrefs = std::make_shared<XrefFileXrefs>(path, o);
  else if (ext == ".xml")
    xrefs = std::make_shared<XMLXrefs>(path, o);
}

Triggers& Xrefs::process(const std::string& bk, Triggers& triggers, Usfm* usfm) {
  std::optional<fs::path> vrsfile;
  // The name `eng` needs no remapping, as the remapper itself starts from that table; leaving the
  // path unset turns it off.
  if (spec.lmosettings && spec.lmosettings->versification && *spec.lmosettings->versification != "eng")
    vrsfile = spec.prjdir / *spec.lmosettings->versification;
  // Done before the source reads the book's bridges, and also when there is no source at all.
  if (usfm) usfm->addorncv();
  if (!xrefs) return triggers;
  MW_DEBUG(logger(), "Processing xrefs for " + bk);
  return xrefs->process(bk, triggers, usfm, vrsfile);
}

}  // namespace vellumix
