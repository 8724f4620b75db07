/*
 * Turns the host's hyphenated word list into TeX hyphenation exceptions and puts soft hyphens into
 * running text from the same kind of list. In this code words enter the map through the
 * constructor, which keys them and then analyses the keys, so the split pattern fits the map.
 * Generation cleans the host's lines, filters, cuts or extends them by the words of the job's
 * books, and writes the TeX file; reading back takes the words out of that file's frame. Inside a
 * list "-" is a break point, while a real hyphen is the character given in the options.
 */
#include "vellumix/textprep/hyphen.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_search.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.hyphen"); }

const std::string kSoftHyphen = "\u00AD";

// Tests the character's general category, as one bit, against the letter and mark categories
// together. Digits, punctuation and format characters such as U+200D fail.
bool isLetterOrMark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// Letters, marks, "-", U+2010 and U+2011 only.
bool isWordText(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = markweft::nextCodePoint(s, i);
    // U+00AD is a format character, so a word that already holds a soft hyphen fails here. An
    // empty text passes.
    if (!isLetterOrMark(c) && c != U'-' && c != U'\u2010' && c != U'\u2011') return false;
  }
  return true;
}

// The text to replace must not be empty, or find would match without consuming anything. The
// search goes on behind the inserted text, so replacing "-" by "-" comes to an end.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Takes out break points only; a real hyphen such as U+2010 stays in the key. The map, the book
// filter and the check for words already listed all compare by this key.
std::string keyOf(const std::string& word) { return markweft::lower(replaceAll(word, "-", "")); }

// Drops the empty piece after a final line end but keeps blank lines, so an index plus one is the
// line's number in the file. A "\r" is left for the callers to strip.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines = markweft::split(text, "\n");
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Strips twice, because blanks behind a byte order mark reach the edge only once the mark is gone.
std::string cleanLine(const std::string& raw) {
  std::string s = replaceAll(markweft::strip(raw), "\uFEFF", "");
  return markweft::strip(s);
}

// A line that holds a word: not empty, no comment mark, no blank inside.
bool isWordLine(const std::string& raw) {
  std::string s = cleanLine(raw);
  if (s.empty() || s.front() == '#') return false;
  std::size_t i = 0;
  while (i < s.size())
    if (markweft::isSpace(markweft::nextCodePoint(s, i))) return false;
  return true;
}

// What reading the host's word list gives.
struct HostWords {
  std::vector<std::string> words;  // in file order
  long excluded = 0;               // hyphenated lines with other characters
};

// The header is every line before the first word line, however many there
// are, so that no word is taken for a header line and no header line for a
// word.
HostWords readHostWords(const std::string& text, const HyphenationOptions& opts) {
  HostWords out;
  auto lines = splitLines(text);
  auto first = std::find_if(lines.begin(), lines.end(), isWordLine);
  // From here on isWordLine is not asked again. A later blank line drops out for want of a break
  // point, and a line with both a break point and inner blanks is counted as excluded.
  for (auto it = first; it != lines.end(); ++it) {
    std::string s = cleanLine(*it);
    // The listed characters are ASCII, so erasing single bytes cannot damage a multi-byte
    // character. This comes before the test for "*", so a quote in front does not hide that mark.
    std::erase_if(s, [](char c) { return std::string_view("\",;:!?'").find(c) != std::string_view::npos; });
    // Real hyphens must go first; in the other order the break points would become real hyphens as
    // well. By default "co-op=er=ate" ends as "co", U+2010, "op-er-ate".
    s = replaceAll(replaceAll(s, "-", opts.hyphen), "=", "-");
    if (opts.strict && !s.starts_with('*')) continue;
    s.erase(0, s.find_first_not_of('*'));  // all of it when it is only "*"
    if (s.find('-') == std::string::npos) continue;
    if (!isWordText(s)) {
      ++out.excluded;
      continue;
    }
    // The length includes the "-" signs: "ab=cd" has become "ab-cd" with 5 and is dropped,
    // "hy-phen" has 7 and stays. Words dropped here do not count as excluded.
    if (!s.starts_with('-') && markweft::cpLength(s) > 5) out.words.push_back(std::move(s));
  }
  return out;
}

// Book word to the number of times the job's books use it (lower case).
std::map<std::string, long> bookWordCounts(HyphenationSource& view) {
  std::map<std::string, long> counts;
  for (const auto& bk : view.jobBooks())
    if (bk) counts = bk->getwords(std::move(counts), nullptr, true);
  return counts;
}

// The words of `counts`, most frequent first (equal counts in map order).
std::vector<std::string> byFrequency(const std::map<std::string, long>& counts) {
  std::vector<std::string> words;
  for (const auto& [w, n] : counts) words.push_back(w);
  std::stable_sort(words.begin(), words.end(), [&](const auto& a, const auto& b) { return counts.at(a) > counts.at(b); });
  return words;
}

// Sorts by the words as listed, break signs included, not by their keys: "hy-phen-at-ed" counts as
// 13, not 10.
std::string texWordList(const std::map<std::string, std::string>& wordlist) {
  std::vector<std::string> words;
  for (const auto& [k, w] : wordlist) words.push_back(w);
  std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    auto la = markweft::cpLength(a), lb = markweft::cpLength(b);
    return la != lb ? la > lb : a < b;  // UTF-8 byte order is code-point order
  });
  std::string out;
  for (const auto& w : words) out += w + "\n";
  return out;
}

// A character class item for one code point, safe whatever the character.
std::string classItem(char32_t c) {
  // Eight hex digits hold any 32-bit value. to_chars writes no end mark, so the string is bounded
  // by res.ptr; "]" gives 5d between the braces.
  char buf[8];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
  return "\\x{" + std::string(buf, res.ptr) + "}";
}

}  // namespace

Hyphenation::Hyphenation(const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (std::string key = keyOf(w); !key.empty()) wordlist[key] = w;
  analyse();
}

std::string Hyphenation::texName(const std::string& prjid) { return "hyphen-" + jobFileStem(prjid) + ".tex"; }

fs::path Hyphenation::texPath(const std::string& prjid, const fs::path& prjdir) {
  return prjdir / "shared" / "vellumix" / texName(prjid);
}

std::string Hyphenation::get(std::string_view key, std::string_view dflt) const {
  auto it = wordlist.find(std::string(key));
  return it == wordlist.end() ? std::string(dflt) : it->second;
}

// Clears the old results first, so it can run again after the map has changed, even to an empty
// one.
void Hyphenation::analyse() {
  chars_.clear();
  splitre_.reset();
  has2010 = false;
  if (wordlist.empty()) return;
  for (const auto& [k, w] : wordlist) {
    std::size_t i = 0;
    while (i < k.size()) chars_.insert(markweft::nextCodePoint(k, i));
  }
  if (chars_.empty()) return;  // only the empty key: nothing to look for
  has2010 = chars_.contains(U'\u2010');
  // Matches stretches of characters that no key holds; "(?i)" lets capitals count as key
  // characters too. The group makes split return the separators as well, so candidate words stand
  // at even indexes and join restores the full text.
  std::string pattern = "(?i)([^";
  for (char32_t c : chars_) pattern += classItem(c);
  pattern += "]+)";
  splitre_ = std::make_shared<const markweft::Regex>(pattern);
}

std::string Hyphenation::get_hyphen_char() const { return has2010 ? "\u2010" : "-"; }

void Hyphenation::outTeX(const fs::path& path) const {
  std::string out = "\\catcode\"200C=12\n\\catcode\"200D=12\n\\hyphenation{\n";
  out += texWordList(wordlist);
  out += "}";
  if (!path.parent_path().empty()) fs::create_directories(path.parent_path());
  ownErrors([&] { markweft::writeFileBytes(path, out); });
}

// Looks up whole stretches between separators. The hyphen is replaced before the split, because a
// key with a real hyphen is found only if the text holds the same character.
std::string Hyphenation::hyphenate(const std::string& text, const std::string& hyphenchar) const {
  std::string t = replaceAll(text, "-", hyphenchar);
  if (!splitre_) return t;
  auto parts = splitre_->split(t);
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    const std::string& s = parts[i];
    if (s.empty()) continue;
    const std::string low = markweft::lower(s);
    auto it = wordlist.find(low);
    if (it == wordlist.end()) continue;
    const std::string h = markweft::lower(it->second);
    std::string res;
    if (s == low) {
      res = replaceAll(h, "-", kSoftHyphen);
    } else {
      // Cuts the original letters at the lengths of the lower-case pieces: "Hyphenated" with
      // pieces of 2, 4, 2 and 2 gives "Hy", "phen", "at" and "ed".
      std::size_t at = 0;  // code points of s used
      const auto pieces = markweft::split(h, "-");
      for (std::size_t p = 0; p < pieces.size(); ++p) {
        std::size_t n = markweft::cpLength(pieces[p]);
        // The last piece takes all that is left, so no text is lost where lower case differs in
        // length from the original.
        if (p + 1 == pieces.size()) n = std::string::npos;
        if (p > 0) res += kSoftHyphen;
        res += markweft::cpSlice(s, static_cast<long>(at),
                                 n == std::string::npos ? std::nullopt : std::optional<long>(at + n));
        if (n != std::string::npos) at += n;
      }
    }
    // Has to come before the assignment below, because s refers to parts[i].
    MW_LOG(logger(), markweft::loglevel::TRACE6, "hyphenated " + s + " as " + res);
    parts[i] = std::move(res);
  }
  return markweft::join(parts, "");
}

Hyphenation Hyphenation::fromTeXFile(const std::string& prjid, const fs::path& prjdir) {
  const fs::path path = texPath(prjid, prjdir);
  if (!markweft::isFile(path)) return {};
  auto text = universalopen(path);
  std::vector<std::string> words;
  if (!text) return {};
  const auto lines = splitLines(*text);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    // Skips the frame that outTeX puts around the words.
    if (line.starts_with('\\') || line.starts_with('{') || line.starts_with('}')) continue;
    std::string w = markweft::strip(line);
    if (w.empty()) continue;
    if (keyOf(w).empty())
      MW_WARNING(logger(), path.string() + " line " + std::to_string(n + 1) + ": '" + w + "' is no word; left out");
    else
      words.push_back(std::move(w));
  }
  return Hyphenation(words);
}

Hyphenation Hyphenation::fromLMOXFile(HyphenationSource& view, const std::string& prjid, const fs::path& prjdir,
                                      const HyphenationOptions& opts) {
  Hyphenation res;
  const fs::path infile = prjdir / "hyphenatedWords.txt";
  const fs::path outfile = texPath(prjid, prjdir);
  if (!markweft::isFile(infile)) {
    res.m1 = "Failed to Generate Hyphenation List";
    res.m2 = prjid + " Lumora Project's Hyphenation file not found:\n" + infile.string();
    return res;
  }
  HostWords host = readHostWords(universalopen(infile).value_or(""), opts);
  std::vector<std::string>& words = host.words;
  const ChangeRules rules = view.scriptRules();
  // Counts entries, not distinct keys. The message uses it, and after a cut to the limit it still
  // tells how many were gathered.
  std::size_t c = words.size();
  if (c == 0) {
    res.m1 = "Hyphenation List Empty";
    res.m2 = prjid + " Lumora Project's Hyphenation file does not contain any " + (opts.strict ? "approved " : "") +
             "entries:\n" + infile.string();
    if (opts.strict)
      res.m2 +=
          "\nThe option 'Only Use Approved Hyphenation Words' was enabled. Try disabling that option and try again.";
    return res;
  }

  std::string extra;
  // With a short list, no rules and no filter the books are not read at all.
  if (c >= listlimit || !rules.empty() || opts.inbooks) {
    const auto counts = bookWordCounts(view);
    // Filtering before the limit is tested may bring a long list below it, and then nothing is
    // cut.
    if (opts.inbooks) {
      std::erase_if(words, [&](const std::string& w) { return !counts.contains(keyOf(w)); });
      c = words.size();
    }
    if (c >= listlimit) {
      auto uses = [&](const std::string& w) {
        auto it = counts.find(keyOf(w));
        return it == counts.end() ? 0L : it->second;
      };
      // Puts the least used words last, and among equally used ones the shortest, so that resize
      // drops those. A word the books lack has 0 uses.
      std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        long ua = uses(a), ub = uses(b);
        return ua != ub ? ua > ub : markweft::cpLength(a) > markweft::cpLength(b);
      });
      words.resize(listlimit);
      extra = "\n\nThat is too many for XeTeX! List truncated to longest " + std::to_string(listlimit) +
              " words found in the active sources.";
    } else if (opts.addsyls && !rules.empty()) {
      std::set<std::string> keys;
      for (const auto& w : words) keys.insert(keyOf(w));
      std::vector<std::string> added;
      for (const auto& w : byFrequency(counts)) {
        // Keeps listed and added words together within the limit; the most frequent candidates
        // come first, so the rarest miss out.
        if (c + added.size() >= listlimit) break;
        if (markweft::cpLength(w) < 7 || keys.contains(keyOf(w))) continue;
        if (!isWordText(w)) {
          ++host.excluded;
          continue;
        }
        std::string r = runChanges(rules, std::nullopt, w).value_or(w);
        // An equal length is taken to mean that the rules inserted no break. "bananas" with two
        // U+00AD inserted grows from 7 to 9 and is stored as "ba-na-nas".
        if (markweft::cpLength(r) == markweft::cpLength(w)) continue;
        added.push_back(replaceAll(replaceAll(r, "\u00AD", "-"), "\u200B", "-"));
      }
      std::stable_sort(added.begin(), added.end(), [](const std::string& a, const std::string& b) {
        return markweft::cpLength(a) > markweft::cpLength(b);
      });
      words.insert(words.end(), added.begin(), added.end());
      extra = "\n" + std::to_string(added.size()) + " additional words were added using syllable-based rules." +
              "\nResulting in a total of " + std::to_string(words.size()) + " words in the hyphenation list.";
    }
  }

  // Replaces the whole object, so the messages must be set afterwards. If the book filter has left
  // no word, the file is still written, with its frame alone.
  res = Hyphenation(words);
  res.outTeX(outfile);
  if (res) {
    res.m1 = "Hyphenation List Generated";
    res.m2 = std::to_string(c) + " words were gathered from Lumora's hyphenation word list." + extra;
    if (host.excluded > 0)
      res.m2 += "\n\nNote: " + std::to_string(host.excluded) + " words containing non-Letters and non-Marks" +
                "\n(ZWJ, ZWNJ, etc.) have not been included in the hyphenation list.";
  } else {
    res.m1 = "Hyphenation List was NOT Generated";
    res.m2 = "No valid words were found in Lumora's Hyphenation List";
  }
  return res;
}

}  // namespace vellumix
