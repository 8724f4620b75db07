// Reading .vrs files, mapping references through the base scheme, and the
// process-wide cache of versifications by name.
#include "markweft/versification.h"

#include <filesystem>
#include <mutex>

#include "markweft/datadir.h"
#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

Logger& logger() { return getLogger("markweft.versification"); }

using detail::firstOf;
using detail::lastOf;

// A copy of a reference or range with new end objects.
ItemPtr deepCopy(const ItemPtr& item) {
  if (!item->isRange()) return item->cloneItem();
  auto r = std::static_pointer_cast<RefRange>(item->cloneItem());
  r->setFirst(r->firstPtr()->clone());
  r->setLast(r->lastPtr()->clone());
  return r;
}

void setVersification(const ItemPtr& item, const VrsPtr& v) {
  firstOf(item)->versification = v;
  lastOf(item)->versification = v;
}

// Puts `r` into a mapping entry: an empty entry takes it; a range stretches
// to cover it; a single reference becomes a range with it.
void receive(ItemPtr& entry, const RefItem& r) {
  if (!entry) {
    entry = deepCopy(r.cloneItem());
    return;
  }
  if (entry->isRange()) {
    auto& rng = static_cast<RefRange&>(*entry);
    if (r < rng) rng.setFirst(r.first().clone());
    else if (r > rng) rng.setLast(r.last().clone());
    return;
  }
  RefPtr old = std::static_pointer_cast<Ref>(entry);
  if (r < *old) entry = RefRange::make(r.first().clone(), old, {.test = false});
  else entry = RefRange::make(old, r.last().clone(), {.test = false});
}

// The most verses one side of a mapping line may stand for: more than any
// book has in a chapter, and few enough that a hostile file cannot make the
// reader hang or run out of memory.
constexpr std::size_t kMaxMappedVerses = 1000;

[[noreturn]] void tooLong(const RefItem& side) {
  throw InvalidValueError("range too long: " + side.str() + " (more than " + std::to_string(kMaxMappedVerses) +
                          " verses)");
}

// The verses of one side of a mapping: a copy of the first end for each
// verse number from the first end's verse to the last end's.
std::vector<RefPtr> verseList(const ItemPtr& side) {
  const Ref& f = side->first();
  const Ref& l = side->last();
  if (!side->isRange()) return {f.clone()};
  if (f.book != l.book || f.chapter != l.chapter || !f.verse || !l.verse)
    throw InvalidValueError("incompatible range: " + side->str());
  if (*l.verse >= *f.verse && static_cast<std::size_t>(*l.verse - *f.verse) >= kMaxMappedVerses) tooLong(*side);
  std::vector<RefPtr> out;
  for (int v = *f.verse; v <= *l.verse; ++v) {
    RefPtr r = f.clone();
    r->verse = v;
    out.push_back(r);
  }
  return out;
}

// Every verse of one side of a one-to-many mapping, in order, over chapters.
std::vector<RefPtr> manyVerses(const ItemPtr& side) {
  if (!side->isRange()) return {side->first().clone()};
  std::vector<RefPtr> out;
  const Ref& last = side->last();
  for (RefPtr cur = side->first().clone(); cur; cur = cur->nextverse()) {
    if (out.size() == kMaxMappedVerses) tooLong(*side);
    out.push_back(cur);
    if (*cur >= last) break;
  }
  return out;
}

void clearVersification(std::map<std::string, ItemPtr, std::less<>>& table) {
  for (auto& [key, item] : table) setVersification(item, nullptr);
}

}  // namespace

Versification::Versification(const Source& file) { readFile(file); }

const std::vector<int>* Versification::operator[](std::string_view book) const {
  auto it = vnums.find(book);
  return it == vnums.end() ? nullptr : &it->second;
}

VrsPtr Versification::selfPtr() const {
  if (auto p = weak_from_this().lock()) return p;
  // Not owned by a shared pointer: the caller keeps this object alive.
  return VrsPtr(VrsPtr(), this);
}

void Versification::readFile(const Source& file) {
  MW_DEBUG(logger(), "versification readFile(" + (file.kind() == Source::Kind::Stream ? getSrcName(file) : file.value()) + ")");
  const std::string text = readsrc(file);
  static const Regex nameRe("#\\s*versification\\s*\"([^\"]*)\"", Regex::IgnoreCase);
  static const Regex commentRe("\\s*#.*$");
  static const Regex unhideRe("#!\\s*");
  // While reading, the references of mapping lines count verses in this
  // scheme (as far as it is read); the stored ones carry no versification
  // afterwards, so the object does not own itself.
  const VrsPtr self = selfPtr();
  // Also when reading fails half-way: the references stored so far point
  // back at this object, which would never be freed.
  struct ClearOnExit {
    Versification& v;
    ~ClearOnExit() {
      clearVersification(v.toorg);
      clearVersification(v.fromorg);
    }
  } clearOnExit{*this};
  bool named = name.has_value();
  int lineno = 0;
  for (const auto& raw : split(text, "\n")) {
    ++lineno;
    std::string line = strip(raw);
    if (!named) {
      if (auto m = nameRe.match(line)) {
        name = m->group(1);
        named = true;
        continue;
      }
    }
    if (line.find("#!") != std::string::npos) line = unhideRe.sub(line, "");
    line = strip(commentRe.sub(line, "", 1));
    if (line.empty()) continue;
    if (line.find('=') != std::string::npos) {
      readMapping(line, self);
    } else if (line[0] == '-') {
      exclusions.insert(strip(line.substr(1)));
    } else if (line[0] == '*') {
      auto parts = split(line.substr(1), ",");
      std::vector<std::string> segs;
      for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string s = strip(parts[i]);
        if (s.find('-') == std::string::npos) segs.push_back(s);
      }
      segments[strip(parts[0])] = segs;
    } else {
      auto items = split(line);
      if (items.empty() || !books().count(items[0])) continue;
      std::vector<int> totals = {0};
      for (std::size_t i = 1; i < items.size(); ++i) {
        auto colon = items[i].find(':');
        std::optional<long long> n;
        if (colon != std::string::npos) n = parseAsciiInt(std::string_view(items[i]).substr(colon + 1));
        if (!n || *n < 0 || *n > 100000)
          throw InvalidValueError("Bad verse count " + items[i] + " in line " + std::to_string(lineno));
        totals.push_back(totals.back() + static_cast<int>(*n));
      }
      vnums[items[0]] = std::move(totals);
    }
  }
}

void Versification::readMapping(const std::string& line, const VrsPtr& self) {
  auto sides = split(line, "=");
  std::string left = strip(sides[0]);
  std::string right = strip(sides.size() > 1 ? sides[1] : "");
  const bool many = !left.empty() && left[0] == '&';
  if (many) left = strip(left.substr(1));
  ParseOptions opts;
  opts.versification = self;
  ItemPtr l = Ref::make(left, opts);
  ItemPtr r = Ref::make(right, opts);
  if (many) {
    if (!l->isRange()) {
      for (const auto& v : manyVerses(r)) addMapping(*l, *v);
    } else {
      for (const auto& v : manyVerses(l)) addMapping(*v, *r);
    }
  } else if (!l->isRange() && !r->isRange()) {
    addMapping(l->first(), r->first());
  } else {
    auto lv = verseList(l);
    auto rv = verseList(r);
    for (std::size_t i = 0; i < lv.size() && i < rv.size(); ++i) addMapping(*lv[i], *rv[i]);
  }
}

void Versification::addMapping(const RefItem& left, const RefItem& right) {
  receive(toorg[left.str()], right);
  receive(fromorg[right.str()], left);
}

ItemPtr Versification::remap(const RefItem& ref, const VrsPtr& other, bool reverse) const {
  if (ref.isRange()) {
    ItemPtr a = remap(ref.first(), other, reverse);
    ItemPtr b = remap(ref.last(), other, reverse);
    return RefRange::make(a, b, {.test = false});
  }
  const Ref& r = static_cast<const Ref&>(ref);
  const auto& tobase = reverse ? fromorg : toorg;
  const std::string key = r.str();
  auto lookup = [](const std::map<std::string, ItemPtr, std::less<>>& table, const std::string& k) -> ItemPtr {
    auto it = table.find(k);
    return it == table.end() ? nullptr : it->second;
  };
  ItemPtr base = lookup(tobase, key);
  if (!base) base = r.cloneItem();
  ItemPtr result;
  if (!other) {
    result = deepCopy(base);
    setVersification(result, selfPtr());
    return result;
  }
  const auto& otherTobase = reverse ? other->fromorg : other->toorg;
  const auto& otherFrombase = reverse ? other->toorg : other->fromorg;
  ItemPtr otherBase = lookup(otherTobase, key);
  if (!otherBase) otherBase = r.cloneItem();
  // Both schemes put the reference at the same base place: it keeps its
  // number, unless the other scheme numbers that base place differently (a
  // base verse that does not exist under that number there).
  ItemPtr mapped = lookup(otherFrombase, base->str());
  if (r.book != "ESG" && *base == *otherBase && !mapped) result = r.cloneItem();
  else result = deepCopy(mapped ? mapped : base);
  setVersification(result, other);
  return result;
}

bool Versification::issame_map(const Versification& other) const {
  if (name && other.name && !name->empty() && *name == *other.name) return true;
  auto same = [](const auto& a, const auto& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
      auto it = b.find(k);
      if (it == b.end() || *v != *it->second) return false;
    }
    return true;
  };
  return same(toorg, other.toorg) && same(fromorg, other.fromorg);
}

VrsPtr cached_versification(const std::optional<std::string>& name) {
  if (!name || name->empty()) return nullptr;
  static std::mutex m;
  static std::map<std::string, VrsPtr, std::less<>> cache;
  {
    std::lock_guard lk(m);
    auto it = cache.find(*name);
    if (it != cache.end()) return it->second;
  }
  // Read outside the lock: reading parses references, which may load the
  // default versification through this same cache.
  std::shared_ptr<Versification> v;
  if (isFile(*name)) {
    v = std::make_shared<Versification>();
    v->readFile(Source::path(*name));
  }
  // Only a plain name is looked up in the data folder, so that a name can
  // never reach outside it.
  const bool plain = name->find('/') == std::string::npos && name->find('\\') == std::string::npos &&
                     *name != "." && *name != "..";
  if (plain) {
    std::filesystem::path lib = dataPath("markweft/" + *name + ".vrs");
    if (isFile(lib)) {
      v = std::make_shared<Versification>();
      v->readFile(Source::path(lib.string()));
    }
  }
  if (!v) return nullptr;
  std::lock_guard lk(m);
  auto [it, inserted] = cache.emplace(*name, v);
  return it->second;
}

}  // namespace markweft
