/*
 * Turns a script code and a set of switches into an ordered list of regex changes and, for some
 * scripts, TeX lines. A lookup finds a shared constant object in one table; given a settings
 * function, that object assembles its rules from pattern strings. Order within a list matters:
 * earlier rules insert or convert break marks freely, later ones take back those not wanted.
 * Context functions confine a rule by cutting the text up and passing only chosen pieces to the
 * substitution. The Indic classes share one rule builder and differ in their character classes,
 * with one extra rule for Tamil.
 */
#include "vellumix/job/scriptsnippets.h"

#include <map>

#include "markweft/reference.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"

namespace vellumix {

namespace {

using markweft::Regex;

constexpr unsigned None = Regex::None;

// ---- contexts ----

// Splits at line feeds and applies `sub` to the lines for which `pick`
// answers true.
std::string byLines(const Substitution& sub, const std::string& text, bool body) {
  // The marker must be followed by a blank, so a bare "\p" that fills its line gives no match and
  // counts as a line without a marker.
  static const Regex head(R"(\\(\S+) )", Regex::Anchored);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = text.find('\n', pos);
    // The line feed stays out of `line`, so no pattern can match across lines here and "\s" never
    // sees a line's end. A text that ends in a line feed yields a last empty line, which goes
    // through `sub` in both modes.
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    auto m = head.match(line);
    bool headline = !m;  // a line without a marker counts with the head lines
    if (m) {
      std::string mk = m->group(1);
      headline = mk == "id" || mk == "h" || mk == "h1";
    }
    // onlybody: lines without a marker are body lines too.
    bool apply = body ? !(m && headline) : headline;
    out += apply ? sub(line) : line;
    if (nl == std::string::npos) break;
    out += '\n';
    pos = nl + 1;
  }
  return out;
}

}  // namespace

ContextFn onlybody() {
  return [](const Substitution& sub, const std::optional<std::string>&, const std::string& text) {
    return byLines(sub, text, true);
  };
}

ContextFn nonbody() {
  return [](const Substitution& sub, const std::optional<std::string>&, const std::string& text) {
    return byLines(sub, text, false);
  };
}

ContextFn notattrib() {
  return [](const Substitution& sub, const std::optional<std::string>&, const std::string& text) {
    // A "|" with no marker after it on its line gives no match, so the text behind it is changed
    // like any other.
    static const Regex stretch(R"((?<!\\)\|[^\n]*?(?=\\[a-z*]))");
    std::string out;
    std::size_t last = 0;
    stretch.finditer(text, [&](const markweft::Match& m) {
      // Each piece goes to `sub` on its own, so anchors and lookarounds in a rule take the ends of
      // the piece for the ends of the text.
      out += sub(text.substr(last, m.bstart() - last));
      out.append(text, m.bstart(), m.bend() - m.bstart());
      last = m.bend();
      return true;
    });
    out += sub(text.substr(last));
    return out;
  };
}

ScriptSettings scriptSettings(ViewModel& view) {
  // Keeps a reference, so the view must outlive the returned function. The view is asked again at
  // each call.
  return [&view](std::string_view wid) { return truthy(view.get(wid)); };
}

std::shared_ptr<markweft::Environment> ScriptSnippet::getrefenv(ViewModel&) const {
  return std::make_shared<markweft::Environment>();
}
ChangeRules ScriptSnippet::regexes(const ScriptSettings&) const { return {}; }
std::string ScriptSnippet::tex(const ScriptSettings&) const { return {}; }
bool ScriptSnippet::isSyllableBreaking(const ScriptSettings&) const { return false; }

namespace {

// ---- the slash family: Thai, Lao, Tai Tham, New Tai Lue ----

struct SlashScript {
  std::string_view repeat;  // rule 2's repetition mark; empty: rules 1 and 2 are left out
  std::string_view block;   // the script's block as a class range
};

class Slashes : public ScriptSnippet {
 public:
  Slashes(std::string_view code, SlashScript s) : ScriptSnippet(code), s_(s) {}
  ChangeRules regexes(const ScriptSettings&) const override {
    ChangeRules r;
    const std::string block(s_.block);
    // The repetition mark lies inside the block, so the cleaning rules below would keep a break
    // before it; only the second rule here prevents that. Blanks lie outside the block, so for
    // "talu", which skips both rules, a break beside a blank is still removed further down.
    if (!s_.repeat.empty()) {
      r.push_back(makeChange(R"((\s)/)", R"(\1)", None));
      r.push_back(makeChange(R"(/([\s)" + std::string(s_.repeat) + "])", R"(\1)", None));
    }
    r.push_back(makeChange("/", "\u200B", None, notattrib()));
    // U+200B is itself outside the block, so a doubled slash collapses: for "//" between two
    // letters the first U+200B is the captured character and the second is dropped.
    r.push_back(makeChange("([^" + block + "])\u200B", R"(\1)", None));
    // The backslash is excepted so that a break directly before a marker, such as a closing "\w*",
    // survives.
    r.push_back(makeChange("\u200B([^\\\\" + block + "])", R"(\1)", None));
    r.push_back(makeChange("\u200B", "", None, nonbody()));
    return r;
  }

 private:
  SlashScript s_;
};

// ---- Myanmar ----

class Myanmar : public ScriptSnippet {
 public:
  Myanmar() : ScriptSnippet("mymr") {}
  std::vector<ScriptOption> dialogstruct() const override {
    return {{"c_scrmymrSyllable", "scripts/mymr/syllables", "Syllable line breaking", ""}};
  }
  bool isSyllableBreaking(const ScriptSettings& on) const override { return on("c_scrmymrSyllable"); }
  ChangeRules regexes(const ScriptSettings& on) const override {
    ChangeRules r;
    // The rules that drop a slash beside a blank, quote or section mark must precede the
    // conversion of "/" to U+200B, since they look for the slash itself.
    r.push_back(makeChange(R"((\s)/)", R"(\1)", None));
    r.push_back(makeChange(R"(([\u00ab\u2018\u201b\u201c\u201f\u2039\u2e02\u2e04\u2e09\u2e0c\u2e1c\u2e20])/)", R"(\1)",
                           Regex::DotAll));
    r.push_back(makeChange(R"(/([\u00bb\u2019\u201d\u203a\u2e03\u2e05\u2e0a\u2e0d\u2e1d\u2e21]))", R"(\1)",
                           Regex::DotAll));
    r.push_back(makeChange(R"(/([\s\u104a\u104b]))", R"(\1)", Regex::DotAll));
    r.push_back(makeChange("/", "\u200B", None, notattrib()));
    r.push_back(makeChange("\u200B", "", None, nonbody()));
    if (on("c_scrmymrSyllable")) {
      // One consonant with an optional variation selector. It is spliced into larger patterns as a
      // single unit without a capture group, so the group numbers there stay as written.
      const std::string cons =
          R"([\u1000-\u102a\u103f\u104c-\u1055\u105a-\u105d\u1061\u1065\u1066\u106e-\u1070\u1075-\u1081\u108e\u109e\u109f\ua9e0-\ua9e4\ua9e7-\ua9ef\ua9f8-\ua9fe\uaa60-\uaa6f\uaa71-\uaa7a\uaa7e\uaa7f]\ufe00?)";
      // What may follow inside a syllable: a sign, or U+1039 with the consonant stacked by it. The
      // bare "|" means that users of this string must wrap it in "(?:...)".
      const std::string ncons =
          R"([\u102b-\u103e\u1056-\u1059\u105e-\u1060\u1062-\u1064\u1067-\u106d\u1071-\u1074\u1082-\u108d\u108f\u109a-\u109d\ua9e5\ua9e6\uaa70\uaa7b-\uaa7d]|\u1039)" +
          cons;
      // Puts a break before each consonant that may open a syllable. The lookbehind refuses one
      // after a blank, a quote, an opening bracket or U+1039, which would split a stack. The
      // lookahead refuses one whose signs lead to U+103A, as it closes the syllable before, or to
      // a blank, so the last syllable before a blank stays attached.
      r.push_back(makeChange(R"((?<![\s\u1039"'\[\(\{\u2018-\u201f])()" + cons + ")(?!(?:" + ncons + R"()*[\s\u103a]))",
                             "\u200B\\1", None, onlybody()));
      r.push_back(makeChange(R"((\u103a\u1039)" + cons + R"()\u200b)", R"(\1)", None, onlybody()));
      // Takes back the break after the first syllable that follows a blank, so it has to run after
      // the inserting rule. Syllables A B C become A|B|C there and AB|C here.
      r.push_back(makeChange(R"((\s)" + cons + R"((?:\u1039)" + cons + ")*(?:" + ncons + R"()*)\u200b)", R"(\1)", None,
                             onlybody()));
    }
    return r;
  }
};

// ---- Indic scripts ----

class Indic : public ScriptSnippet {
 public:
  Indic(std::string_view code, IndicClasses cls, bool tamil = false)
      : ScriptSnippet(code), cls_(cls), tamil_(tamil) {}
  std::vector<ScriptOption> dialogstruct() const override {
    return {{"c_scrindicSyllable", "scripts/indic/syllables", "Syllable line breaking", ""},
            {"c_scrindicshowhyphen", "scripts/indic/showhyphen", "Show Hyphen", ""}};
  }
  bool isSyllableBreaking(const ScriptSettings& on) const override { return on("c_scrindicSyllable"); }
  ChangeRules regexes(const ScriptSettings& on) const override {
    // Without the syllable option there are no rules at all, and the hyphen option has no effect.
    // A soft hyphen shows a hyphen where the line breaks, U+200B shows nothing.
    if (!on("c_scrindicSyllable")) return {};
    std::string hyphenChar = on("c_scrindicshowhyphen") ? "\u00AD" : "\u200B";
    ChangeRules r = indicSyls(cls_, hyphenChar);
    // Runs last because it removes a break that the syllable rules put in: a consonant carrying
    // U+0BCD has no vowel and stays with the syllable before it.
    if (tamil_) r.push_back(makeChange(hyphenChar + R"(([\u0b95-\u0bb9]\u0bcd))", R"(\1)", None));
    return r;
  }

 private:
  IndicClasses cls_;
  bool tamil_;
};

// ---- Bengali ----

class Bengali : public ScriptSnippet {
 public:
  Bengali() : ScriptSnippet("beng") {}
  ChangeRules regexes(const ScriptSettings& on) const override {
    if (!on("c_letterSpacing")) return {};
    // Puts U+FDD0, a Unicode noncharacter, before a consonant cluster whose vowel sign is one of
    // U+09C7 to U+09CC, if a Bengali character precedes. The lookbehind leaves out U+09CD: at a
    // word's start the first consonant fails the test, and the match would otherwise begin at the
    // second one and split the cluster.
    return {makeChange(R"((?<=[\u0980-\u09cc\u09ce-\u09ff])([\u0985-\u09b9]\u09bc?(?:\u09cd[\u0985-\u09b9]\u09bc?)*)(?=[\u09c7-\u09cc]))",
                       "\uFDD0\\1", None, onlybody())};
  }
};

// ---- Arabic ----

class Arabic : public ScriptSnippet {
 public:
  Arabic() : ScriptSnippet("arab") {}
  std::vector<ScriptOption> dialogstruct() const override {
    return {{"c_scrarabrefs", "scripts/arab/lrcolon", "First verse on left", ""}};
  }
  std::string tex(const ScriptSettings&) const override {
    // \beginL and \endL open and close a left-to-right stretch, so the two hooks must stay a pair.
    return "\\sethook{start}{wg}{\\beginL}\n\\sethook{end}{wg}{\\endL}\n";
  }
};

// ---- Han ----

class Han : public ScriptSnippet {
 public:
  explicit Han(std::string_view code) : ScriptSnippet(code) {}
  std::vector<ScriptOption> dialogstruct() const override {
    return {{"c_scrcjkgrid", "scripts/cjk/grid", "Enabling horizontal gridding",
             "Align chapter numbers with grid and remove spaces before verses"},
            {"c_scrcjkhalfpunc", "scripts/cjk/halfpunc", "Automatic halfwidth punctuation pairs",
             "Adjust spacing of punctuation pairs so they take up a single full width character"}};
  }
  ChangeRules regexes(const ScriptSettings& on) const override {
    ChangeRules r;
    // The lookbehind keeps the blank that ends a marker, as in "\p \v 2". "\s" takes in line feeds
    // too, so a verse marker on its own line is joined to the text before it.
    if (on("c_scrcjkgrid")) r.push_back(makeChange(R"((?<!\\\S+)\s+(?=\\v\s))", "", None));
    if (on("c_scrcjkhalfpunc")) {
      // The set difference "--" needs this syntax version. "*" and the backslash are taken out of
      // the punctuation because they are parts of markers such as "\f*".
      constexpr unsigned V1 = Regex::Version1;
      // Moves the mark behind a footnote in front of it, so that both marks stand side by side for
      // the pair rules; it therefore comes first. The lookahead ends the note at the nearest
      // "\f*", and "." keeps it within one line.
      r.push_back(makeChange(
          R"(([\p{Po}\p{Pe}\p{Pf}--[*\\]])(\\f\s(?:.(?!\\f\*))*.\\f\*)([\p{Po}\p{Pe}\p{Pf}--[*\\]]))", R"(\1\3\2)",
          V1));
      // An inserted macro starts with a backslash, which no pair class holds, so its first mark
      // cannot pair again with the mark before it. Two marks of class Po in a row match none of
      // these rules and keep their width.
      r.push_back(makeChange(R"(([\p{Pe}\p{Pf}\p{Po}--[*\\]])([\p{Ps}\p{Pi}]))", R"(\\cjksqm\1\2)", V1));
      r.push_back(makeChange(R"(([\p{Ps}\p{Pi}])([\p{Ps}\p{Po}\p{Pi}--[*\\]]))", R"(\\cjksq\1\2)", V1));
      r.push_back(makeChange(R"(([\p{Pe}\p{Pf}])([\p{Pe}\p{Pf}\p{Po}--[*\\]]))", R"(\\cjksq\1\2)", V1));
      r.push_back(makeChange(R"(([\p{Po}--[*\\]])([\p{Pe}\p{Pf}]))", R"(\\cjksq\1\2)", V1));
    }
    return r;
  }
  std::string tex(const ScriptSettings& on) const override {
    std::vector<std::string> lines;
    if (on("c_scrcjkgrid")) lines.emplace_back("\\cjkgridchapterbox");
    if (on("c_scrcjkhalfpunc")) {
      // For marks 1em wide both macros advance 2em - 1em = 1em: \cjksq takes back half an em after
      // each mark, \cjksqm a whole em between them. The rules write these names under the same
      // setting, so change both together.
      lines.emplace_back("\\def\\cjksq#1#2{#1\\kern-.5em #2\\kern-.5em}");
      lines.emplace_back("\\def\\cjksqm#1#2{#1\\kern-1em #2}");
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
  }
};

// Character classes of the Indic scripts.
constexpr IndicClasses mlymClasses{R"(\u0D01-\u0D63\u0D7A-\u0D7F\u200C\u200D\u0324)",
                                   R"(\u0D15-\u0D39\u0D7A-\u0D7F)",
                                   R"(\u0324)",
                                   R"(\u0D4D)",
                                   R"(\u0D3E-\u0D4C\u0D57\u0D62\u0D63)",
                                   R"(\u0D02-\u0D03\u0D3D\u0324)",
                                   R"(\u0D05-\u0D14\u0D60\u0D61)"};
// The fields go by position and share one type, so swapped entries still compile. The virama field
// is empty here and U+0BCD is listed with the matras instead.
constexpr IndicClasses tamlClasses{R"(\u0B81-\u0BE3)", R"(\u0B95-\u0BB9)", R"(\u0324)", "",
                                   R"(\u0BBC-\u0BCC\u0BD7\u0BCD)", R"(\u0B82)", R"(\u0B85-\u0B94)"};
constexpr IndicClasses sinhClasses{R"(\u0D81-\u0DF3)", R"(\u0D9A-\u0DC6)", R"(\u0324)", R"(\u0DCA)",
                                   R"(\u0DCF-\u0DF3)", R"(\u0D82)", R"(\u0D85-\u0D96)"};
// U+0C4D is both virama and vowel modifier, so a consonant ending in it also matches `syll1`,
// without the lookahead of `syll2`.
constexpr IndicClasses teluClasses{R"(\u0C01-\u0C63\u0C7F)",
                                   R"(\u0C15-\u0C39\u0C58\u0C59)",
                                   R"(\u0324)",
                                   R"(\u0C4D)",
                                   R"(\u0C3E-\u0C4C\u0C55\u0C56\u0C62\u0C63)",
                                   R"(\u0C01-\u0C03\u0C4D)",
                                   R"(\u0C05-\u0C14\u0C60\u0C61)"};
// With U+0CBC as a consonant modifier, a consonant and its nukta are matched as one unit.
constexpr IndicClasses kndaClasses{R"(\u0C81-\u0CE3\u0CF1\u0CF2)",
                                   R"(\u0C95-\u0CB9\u0CDE)",
                                   R"(\u0324\u0CBC)",
                                   R"(\u0CCD)",
                                   R"(\u0CBE-\u0CCC\u0CD5\u0CD6\u0CE2\u0CE3)",
                                   R"(\u0C82-\u0C83\u0CBD)",
                                   R"(\u0C85-\u0C94\u0CE0\u0CE1)"};
constexpr IndicClasses oryaClasses{R"(\u0B01-\u0B63\u0B70\u0B71)",
                                   R"(\u0B15-\u0B39\u0B5C\u0B5D\u0B5F\u0B70\u0B71)",
                                   R"(\u0324\u0B3C)",
                                   R"(\u0B4D)",
                                   R"(\u0B3E-\u0B4C\u0B56\u0B57\u0B62\u0B63)",
                                   R"(\u0B01-\u0B03\u0B4D)",
                                   R"(\u0B05-\u0B14\u0B60\u0B61)"};

// Built at the first call, which the language makes thread-safe for a local static. The objects
// keep string views, so the codes and classes passed here must be literals or other static data.
// std::less<> allows a lookup by string_view.
const std::map<std::string, std::shared_ptr<const ScriptSnippet>, std::less<>>& classes() {
  static const auto table = [] {
    std::map<std::string, std::shared_ptr<const ScriptSnippet>, std::less<>> t;
    t["thai"] = std::make_shared<Slashes>("thai", SlashScript{"\\u0e46", "\\u0E00-\\u0E7F"});
    t["laoo"] = std::make_shared<Slashes>("laoo", SlashScript{"\\u0ec6", "\\u0E80-\\u0EFF"});
    t["lana"] = std::make_shared<Slashes>("lana", SlashScript{"\\u1aa7", "\\u1A20-\\u1A7F"});
    t["talu"] = std::make_shared<Slashes>("talu", SlashScript{"", "\\u1980-\\u19DF"});
    t["mymr"] = std::make_shared<Myanmar>();
    t["arab"] = std::make_shared<Arabic>();
    t["mlym"] = std::make_shared<Indic>("mlym", mlymClasses);
    t["taml"] = std::make_shared<Indic>("taml", tamlClasses, true);
    t["sinh"] = std::make_shared<Indic>("sinh", sinhClasses);
    t["telu"] = std::make_shared<Indic>("telu", teluClasses);
    t["knda"] = std::make_shared<Indic>("knda", kndaClasses);
    t["orya"] = std::make_shared<Indic>("orya", oryaClasses);
    t["beng"] = std::make_shared<Bengali>();
    t["hans"] = std::make_shared<Han>("hans");
    t["hant"] = std::make_shared<Han>("hant");
    return t;
  }();
  return table;
}

}  // namespace

// Marks every syllable, then clears the edges of each word so that a break has at least two
// syllables on either side. With "-" as the break character, KAA MA LA VA goes through
// -KAA-MA-LA-VA, KAA-MA-LA-VA, KAAMA-LA-VA and KAAMA-LAVA; a word of three syllables ends with
// none.
ChangeRules indicSyls(const IndicClasses& c, const std::string& h) {
  const std::string wordChars(c.wordChars), cons(c.cons), cmod(c.cmodifiers), vir(c.viramas), matras(c.matras),
      vmod(c.vmodifiers), indV(c.indVowels);
  // "=" and the break character count as word characters, so neither ends a word.
  const std::string nonWordChar = "(?:[^=" + h + wordChars + "])";
  // Unlike the form above it also matches at either end of the text, so words at the edges of a
  // line are trimmed too.
  const std::string gNonWordChar = "([^=" + h + wordChars + "]|^|$)";
  const std::string consPattern = "[" + cons + "][" + cmod + "]*";
  // An empty virama class leaves "[][...]": a leading "]" is a literal, so
  // the class holds "]", "[" and the joiners (consonant runs join up).
  const std::string viramasPattern = "[" + vir + R"(][\u200c\u200d\u0324]*)";
  const std::string optMatras = "[" + matras + vmod + "]*";
  const std::string syll1 = "(?:(?:" + consPattern + viramasPattern + ")*" + consPattern + optMatras + ")";
  const std::string syll2 =
      "(?:(?:" + consPattern + viramasPattern + ")*" + consPattern + viramasPattern + "(?=" + nonWordChar + "))";
  const std::string syll3 = "(?:[" + indV + "][" + vmod + "]*)";
  const std::string gSyll = "(" + syll1 + "|" + syll2 + "|" + syll3 + ")";
  ChangeRules r;
  r.push_back(makeChange(gSyll, h + "\\1", None, onlybody()));
  r.push_back(makeChange(gNonWordChar + h, R"(\1)", None, onlybody()));
  r.push_back(makeChange(gNonWordChar + gSyll + h, R"(\1\2)", None, onlybody()));
  r.push_back(makeChange(h + gSyll + gNonWordChar, R"(\1\2)", None, onlybody()));
  // This rule and the next keep a Malayalam chillu, as a single character or as consonant, virama
  // and joiner, with the syllable before it. Their code points do not occur in the other scripts.
  r.push_back(makeChange(h + R"((?=[\u0d7a-\u0d7f]))", "", None, onlybody()));
  r.push_back(makeChange(h + R"((?=[\u0d23\u0d28\u0d30\u0d32\u0d33\u0d15]\u0d4d\u200d))", "", None, onlybody()));
  return r;
}

std::shared_ptr<const ScriptSnippet> scriptSnippet(std::string_view code) {
  auto it = classes().find(code);
  return it == classes().end() ? nullptr : it->second;
}

std::shared_ptr<const ScriptClass> scriptClass(std::string_view name) {
  std::string lower(name);
  // std::tolower is undefined for negative values other than EOF, and bytes above 127 may be
  // negative as plain char, hence the cast.
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return scriptSnippet(lower);
}

}  // namespace vellumix
