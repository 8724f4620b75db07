/*
 * Builds a record of meaning and renderings for each Strong's number and turns the records into
 * search patterns and the text of an index book. Loading has a fixed order: the verse list in the
 * constructor, then loadinfo, which fills the records and the term id map, then readRenderings,
 * which reaches a record only through that map. The records, reverse index and word forms left
 * behind feed addregexes, which caches its patterns, and indexText. generateStrongsIndex chains
 * indexOptions, indexText and the file write.
 */
#include "vellumix/textprep/strongs.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/unicode/ducet.h"
#include "vellumix/unicode/ucd.h"

namespace vellumix {
namespace fs = std::filesystem;
using markweft::ItemPtr;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.strongs"); }

markweft::ElementPtr parseXml(std::string_view text) {
  markweft::XmlParseOptions xo;
  return ownErrors([&] { return markweft::parseXmlText(text, xo); });
}

std::string fileText(const fs::path& p) {
  return ownErrors([&] { return markweft::readFileBytes(p.string()); });
}

// Scripts written without blanks between words, where a rendering may meet
// zero-width spaces between any two letters.
bool unspacedScript(const std::string& script) {
  return script == "Khmr" || script == "Laoo" || script == "Mymr" || script == "Thai";
}

bool isMark(char32_t c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// `text` as pattern text: literal, each "*" standing for any word letters,
// and with `unspaced` an optional zero-width space between letters.
std::string literalPattern(std::string_view text, bool unspaced) {
  std::string out;
  std::u32string cps = markweft::toU32(text);
  bool prevLetter = false;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == U'*') {
      out += "\\w*";
      prevLetter = false;
      continue;
    }
    // A mark stays with its base letter, so the optional space goes only before a non-mark. Three
    // plain Thai letters become letter, optional space, letter, optional space, letter.
    if (unspaced && prevLetter && !isMark(c)) out += "[\u200B]?";
    out += markweft::Regex::escape(markweft::toUtf8(c));
    prevLetter = true;
  }
  return out;
}

std::string joinSet(const std::set<std::string>& s) {
  std::vector<std::string> v(s.begin(), s.end());
  // The set is in string order and the sort is stable, so equal lengths stay alphabetical: {ed,
  // er, ing} gives ed|er|ing. Escaping comes later so that backslashes do not count as length.
  std::stable_sort(v.begin(), v.end(),
                   [](const auto& a, const auto& b) { return markweft::cpLength(a) < markweft::cpLength(b); });
  for (auto& x : v) x = markweft::Regex::escape(x);
  return markweft::join(v, "|");
}

// Sort key with the number first and the letters before it second. G26 gives (26, G) and G2316
// gives (2316, G), so 26 comes first, where plain string order would put G2316 ahead.
std::pair<long long, std::string> numOrder(const std::string& n) {
  std::size_t i = 0;
  while (i < n.size() && !markweft::isAsciiDigit(static_cast<unsigned char>(n[i]))) ++i;
  return {markweft::parseAsciiInt(std::string_view(n).substr(i, 15)).value_or(0), n.substr(0, i)};
}

std::string textOf(ViewModel& view, std::string_view id) { return settingText(view.get(id)); }

}  // namespace

StrongsXrefs::StrongsXrefs(const fs::path& path, XrefSourceOptions o, StrongsFiles files)
    : XMLXrefs(Reading{}, std::move(o)), infofile(path.parent_path() / "strongs_info.xml") {
  load(path, false);
  if (files.localfile || files.wanal) loadlocal(files.localfile, true, files.wanal);
}

std::vector<std::optional<std::string>> StrongsXrefs::getstrongs(const ItemPtr& ref) {
  const auto& f = ref->first();
  const auto& l = ref->last();
  // A range is merged only when the list has no entry for it yet. The merged entry stays in
  // xmldat, so asking for the same range again finds it directly.
  if (ref->isRange() && !f.operator==(l) && l.verse && *l.verse < 200 && f.book) {
    auto bit = xmldat.find(*f.book);
    if (bit != xmldat.end() && !bit->second.find(*ref)) mergeRange(ref, false);
  }
  std::vector<std::optional<std::string>> out;
  if (!f.book) return out;
  auto bit = xmldat.find(*f.book);
  if (bit == xmldat.end()) return out;
  const XrefEntries* entries = bit->second.find(*ref);
  if (!entries && !ref->isRange()) {
    markweft::RefPtr key = f.clone();
    entries = bit->second.find(*key);
  }
  if (!entries) return out;
  for (const auto& e : *entries) out.push_back(e.strongs);
  return out;
}

void StrongsXrefs::loadinfo(const std::string& language) {
  std::string want = language.empty() ? "und" : language;
  // lang starts as "und", so it cannot show by itself whether anything was read; the test for
  // records lets the first call load the file. Without an information file the records stay empty
  // and each call looks for it again.
  if (!strongs.empty() && want == lang) return;
  lang = want;
  if (!markweft::isFile(infofile)) {
    MW_DEBUG(logger(), "No Strong's information file " + infofile.string());
    return;
  }
  auto root = parseXml(fileText(infofile));
  for (const auto& s : root->iter("strong")) {
    auto num = s->get("ref");
    if (!num || num->empty()) continue;
    // Another language updates the record in place: what the information file gives is replaced,
    // while the project's local and notes stay.
    auto& r = strongs[*num];
    r.btid = s->get("btid");
    r.lemma = s->get("lemma");
    r.head = s->get("head");
    r.translit = s->get("translit");
    // readRenderings looks ids up in the same normal_ucd form, so both places must change
    // together. If two numbers share a term id, the later one in the file keeps it.
    if (r.btid) btmap[unicode::normal_ucd(*r.btid)] = *num;
    // Cleared first because the number may have no trans child in the new language, and the old
    // language's text would otherwise remain.
    r.def = std::nullopt;
    r.trans.clear();
    for (const auto& t : s->children()) {
      if (t->tag != "trans" || t->get("xml:lang") != lang) continue;
      auto gloss = t->get("gloss");
      if (gloss) r.def = std::vector<std::string>{*gloss};
      r.trans = t->text.value_or("");
      break;
    }
  }
}

void StrongsXrefs::loadlocal(const std::optional<fs::path>& localfile, bool filtering,
                             const std::optional<fs::path>& wanal) {
  // Must come first: readRenderings drops a term whose id is not in btmap.
  loadinfo(lang);
  // revwds doubles as the mark that local data has been loaded, so a second call reads nothing,
  // whatever files it names.
  if (revwds) return;
  // Created before reading, since readRenderings fills the reverse index only if it exists.
  // Without a renderings file it stays present but empty.
  revwds.emplace();
  if (localfile && markweft::isFile(*localfile)) readRenderings(fileText(*localfile), false, filtering, true);
  if (wanal && markweft::isFile(*wanal)) readWordAnalyses(fileText(*wanal));
}

void StrongsXrefs::readRenderings(std::string_view xml, bool intoDef, bool filtering, bool reverse) {
  auto root = parseXml(xml);
  // Starts an empty set, dropping an earlier filter. loadlocal calls this only for an existing
  // file, so a missing one leaves strongsfilter unset rather than empty.
  if (filtering) strongsfilter.emplace();
  for (const auto& tr : root->iter("TermRendering")) {
    auto id = tr->get("Id");
    if (!id) continue;
    auto bt = btmap.find(unicode::normal_ucd(*id));
    if (bt == btmap.end()) continue;
    std::string rends, notes;
    for (const auto& c : tr->children()) {
      if (c->tag == "Renderings") rends = c->text.value_or("");
      if (c->tag == "Notes") notes = c->text.value_or("");
    }
    if (rends.empty()) continue;
    const std::string& num = bt->second;
    if (filtering) strongsfilter->insert(num);
    auto& rec = strongs[num];
    auto list = markweft::split(rends, "||");
    if (intoDef)
      rec.def = list;
    else
      rec.local = list;
    if (std::string n = markweft::strip(notes); !n.empty()) rec.notes = n;
    // Lower-case keys let Jonah and jonah share one entry, and a rendering used for several
    // numbers collects them all. Blank pieces stay in the list but make no key.
    if (reverse && revwds)
      for (const auto& r : list)
        if (!markweft::isBlank(r)) (*revwds)[markweft::lower(r)].insert(num);
  }
}

void StrongsXrefs::readWordAnalyses(std::string_view xml) {
  auto root = parseXml(xml);
  wfi.clear();
  for (const auto& a : root->iter("Analysis")) {
    std::string stem, prefix, suffix;
    for (const auto& lx : a->children()) {
      if (lx->tag != "Lexeme" || !lx->text) continue;
      auto colon = lx->text->find(':');
      if (colon == std::string::npos) continue;
      std::string kind = lx->text->substr(0, colon), value = lx->text->substr(colon + 1);
      if (kind == "Stem") stem += value;
      if (kind == "Prefix") prefix += value;
      if (kind == "Suffix") suffix += value;
    }
    if (stem.empty()) continue;
    // Taking the reference creates the entry even for an analysis without affixes; wordFormsText
    // then gives just the stem.
    auto& forms = wfi[stem];
    if (prefix.empty() && suffix.empty()) continue;
    auto has = [](const std::optional<std::set<std::string>>& s, const std::string& v) {
      return v.empty() ? !s : (s && s->contains(v));
    };
    bool done = false;
    // An analysis joins a form that has the same prefix and lacks its suffix, or the other way
    // round. For the stem walk, ed makes a form; ing then agrees on the missing prefix and is
    // added to it, giving walk(ed|ing). If no form takes it, a new one is started.
    for (auto& f : forms) {
      bool pm = has(f.prefixes, prefix), sm = has(f.suffixes, suffix);
      if (pm && sm) {
        done = true;
      } else if (pm && !suffix.empty()) {
        if (!f.suffixes) f.suffixes.emplace();
        f.suffixes->insert(suffix);
        done = true;
      } else if (sm && !prefix.empty()) {
        if (!f.prefixes) f.prefixes.emplace();
        f.prefixes->insert(prefix);
        done = true;
      }
      if (done) break;
    }
    if (!done) {
      WordForm f;
      if (!prefix.empty()) f.prefixes = std::set<std::string>{prefix};
      if (!suffix.empty()) f.suffixes = std::set<std::string>{suffix};
      forms.push_back(f);
    }
  }
}

std::string StrongsXrefs::wordFormsText(const std::string& stem) const {
  std::vector<std::string> alts;
  std::string s = markweft::Regex::escape(stem);
  if (auto it = wfi.find(stem); it != wfi.end())
    for (const auto& f : it->second) {
      std::string t;
      if (f.prefixes && !f.prefixes->empty()) t += "(" + joinSet(*f.prefixes) + ")";
      t += s;
      if (f.suffixes && !f.suffixes->empty()) t += "(" + joinSet(*f.suffixes) + ")";
      alts.push_back(t);
    }
  alts.push_back(s);
  return "(" + markweft::join(alts, "|") + ")";
}

std::string StrongsXrefs::addregexes(const std::string& num, const std::string& script) {
  // The number alone is the cache key, so the script of the first call for a number shapes the
  // pattern later calls get.
  if (auto it = regexes.find(num); it != regexes.end()) return it->second;
  // Returned uncached, so a call made before the information is loaded does not fix an empty
  // pattern for good.
  if (strongs.empty()) return "";
  static const markweft::Regex parens("\\([^)]*\\)");
  bool unspaced = unspacedScript(script);
  std::vector<std::string> alts;
  auto rit = strongs.find(num);
  if (rit != strongs.end()) {
    for (const auto& rendering : rit->second.local) {
      std::string alt;
      // Comments in closed parentheses go before the split, so "holy (adj.)" leaves one token. An
      // unclosed parenthesis stays and is matched literally.
      auto tokens = markweft::split(parens.sub(rendering, ""));
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::string word = tokens[i];
        if (word == "**") {
          // The group brings its own leading blank and the next word adds another, so "son ** man"
          // becomes \bbson\ba(?:\s+\w+)*\s+\bbman\ba and matches "son man" as well as "son of the
          // man".
          alt += "(?:\\s+\\w+)*";
          continue;
        }
        if (word == "*") {
          alt += "(?:\\s+\\w+)?";
          continue;
        }
        if (i > 0) alt += "\\s+";
        // A leading star only lifts the boundary before the word (it may
        // match inside a longer word); a trailing one stands for any further
        // letters and lifts the boundary after it.
        std::string before = "\\bb";
        if (word.starts_with("*")) {
          before.clear();
          word.erase(0, 1);
        }
        std::string after = word.ends_with("*") ? "" : "\\ba";
        // A word that already holds zero-width spaces is matched as it is spelt, with no optional
        // ones added.
        bool wordUnspaced = unspaced && word.find("\u200B") == std::string::npos;
        std::optional<std::string> b;
        if (auto slash = word.find('/'); slash != std::string::npos) {
          b = literalPattern(word.substr(slash + 1), wordUnspaced);
          word = word.substr(0, slash);
        }
        // Word analyses widen only the first word, and only when it equals a stem exactly: walk
        // can become (walk(ed|ing)|walk), while walk* is looked up with its star.
        std::string p = (i == 0 && wfi.contains(word)) ? wordFormsText(word) : literalPattern(word, wordUnspaced);
        if (!b)
          alt += before + p + after;
        else
          alt += "\\bb" + p + "\\s+" + *b + "\\s+" + p + "\\ba|\\bb" + p + "\\s+" + *b + "\\ba";
      }
      // A rendering that was nothing but a comment has no tokens, and an empty alternative would
      // match everywhere.
      if (alt.empty()) continue;
      try {
        // Compiled alone as a trial, so that one bad rendering is reported and dropped instead of
        // spoiling the number's joined pattern.
        markweft::Regex(regex_localiser("(" + alt + ")"), markweft::Regex::IgnoreCase | markweft::Regex::FullCase);
      } catch (const markweft::Error& e) {
        std::string msg = "Strong's rendering '" + rendering + "' of " + num + " left out: " + e.what();
        MW_WARNING(logger(), msg);
        problems.push_back(msg);
        continue;
      }
      alts.push_back(alt);
    }
  }
  // Longer patterns come first, so that where alternatives are tried in order a phrase is taken
  // before a shorter rendering it begins with. Equal lengths go by text, which makes the result
  // independent of file order.
  std::sort(alts.begin(), alts.end(), [](const std::string& a, const std::string& b) {
    auto la = markweft::cpLength(a), lb = markweft::cpLength(b);
    return la != lb ? la > lb : a < b;
  });
  std::string pattern = alts.empty() ? "" : regex_localiser("(" + markweft::join(alts, "|") + ")");
  MW_DEBUG(logger(), "strongs regexes " + num + " = " + pattern);
  regexes[num] = pattern;
  return pattern;
}

// ---- the index book ----

std::string StrongsXrefs::indexText(const std::string& bkid, int cols, bool onlylocal, const StrongsIndexOptions& o) {
  // Comes before the fallback renderings because a change of language resets def and would wipe
  // them out.
  loadinfo(o.majorlang);
  // These replace the gloss only for terms they cover; the filter and reverse index keep
  // describing the host project.
  if (o.fallbackRenderings && markweft::isFile(*o.fallbackRenderings))
    readRenderings(fileText(*o.fallbackRenderings), true, false, false);
  std::string out = "\\id " + bkid + " Strong's based terms index\n\\h " + o.title + "\n\\NoXrefNotes\n\\strong-s\\*\n\\mt1 " +
                    o.title + "\n" + (cols == 1 ? "\\onebody\n" : "\\twobody\n");
  const struct {
    char letter;
    bool on;
    const std::string& title;
  } sections[] = {{'H', o.hebrew, o.hebrewTitle}, {'G', o.greek, o.greekTitle}};
  for (const auto& sec : sections) {
    if (!sec.on) continue;
    std::vector<const std::pair<const std::string, StrongsRecord>*> nums;
    for (const auto& kv : strongs)
      if (!kv.first.empty() && kv.first[0] == sec.letter) nums.push_back(&kv);
    std::stable_sort(nums.begin(), nums.end(),
                     [](const auto* a, const auto* b) { return numOrder(a->first) < numOrder(b->first); });
    bool headed = false;
    for (const auto* kv : nums) {
      const StrongsRecord& r = kv->second;
      std::optional<std::vector<std::string>> defs;
      // The project's renderings win over def. With onlylocal a number that has none is skipped;
      // without it the number is listed even if def is empty too.
      if (!r.local.empty())
        defs = r.local;
      else if (!onlylocal)
        defs = r.def;
      if (!defs && onlylocal) continue;
      std::vector<std::string> items;
      if (defs)
        for (const auto& d : *defs) items.push_back(markweft::strip(d));
      std::string defn = markweft::join(items, ", ");
      if (o.nocomments) {
        static const markweft::Regex comments("\\([^)]*\\)");
        defn = comments.sub(defn, "");
      }
      if (o.wildcards == "remove") std::erase(defn, '*');
      if (o.wildcards == "hyphen") std::replace(defn.begin(), defn.end(), '*', '-');
      std::string lg(1, static_cast<char>(sec.letter == 'H' ? 'h' : 'g'));
      std::vector<std::string> parts = {"\\li \\bd " + kv->first.substr(1) + "\\bd*"};
      if (o.srclang && r.lemma && !r.lemma->empty()) parts.push_back("\\w" + lg + " " + *r.lemma + "\\w" + lg + "*");
      if (o.translit && r.translit && !r.translit->empty()) parts.push_back("\\wl " + *r.translit + "\\wl*");
      if (o.renderings && !defn.empty()) parts.push_back("\\k " + defn + "\\k*;");
      if (o.defn && !r.trans.empty()) parts.push_back(r.trans + ";");
      if (o.notes && r.notes && !r.notes->empty()) parts.push_back(*r.notes + ";");
      if (o.keyvref && r.head && !r.head->empty()) parts.push_back("\\xt $a(" + *r.head + ")\\xt*");
      // The semicolon separates parts, so the last part loses it. When a verse reference comes
      // last, the part before it keeps its own.
      if (parts.size() > 1 && parts.back().ends_with(";")) parts.back().pop_back();
      // The heading waits for the first entry, so a section without entries leaves no title.
      if (!headed) {
        out += "\n\\mt2 " + sec.title + "\n\\p\n";
        headed = true;
      }
      out += markweft::join(parts, " ") + "\n";
    }
  }
  if (o.index && revwds && !revwds->empty()) {
    std::optional<unicode::DUCET> tailoredTable;
    if (o.collation && !markweft::isBlank(*o.collation)) tailoredTable = unicode::tailored(*o.collation);
    // Null when no tailoring was asked for; otherwise it points into tailoredTable, which must
    // outlive the sorting and grouping below.
    const unicode::DUCET* table = tailoredTable ? &*tailoredTable : nullptr;
    std::vector<std::string> indexchars;
    if (o.indexchars) {
      for (const auto& c : *o.indexchars) indexchars.push_back(markweft::lower(c));
      // Longest first, because the search below changes its choice only for an earlier place: with
      // g and gr both at the start of great, gr is met first and stays.
      std::stable_sort(indexchars.begin(), indexchars.end(), [](const auto& a, const auto& b) {
        return markweft::cpLength(a) > markweft::cpLength(b);
      });
    }
    struct Row {
      std::string key, text;
      std::vector<std::string> nums;
    };
    std::vector<Row> rows;
    for (const auto& [text, nums] : *revwds) {
      std::vector<std::string> kept;
      for (const auto& n : nums)
        if ((n[0] != 'G' || o.greek) && (n[0] != 'H' || o.hebrew)) kept.push_back(n);
      // A rendering of switched-off numbers only has nothing to show.
      if (kept.empty()) continue;
      std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return numOrder(a) < numOrder(b); });
      std::string bare = text;
      std::erase(bare, '*');
      // Stars are left out of the sort key only, so *holy sorts as holy but is shown with its
      // star.
      rows.push_back({unicode::get_sortkey(bare, 0, unicode::SHIFTTRIM, table), text, kept});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    out += "\n\\mt2 " + o.indexTitle + "\n";
    std::string previous;
    bool open = false;
    for (const auto& row : rows) {
      std::string initial;
      if (!indexchars.empty()) {
        // A rendering with none of the index characters stays in the paragraph of the one before
        // it.
        initial = previous;
        std::size_t best = std::string::npos;
        for (const auto& c : indexchars) {
          auto p = row.text.find(c);
          if (p != std::string::npos && p < best) {
            best = p;
            initial = c;
          }
        }
      } else {
        auto ces = unicode::get_ces(row.text, unicode::NONIGNORE, table);
        if (!ces.empty()) initial = ces[0].substr(0, 2);
      }
      // The first rendering always opens a paragraph, even when it has no
      // initial, so that no rendering is left outside one.
      if (!open || initial != previous) {
        out += std::string(open ? "\n" : "") + "\n\\m ";
        open = true;
      }
      previous = initial;
      out += row.text + "\u200A(" + markweft::join(row.nums, ", ") + ") ";
    }
    if (open) out += "\n";
  }
  out += "\n\\singlecolumn\n\\strong-e\\*\n";
  return out;
}

void StrongsXrefs::writeIndex(const std::string& bkid, int cols, const fs::path& outpath, bool onlylocal,
                              const StrongsIndexOptions& o) {
  // The whole text is made before writing starts, so an error while building it leaves outpath
  // untouched.
  std::string text = indexText(bkid, cols, onlylocal, o);
  ownErrors([&] { markweft::writeFileBytes(outpath, text); });
}

StrongsIndexOptions StrongsXrefs::indexOptions(ViewModel& view) {
  StrongsIndexOptions o;
  // A switch that is not set is off, as its check box shows it.
  auto flag = [&](std::string_view id) { return truthy(view.get(id)); };
  o.majorlang = textOf(view, "fcb_strongsMajorLg");
  std::string fallback = textOf(view, "fcb_strongsFallbackProj");
  if (!fallback.empty() && fallback != "None" && view.prjTree)
    if (auto prj = view.prjTree->findProject(fallback)) o.fallbackRenderings = fs::path(prj->path) / "TermRenderings.xml";
  o.title = view.getvar("index_book_title", "", VarSet::Strongs);
  if (o.title.empty()) o.title = "Strong's Index";
  auto var = [&](const std::string& k, const std::string& dflt) {
    std::string v = view.getvar(k, "", VarSet::Strongs);
    return v.empty() ? dflt : v;
  };
  o.hebrewTitle = var("hebrew_section_title", "Hebrew");
  o.greekTitle = var("greek_section_title", "Greek");
  o.indexTitle = var("reverse_index_title", "Index");
  o.hebrew = flag("c_strongsHeb");
  o.greek = flag("c_strongsGrk");
  o.index = flag("c_strongsNdx");
  o.srclang = flag("c_strongsSrcLg");
  o.translit = flag("c_strongsTranslit");
  o.renderings = flag("c_strongsRenderings");
  o.defn = flag("c_strongsDefn");
  o.notes = flag("c_strongsNotes");
  o.keyvref = flag("c_strongsKeyVref");
  o.nocomments = flag("c_strongsNoComments");
  o.wildcards = textOf(view, "fcb_strongswildcards");
  // Without a context, collation and index characters keep their defaults.
  if (auto lmo = opts.context) {
    if (auto cr = lmo->getCollation(); cr && cr->text) o.collation = *cr->text;
    o.indexchars = lmo->getIndexList();
  }
  return o;
}

void StrongsXrefs::generateStrongsIndex(const std::string& bkid, int cols, const fs::path& outfile, bool onlylocal,
                                        ViewModel& view) {
  writeIndex(bkid, cols, outfile, onlylocal, indexOptions(view));
}

std::shared_ptr<StrongsData> makeStrongsData(const StrongsSpec& spec) {
  XrefSourceOptions o = sourceOptions(spec);
  StrongsFiles files;
  // When the spec names neither file, no renderings, filter or reverse index are loaded, and the
  // book can only show what the information file or a fallback project gives.
  files.localfile = spec.localfile;
  files.wanal = spec.wanal;
  return std::make_shared<StrongsXrefs>(spec.xrfile, o, files);
}

}  // namespace vellumix
