// Cross-reference notes generated from an outside list.
//
// A list gives, per key verse, the verses that relate to it.  Three formats
// are read, chosen by the file's extension:
//   ".xrf"  one line per verse, blank-separated reference tokens ("GEN.1:1
//           JHN.1:1-3"; full stops stand for blanks, braces are ignored,
//           lines holding "=" carry information about the list); the first
//           reference is the key, the others its cross-references;
//   ".xre"  one line per verse, fields separated by "|": the first field's
//           first reference is the key, each further field a group;
//   ".xml"  `xref` elements (attribute `ref` the key verse) holding `ref`
//           elements (a reference list as text, optional `strongs` number and
//           `style`) and `refgroup` elements (a `strongs` number and their
//           own `ref` and `refgroup` children).
// For each book the notes of its verses go into the book's trigger map
// (kestro.h) as "\x - \cat strongs\cat*\xo <label>\u00A0\xt <refs>\x*".
//
// A parsed list is kept in the per-user cache of parsed data (utils_cache.h),
// which serves it again only while the list file (its whole path, size and
// modification time) is unchanged.  Loaded data belongs to one source object
// and is changed in place when bridges are merged; one thread at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "markweft/reference.h"

namespace vellumix {

class Triggers;
class Usfm;
class LumoraSettings;
class StrongsXrefs;

// A map from key verse to value that keeps the order in which keys came and
// finds a key by its exact form.
template <class V>
class KeyedList {
 public:
  struct Slot {
    markweft::ItemPtr key;
    V value;
  };
  V* find(const markweft::RefItem& key) {
    auto it = index_.find(key.repr());
    return it == index_.end() ? nullptr : &slots_[it->second].value;
  }
  const V* find(const markweft::RefItem& key) const {
    auto it = index_.find(key.repr());
    return it == index_.end() ? nullptr : &slots_[it->second].value;
  }
  // The value of `key`, made empty when new.
  V& at(const markweft::ItemPtr& key) {
    auto [it, fresh] = index_.emplace(key->repr(), slots_.size());
    if (fresh) slots_.push_back({key, V{}});
    return slots_[it->second].value;
  }
  void erase(const markweft::RefItem& key) {
    auto it = index_.find(key.repr());
    if (it == index_.end()) return;
    std::size_t i = it->second;
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
    index_.erase(it);
    for (auto& [k, j] : index_)
      if (j > i) --j;
  }
  const std::vector<Slot>& slots() const { return slots_; }
  std::vector<Slot>& slots() { return slots_; }
  bool empty() const { return slots_.empty(); }
  std::size_t size() const { return slots_.size(); }

 private:
  std::vector<Slot> slots_;
  std::unordered_map<std::string, std::size_t> index_;
};

// One entry of an XML list: a reference list or a group of entries, with
// the Strong's number ("H430", "G2316") it belongs to and a style.
struct XrefEntry {
  std::optional<std::string> strongs;
  std::optional<std::string> style;
  bool isgroup = false;
  markweft::RefList refs;         // when not a group
  std::vector<XrefEntry> group;  // when a group
};
using XrefEntries = std::vector<XrefEntry>;

// Merges `add` into `list`: each new entry joins the entry of the same
// Strong's number (none matching none) when both are reference lists (its
// references appended) or both groups (their members merged by number);
// otherwise it is appended.
void mergeEntries(XrefEntries& list, const XrefEntries& add);
// Sorts entries by the letter and then the value of their number, entries
// without a number first; equal keys keep their order.
void sortEntries(XrefEntries& list);

// What every list source is made with.
struct XrefSourceOptions {
  // Book codes whose references may appear; no value for all.
  std::optional<std::set<std::string>> filters = std::nullopt;
  // The job's reference environment (book names, verse identifier); default
  // when null.
  markweft::EnvPtr env = nullptr;
  // The host project's settings (the context of the Strong's index).
  std::shared_ptr<LumoraSettings> context = nullptr;
  int listsize = 1;           // file lists: how many entries of a verse to use (below 2: one)
  bool shownums = false;      // XML lists: show Strong's number milestones
  bool rtl = false;           // right-to-left text
  bool shortrefs = false;     // labels show only verse numbers
  // Where parsed lists are cached; the per-user cache folder when empty.
  std::filesystem::path cacheDir = {};
};

// The list options that a job's settings and the view model's Strong's
// settings have in common: anything with `env`, `lmosettings`, `shownums`,
// `rtl`, `shortrefs` and `cacheDir`.
template <class Settings>
XrefSourceOptions sourceOptions(const Settings& s) {
  XrefSourceOptions o;
  o.env = s.env;
  o.context = s.lmosettings;
  o.shownums = s.shownums;
  o.rtl = s.rtl;
  o.shortrefs = s.shortrefs;
  o.cacheDir = s.cacheDir;
  return o;
}

// Maps references through the project's versification: from the base
// versification to English in reverse, then from the project's to the base.
// Without a versification (or one that cannot be loaded) nothing changes.
class XrefRemapper {
 public:
  explicit XrefRemapper(const std::optional<std::filesystem::path>& vrsfile);
  markweft::ItemPtr operator()(const markweft::ItemPtr& r) const;
  markweft::RefList operator()(const markweft::RefList& l) const;

 private:
  markweft::VrsPtr eng_, prj_;
};

class BaseXrefs {
 public:
  explicit BaseXrefs(XrefSourceOptions opts);
  virtual ~BaseXrefs() = default;

  // Adds the notes of book `bk` to `triggers`; `usfm` (the parsed book)
  // merges the notes of a verse bridge into one.
  virtual Triggers& process(const std::string& bk, Triggers& triggers, Usfm* usfm,
                            const std::optional<std::filesystem::path>& vrsfile) = 0;

  // The note reference environment.
  markweft::EnvPtr env;
  XrefSourceOptions opts;
  std::string templ;

 protected:
  // The note text for an anchor label and references text.
  std::string note(const std::string& label, const std::string& refs) const;
  // The anchor's label written without book names.
  std::string longLabel(const markweft::RefItem& r, const markweft::RefItem* context = nullptr) const;
  bool bookAllowed(const markweft::RefItem& r) const;
};

// ".xrf" lists: per key verse, its cross-references in order.
class XrefFileXrefs : public BaseXrefs {
 public:
  // Loads `path` through the data cache.  MissingFileError when it is missing.
  XrefFileXrefs(const std::filesystem::path& path, XrefSourceOptions opts);
  Triggers& process(const std::string& bk, Triggers& triggers, Usfm* usfm,
                    const std::optional<std::filesystem::path>& vrsfile) override;

  // Book to key verse to its entries: groups (".xre") or single references
  // (".xrf"), in file order.
  std::map<std::string, KeyedList<std::vector<markweft::RefList>>> xrefdat;

  // The parse result of list texts, as cached (exposed for fuzzing).
  static nlohmann::json readXrf(std::istream& in);
  static nlohmann::json readXre(std::istream& in);

 protected:
  struct Reading {};
  XrefFileXrefs(Reading, XrefSourceOptions opts) : BaseXrefs(std::move(opts)) {}
  void loadJson(const nlohmann::json& j);
};

// ".xre" lists: each field after the key a group of its own.
class StandardXrefs : public XrefFileXrefs {
 public:
  StandardXrefs(const std::filesystem::path& path, XrefSourceOptions opts);
};

// ".xml" lists.
class XMLXrefs : public BaseXrefs {
 public:
  // Loads `path` through the data cache; a missing file gives no data.
  XMLXrefs(const std::filesystem::path& path, XrefSourceOptions opts);
  Triggers& process(const std::string& bk, Triggers& triggers, Usfm* usfm,
                    const std::optional<std::filesystem::path>& vrsfile) override;

  // Book to key verse to entries.
  std::map<std::string, KeyedList<XrefEntries>> xmldat;
  // Numbers that may appear in notes; no value for all.
  std::optional<std::set<std::string>> strongsfilter;

  // The parse result of an XML list text, as cached (exposed for fuzzing).
  static nlohmann::json readXml(std::istream& in);
  // The references text of `entries` for `key`.
  std::string refsText(XrefEntries entries, const markweft::RefItem& key, const XrefRemapper& remap) const;

 protected:
  struct Reading {};
  // Loads nothing (for a subclass that loads its own way).
  XMLXrefs(Reading, XrefSourceOptions opts);
  // Folds the entries of one `xref` into one list: plain references into
  // one group without a number, members merged by number.
  static XrefEntries fold(const XrefEntries& entries);
  // Merges the entries of `range`'s verses under the range when it holds
  // none yet (and removes the single verses' keys when `dropVerses`).
  void mergeRange(const markweft::ItemPtr& range, bool dropVerses);
  // Reads the list through the data cache, folding each verse's entries
  // when `folding`.
  void load(const std::filesystem::path& path, bool folding);
};

// The job's cross-reference notes: chooses the source and hands books to it.
struct XrefsSpec {
  std::optional<std::set<std::string>> filters = std::nullopt;
  std::filesystem::path prjdir = {};
  std::optional<std::filesystem::path> custom = std::nullopt;  // a list chosen by the user
  int listsize = 1;
  std::string source = "standard";                             // the source name
  std::optional<std::filesystem::path> localfile = std::nullopt;  // the project's term renderings
  bool shownums = false;
  bool shortrefs = false;
  bool rtl = false;
  // The job's reference environment (its verse identifier already set).
  markweft::EnvPtr env = nullptr;
  std::shared_ptr<LumoraSettings> lmosettings = nullptr;
  // The view model's Strong's index, used for the Strong's sources when set.
  std::shared_ptr<StrongsXrefs> strongs = nullptr;
  // The program's list folder; "xrefs" in the data folder when empty.
  std::filesystem::path datadir = {};
  std::filesystem::path cacheDir = {};
};

class Xrefs {
 public:
  explicit Xrefs(XrefsSpec spec);
  // Adds the notes of `bk` to `triggers` (unchanged without a source).
  Triggers& process(const std::string& bk, Triggers& triggers, Usfm* usfm = nullptr);

  XrefsSpec spec;
  std::shared_ptr<BaseXrefs> xrefs;  // null when no list was found
};

}  // namespace vellumix
