// makelocalChanges: the fixed rules of one book, appended in the order in
// which they run.  A condition about what the user chose asks the model
// (`chosen`); several switches hold "%" when their option is chosen, and only
// the model knows which.  A switch the dictionary lacks adds no rule.
#include "vellumix/job/jobrules.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/scriptsnippets.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_books.h"

namespace vellumix {

namespace {

using markweft::Regex;
// The default flag of a rule. Passing S replaces it instead of adding to it, so ^ and $ then no
// longer match at every line; a rule that needs both must say M | S.
constexpr unsigned M = Regex::Multiline;
constexpr unsigned S = Regex::DotAll;

// A whole number written as text (blanks around it allowed), else no value.
std::optional<long long> parseWhole(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  // std::from_chars reads a minus sign but refuses a plus sign, so the plus is taken off by hand.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must use up the whole text: "12a" stops early and gives no value, and neither does
  // an empty text or one too large for long long.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A setting read as a whole number: `dflt` when absent or no value, a
// number truncated, a text parsed; JobSettingError for any other text.
long long wholeSetting(const TexModel& model, std::string_view key, long long dflt) {
  // The order of the tests decides how each kind of value is read: true counts as 1, 2.9 becomes
  // 2, and text goes through parseWhole. Text that is no whole number throws, so a mistyped
  // setting is not silently replaced by the default.
  SettingValue v = model.get(key);
  if (v.isNone()) return dflt;
  if (const bool* b = v.boolean()) return *b ? 1 : 0;
  if (const auto* i = std::get_if<long long>(&v.variant())) return *i;
  if (const auto* d = std::get_if<double>(&v.variant())) return static_cast<long long>(*d);
  if (auto n = parseWhole(settingText(v))) return *n;
  throw JobSettingError("The setting " + std::string(key) + " must be a whole number, not '" + settingText(v) + "'");
}

// Whether the dictionary holds the switch `key` and its option is not chosen.
bool offButSet(const TexModel& model, const std::string& key) { return model.contains(key) && !model.chosen(key); }

bool isPeriph(const std::string& bk) {
  const auto& p = nonScriptureBooks();
  return std::find(p.begin(), p.end(), bk) != p.end();
}

// Appends to a list owned by the caller, which must outlive this object. Rules run in the order of
// the add calls. The source location is a default argument so that it names the place of the add
// call; a helper wrapped around add would have to pass its own caller's location on.
class RuleList {
 public:
  explicit RuleList(ChangeRules& out) : out_(out) {}
  void add(std::string_view pattern, std::string_view repl, unsigned flags = M, ChangeRule::Context ctx = {},
           SourceLocation loc = SourceLocation::current()) {
    out_.push_back(makeChange(pattern, repl, flags, std::move(ctx), loc));
  }
  void add(std::string_view pattern, ReplaceFn fn, unsigned flags = M, ChangeRule::Context ctx = {},
           SourceLocation loc = SourceLocation::current()) {
    out_.push_back(makeChange(pattern, ChangeRule::Replacement(std::move(fn)), flags, std::move(ctx), loc));
  }
  void append(const ChangeRules& rules) { out_.append(rules); }

 private:
  ChangeRules& out_;
};

// The few context patterns below are compiled once per process and shared
// by every book's rules (a compiled pattern never changes).
std::shared_ptr<const Regex> contextPattern(std::string_view pattern) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Regex>, std::less<>> compiled;
  // Held for both lookup and insertion, because jobs on several threads may ask for the same
  // pattern. Entries are never removed, and the caller shares ownership of the pattern it gets.
  std::lock_guard lock(mutex);
  auto it = compiled.find(pattern);
  if (it == compiled.end()) it = compiled.emplace(std::string(pattern), std::make_shared<const Regex>(pattern, M)).first;
  return it->second;
}

// Makes the context that confines a rule to the stretches matching the pattern, such as the text
// after \ft or \xt. The rules that bind numbers to names use it to leave the verse text alone.
ChangeRule::Context within(std::string_view pattern) {
  auto ctx = make_contextsfn(std::nullopt, {contextPattern(pattern)});
  return ctx ? ChangeRule::Context(*ctx) : ChangeRule::Context{};
}

// Cuts the book down to a part. A reference with chapter and verse plus a word starts at that
// word; otherwise the reference must end in a plain chapter number. A reference such as "RUT 3:5"
// without a word fits neither form and adds no rule.
void sliceRules(const TexModel& model, RuleList& r) {
  const std::string ref = model.text("slice/ref");
  if (ref.empty()) return;
  std::optional<long long> endch;
  const std::string word = model.text("slice/word");
  if (auto m = bcvref().match(ref); m && !word.empty()) {
    const std::string book = m->group(1), c = m->group(2), v = m->group(3);
    // Replaces everything from the chapter marker up to the word by U+FFFF, a new line and the
    // chosen marker. The next rule relies on that U+FFFF to find where the front part ends, so the
    // two must stay in this order. If the word is not found, the second rule has nothing to match
    // either.
    r.add(R"(\\c )" + c + R"(\s.+?\\v )" + Regex::escape(v) + R"(\s.+?()" + Regex::escape(word) + ")",
          R"(\uFFFF\n\\)" + templateLiteral(model.text("slice/marker")) + R"( \1)", S);
    r.add(R"(\\mt\d?\s*.+\uFFFF\n)",
          R"(\\vid|bkid=")" + book + R"(" chapter=")" + c + R"(" verse=")" + v + R"("\\*\n)", S);
    // The first chapter no longer wanted: chapter 3 with a length of 2 gives 5, so chapters 3 and
    // 4 stay.
    endch = std::stoll(c) + wholeSetting(model, "slice/length", 0);
  } else {
    auto blank = ref.find(' ');
    auto s = parseWhole(blank == std::string::npos ? ref : ref.substr(blank + 1));
    if (s && *s > 0) {
      r.add(R"(\\mt\d?\s*.+(\\c )" + std::to_string(*s) + R"(\s))", R"(\1)", S);
      endch = *s + wholeSetting(model, "slice/length", 0);
    }
  }
  // Under DotAll the pattern runs to the end of the text, so this chapter goes together with all
  // that follows it.
  if (endch) r.add(R"(\\c )" + std::to_string(*endch) + R"(\s.+)", "", S);
}

void figureRules(TexModel& model, ViewModel* printer, const std::string& bk, RuleList& r) {
  // A figure's text runs to its end marker; its caption may hold character
  // markup (\w river|lemma="x"\w*), so backslashes other than "\fig" are
  // part of it.
  const std::string inFig = R"((?:[^\\]|\\(?!fig[\s*|])))";
  // Figures stay only when they are switched on and the book is a peripheral one. For any other
  // book they are all removed and the rules below are not added. inFig cannot cross another \fig,
  // so an unclosed figure does not take the text up to the next one with it.
  if (!(model.asBool("document/ifinclfigs") && isPeriph(bk))) {
    r.add(R"(\\fig[\s|])" + inFig + R"(+?\\fig\*)", "");
    return;
  }
  if (model.asBool("document/iffigexclwebapp"))
    r.add(R"((?i)\\fig )" + inFig + R"(*?\bloc="[aw]+")" + inFig + R"(*?\\fig\*)", "");
  // Null without a printer or when its pictures are not a Piclist; the rule below then removes
  // each figure it matches. The rule keeps this raw pointer, so the list must still exist when the
  // rules are run.
  const Piclist* pics = printer ? dynamic_cast<const Piclist*>(printer->picinfos.get()) : nullptr;
  const std::string prefix = bk + (printer ? printer->digSuffix : std::string());
  r.add(R"re(\\fig.*?(?:src|file)="([^"]+?)".*?\\fig\*)re", [pics, prefix](ChangeRun&, const markweft::Match& m) {
    std::optional<std::string> anchor = pics ? pics->getAnchor(m.group(1), prefix) : std::nullopt;
    if (!anchor) return std::string();
    // Only what follows the first blanks of the anchor goes into the milestone: "RUT 1.5" gives
    // \zfiga|1.5\*. Anchors whose remainder starts with "k." leave nothing in the text.
    std::size_t i = anchor->find_first_of(" \t");
    std::string rest;
    if (i != std::string::npos) {
      i = anchor->find_first_not_of(" \t", i);
      if (i != std::string::npos) rest = anchor->substr(i);
    }
    if (rest.starts_with("k.")) return std::string();
    return "\\zfiga|" + rest + "\\*";
  });
  // An anchor milestone in its attribute form (the map book's, a module's)
  // gives the macro package its place alone; its values may hold escaped
  // quotes, bars and backslashes.
  r.add(R"re(\\zfiga\s*\|(?:[^\\]|\\[\\|"])*?\bid="([^"]*)"(?:[^\\]|\\[\\|"])*\\\*)re", R"(\\zfiga|\1\\*)");
  if (model.asBool("document/iffighiderefs")) {
    r.add(R"((\\fig [^\\]+?\|)([0-9:.\-,\u2013\u2014]+?)(\\fig\*))", R"(\1\3)");
    // The optional end of the range is a group inside the ref group, so the tail of the figure is
    // group 4 and not 3.
    r.add(R"((\\fig .+?)(ref="\d+[:.]\d+([-,\u2013\u2014]\d+)?")(.*?\\fig\*))", R"(\1\4)");
  }
}

void orphanRules(const TexModel& model, RuleList& r) {
  const std::string n = std::to_string(wholeSetting(model, "texpert/maxorphanlength", 8));
  // An unset version, or one above 3, uses the adjustable length; versions 1 to 3 keep fixed
  // limits of 9 characters in poetry and 8 in paragraphs.
  const long long ver = wholeSetting(model, "texpert/lmoxversion", 0);
  if (ver == 0 || ver > 3) {
    // Joins a short last word of a poetry line to the word before it with U+2000 in place of the
    // blank. The word before may have at most 6 characters, which limits how much is held
    // together. tidyRules later removes stray blanks around the U+2000.
    r.add(R"((\\q\d?(\s?\r?\n?\\v)?( \S+)+( (?!\\)[^\\\s]{1,6})) ([\S]{1,)" + n + R"(}\s*\n))", R"(\1\u2000\5)", M);
    // The same for the end of a paragraph. A letter and its combining marks count as one here, so
    // marked scripts are not cut off early by the limit.
    r.add(R"((?<=\\[^ctm][^\\]+)(\s+[^ 0-9\\\n\u2000\u00A0]{1,6}) ((?:\p{L}\p{M}*|[^ 0-9\\\n\u2000]){1,)" + n +
              R"(}\n(?:\\[pmqsc]|$)))",
          R"(\1\u2000\2)", S);
  } else {
    r.add(R"((\\q\d?(\s?\r?\n?\\v)?( \S+)+( (?!\\)[^\\\s]{1,6})) ([\S]{1,9}\s*\n))", R"(\1\u2000\5)", M);
    r.add(R"((?<=\\[^ctm][^\\]+)(\s+[^ 0-9\\\n\u2000\u00A0]{1,6}) ([^ 0-9\\\n\u00A0\u2000]{1,8}\n(?:\\[pmqsc]|$)))",
          R"(\1\u2000\2)", S);
  }
}

void noteRules(const TexModel& model, RuleList& r) {
  struct Kind {
    const char* key;
    const char* mkr;
  };
  for (Kind k : {Kind{"fn", "f"}, Kind{"xr", "x"}}) {
    const std::string key(k.key), m(k.mkr);
    // This rule must come before the one for omitted callers, which looks for a literal "-" and so
    // also finds the callers written here. The blank in the pattern keeps longer markers such as
    // \fr out.
    if (model.asBool("notes/" + key + "override")) {
      const char* caller = model.asBool("notes/if" + key + "autocallers") ? "+" : "-";
      r.add(R"(\\)" + m + R"( ([^\\\s]+))", R"(\\)" + m + " " + caller);
    }
    // The blanks after a caller-less note go while callers are not omitted.
    if (offButSet(model, "notes/" + key + "omitcaller"))
      r.add(R"((\d )(\\[)" + m + R"(] - .*?\\[)" + m + R"(]\*)\s+)", R"(\1\2)");
  }
}

void tagScript(const std::string& code, RuleList& r) {
  struct Tag {
    const char* code;
    const char* script;
    const char* mkr;
  };
  for (Tag t : {Tag{"hebr", "Hebr", "wh"}, Tag{"grek", "Grek", "wg"}}) {
    // Text in the document's own script needs no tagging, so that script is skipped.
    if (code == t.code) continue;
    const std::string sc(t.script), w(t.mkr);
    // Punctuation and characters shared between scripts may stand inside a tagged run. The
    // backslash belongs to those sets too and is taken out again, otherwise a run could swallow
    // the next marker.
    const std::string h = R"(\p{sc=)" + sc + R"(}\p{P}\p{sc=Zinh}\p{sc=Zyyy}--\\)";
    // The lookbehind skips text that already stands after the same marker, with or without a plus
    // sign. A run needs at least one character of the script itself, so punctuation alone is not
    // tagged. The set difference in the pattern needs Version1.
    r.add(R"((?<!\\[+]?)" + w + R"([^\\]*)(\s+)([)" + h + R"(][\s)" + h + R"(]*[\p{sc=)" + sc + R"(}][\s)" + h +
              R"(]*\b))",
          R"(\1\+)" + w + R"( \2\+)" + w + "*", M | Regex::Version1);
  }
}

void snippetRules(TexModel& model, ViewModel* printer, const std::string& bk, const LocalChangesOptions& opts,
                  RuleList& r) {
  std::vector<const SnippetRuleEntry*> entries;
  for (const auto& e : opts.snippets) entries.push_back(&e);
  // Stable, so entries of equal order keep the sequence they have in the options. Pointers are
  // sorted, which leaves the options unchanged.
  std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->order < b->order; });
  for (const auto* e : entries) {
    bool on;
    // With a printer its widget decides and the value is also written into the model; without one
    // the model's own value is used and nothing is written. The write comes before the entry's
    // regexes are asked for, as they read the model.
    if (printer) {
      SettingValue v = printer->get(e->widget);
      if (e->valuefn) {
        model.set(e->key, v);
        on = e->valuefn(v);
      } else {
        on = truthy(v);
        model.set(e->key, on ? "true" : "false");
      }
    } else {
      on = e->valuefn ? e->valuefn(model.get(e->key)) : model.asBool(e->key);
    }
    if (on && e->regexes && !(e->key == "snippets/fancyintro" && isPeriph(bk))) r.append(e->regexes(model));
  }
}

void tidyRules(RuleList& r) {
  // Takes up to one blank on either side into the U+2000, so a joined pair keeps a single space.
  // It has to follow all rules that insert U+2000.
  r.add(R"((?<!\\\S+)\s?\u2000\s?)", "\u2000");
  r.add(" {2,}", " ");
  r.add(R"(\s+(?=\\ior\*))", "");
  std::string chars;
  for (const auto& sc : _specialchars) chars += sc.chr;
  // Turns each listed special character into the macro of its name, except directly after a marker
  // or in the text following a marker that begins with f or x.
  r.add(R"((?<!\\\S*|\\[fx][^\\]*)([)" + Regex::escape(chars) + R"(])(\s?))", [](ChangeRun&, const markweft::Match& m) {
    const std::string c = m.group(1);
    std::string name;
    for (const auto& sc : _specialchars)
      if (sc.chr == c) name = sc.name;
    const std::string blank = m.group(2);
    // TeX skips blanks after a control word. A blank that followed the character would be lost, so
    // \space is written in front of it; without one, a single blank merely ends the name.
    return "\\" + name + (blank.empty() ? std::string(" ") : "\\space" + blank);
  });
  r.add(R"(^\s*(?=\\id))", "");
}

}  // namespace

// Doubles backslashes so that text from the settings can stand in a replacement template. Without
// this a text holding \1 would insert the first group instead of itself.
std::string templateLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Builds the list anew on each call and returns a reference into the model, so the result of an
// earlier call is no longer valid. The numbered order matters: later rules work on text that
// earlier ones have already changed.
const ChangeRules& makelocalChanges(TexModel& model, ViewModel* printer, const std::string& bk,
                                    const LocalChangesOptions& opts) {
  model.localChanges = ChangeRules();
  // r refers to the list just created inside the model, so model.localChanges must not be replaced
  // again before the end of this function.
  RuleList r(*model.localChanges);
  const bool periph = isPeriph(bk);

  // 1. The writing system's own rules come first.
  const std::string script = model.text("document/script");
  // The first 8 characters of the setting are dropped and the rest is the script code; a value of
  // 8 characters or fewer gives no code and no script rules. Without a printer the script's rules
  // see every switch as off.
  const std::string code = script.size() > 8 ? script.substr(8) : std::string();
  if (auto cls = code.empty() ? nullptr : scriptSnippet(code))
    r.append(printer ? cls->regexes(*printer) : cls->regexes([](std::string_view) { return false; }));

  // 2. Glossary keywords get their key written out.
  if (bk == "GLO") {
    if (model.asBool("document/filterglossary") && printer) filterGlossary(model, *printer);
    // A key is added only when the keyword holds a blank: "bread of life" becomes "bread of
    // life|breadoflife", while a single word stays as it is.
    r.add(R"(\\k\s+([^|\\]+)\s*(?=\\)\\k\*)", [](ChangeRun&, const markweft::Match& m) {
      std::string t = m.group(1);
      if (t.find(' ') == std::string::npos) return "\\k " + t + "\\k*";
      std::string key = t;
      std::erase(key, ' ');
      return "\\k " + t + "|" + key + "\\k*";
    }, S);
  }
  // Separates a chapter or verse number from a marker directly behind it, so \v 3\wj becomes \v 3
  // \wj.
  r.add(R"((\\[cv] [^ \\\r\n]+)(\\))", R"(\1 \2)", S);                                   // 3.
  if (model.asBool("texpert/removextreflinks")) r.add(R"(\\ref (.+?)\|loc=".+?"\\ref\*)", R"(\1)", S);  // 4.
  r.add(R"((\\h ?\r?\n))", "", S);                                                      // 5.
  sliceRules(model, r);                                                                 // 6.
  if (model.chosen("document/ifchaplabels")) {                                          // 7.
    // (An unset label or book list holds no value: no label, every book.)
    const std::string label = model.givenText("document/clabel");
    const auto books = markweft::split(model.givenText("document/clabelbooks"));
    if (!label.empty() && (books.empty() || std::find(books.begin(), books.end(), bk) != books.end()))
      r.add(R"((\\c ))", R"(\\cl )" + templateLiteral(label) + R"(\n\1)", S);
  }
  // The lookahead leaves out chapter 1 only: in "10" the 1 is followed by a digit, so chapter 10
  // does get its page break.
  if (model.asBool("document/pagebreakallchs")) r.add(R"(\\c (?!1\D))", R"(\\pb\n\\c )", S);  // 8.
  r.add(R"(\\(ide|rem|sts|restore|pubinfo)( .*?)?\n(?=\\))", "");                      // 9.
  // Removes notes that hold nothing but a caller, an origin reference and bare markers; any real
  // text after another marker keeps the note.
  r.add(R"(\\(f|fe|ef|x)\s+\S+?\s*(\\(xo|fr)\s+[^\\]+|\\\S+\s*)*?\\\1\*)", "");         // 10.
  // 11. and 12.: notes that are not printed go; a note never takes text
  // beyond its verse with it.
  if (offButSet(model, "notes/includefootnotes")) r.add(R"(\\f\s+(?:(?!\\[vc]\s).)*?\\f\*)", "");
  if (offButSet(model, "notes/includexrefs")) r.add(R"(\\x\s+(?:(?!\\[vc]\s).)*?\\x\*)", "");
  if (!model.asBool("studynotes/includesidebar")) r.add(R"(\\esb.+?\\esbe)", "", S);  // 13.
  if (model.asBool("studynotes/includextfn")) {                                     // 14.
    if (model.chosen("studynotes/showcallers"))
      r.add(R"(\\ef \- )", R"(\\ef + )", S);
    else
      r.add(R"(\\ef . )", R"(\\ef - )", S);
  } else {
    r.add(R"(\\ef( (?:(?!\\[vc]\s).)*?)\\ef\*)", "", S);
  }
  // Runs after rule 12, so these references survive even when ordinary cross-references were
  // removed. From here on they are \x notes, and the later note rules treat them alike.
  if (model.asBool("notes/showextxrefs"))  // 15.
    r.add(R"(\\ex)", R"(\\x)", S);
  else
    r.add(R"(\\ex( (?:(?!\\[vc]\s).)*?)\\ex\*)", "", S);
  // Under DotAll this takes everything from the first chapter on and leaves only what stands
  // before it.
  if (!model.asBool("document/ifmainbodytext")) r.add(R"(\\c .+)", "", S);  // 16.
  if (model.asBool("notes/glossaryfootnotes") && printer) makeGlossaryFootnotes(model, *printer, bk);  // 17.
  if (const std::string v = model.text("document/glossarymarkupstyle"); v.size() == 2 && v != "ai")  // 18.
    r.add(R"(\\\+?w ((?:[^|\\]|\\xts.*?\\\*)+?)(\|[^|]+?)?\\\+?w\*)", glossaryMarkup(v, R"(\1)"));
  figureRules(model, printer, bk, r);                                                      // 19.
  // The pattern covers \r lines as well as \s lines, so switching section heads off removes
  // parallel references whatever rule 21 is set to.
  if (!model.asBool("document/sectionheads")) r.add(R"(\\[sr]\d? .+)", "");                // 20.
  if (!model.asBool("document/parallelrefs")) r.add(R"(\\r .+)", "");                      // 21.
  if (model.asBool("document/preventorphans")) orphanRules(model, r);                      // 22.
  // A first word of up to three characters is tied to the next: "\v 12 In the" gets a no-break
  // space after "In", so the verse number and a tiny word cannot end a line alone.
  if (model.asBool("document/preventwidows"))                                              // 23.
    r.add(R"((\\v \d+([-,]\d+)? [\w]{1,3}) )", R"(\1\u00A0)");
  if (!model.asBool("document/showxtrachapnums") && periph) r.add(R"((\\c \d+ ?\r?\n))", "");  // 24.
  if (model.asBool("document/glueredupwords"))                                              // 25.
    r.add(R"((?<=[ ])(\w{3,}) \1(?=[\s,.!?]))", R"(\1\u2000\1)");
  // Any colons and one blank before the \ft or \xt are matched along with the quotation, so an
  // existing colon is not doubled.
  if (model.asBool("notes/addcolon")) r.add(R"((\\[fx]q .+?):* ?(\\[fx]t))", R"(\1: \2)");  // 26.
  // Ties a single digit to the word after it, as in "1 Samuel". The lookbehind leaves out the 2 of
  // "12 men", and the context keeps the rule inside notes and references.
  r.add(R"((?<![\p{Nd}\p{L}])(\p{Nd})\s(\p{L}))", R"(\1\u00A0\2)", M, within(R"((\\(?:[xf]t|ref)\s[^\\]+))"));  // 27.
  r.add(R"((?<!\\\S*)(\p{L}+)\s(\p{Nd}+[:.]\p{Nd}+))", R"(\1\u00A0\2)", M,
        within(R"((\\(?:[xf]t|ref)\s[^\|\\]+))"));  // 28.
  if (model.asBool("notes/keepbookwithrefs")) {  // 29.
    r.add(R"((\p{Nd}?[^\s\p{Nd}\-\\,;]{3,}[^\\\s]*?)\s(\p{Nd}+[:.]\p{Nd}+(-\p{Nd}+)?))", R"(\1\u2000\2)", M,
          within(R"((\\(?:[xf]t|ref)\s[^\\|]+))"));
    r.add(R"((\s\S) )", R"(\1\u2000)", M, within(R"((\\[xf]t\s[^\\]+))"));
  }
  r.add(R"((\\(xo|fr)\s+[^\\]+?)\s*\\)", R"(\1\u00A0\\)");  // 30.
  noteRules(model, r);                                        // 31.
  if (model.asBool("notes/frverseonly")) r.add(R"(\\fr \p{Nd}+[:.](\p{Nd}+))", R"(\\fr \1)");  // 32.
  if (model.asBool("notes/xrverseonly")) r.add(R"(\\xo \p{Nd}+[:.](\p{Nd}+))", R"(\\xo \1)");  // 33.
  // Only a hyphen with a blank on one side changes, not one between letters. The lookbehind spares
  // the "-" that stands as a note's caller, which must stay a plain hyphen.
  if (model.asBool("paragraph/ifnbhyphens"))                                                     // 34.
    r.add(R"((?<!\\(?:f|x|ef|fe)\s)((?<=\s)-|-(?=\s)))", "\u2011");
  // Leaves the text as it is and only records column ranges while the rules run: \tc1-2 stores
  // "tc", an empty alignment, "1" and "2". The rule holds a reference to the model, which must
  // therefore outlive it.
  r.add(R"(\\(t[hc])([cr]?)(\d+)-(\d+))", [&model](ChangeRun&, const markweft::Match& m) {  // 35.
    model.tablespans.insert({m.group(1), m.group(2), m.group(3), m.group(4)});
    return m.group(0);
  });
  if (model.asBool("project/autotaghebgrk")) tagScript(code, r);  // 36.
  if (model.asBool("document/toc") && model.asBool("document/multibook")) {  // 37.
    // A table needs one title column at least: with none chosen (a
    // configuration that never had the window's choice made) the first
    // is used, as the window switches it on.
    bool any = false;
    // With only the second column chosen the \toc1 and \toc3 lines go. With none chosen n = 1 is
    // spared, so only \toc2 and \toc3 go.
    for (int n = 1; n <= 3; ++n) any = any || model.asBool("document/usetoc" + std::to_string(n));
    for (int n = 1; n <= 3; ++n)
      if (!model.asBool("document/usetoc" + std::to_string(n)) && (any || n > 1))
        r.add(R"((\\toc)" + std::to_string(n) + R"( [^\n]+\n))", "", M | S);
  }
  if (model.asBool("fancy/enableornaments") && model.asBool("fancy/endofbook") && !periph &&  // 38.
      markweft::lower(model.text("fancy/endofbookpdf")).ends_with(".pdf"))
    r.add(R"(\Z)", R"(\n)");
  snippetRules(model, printer, bk, opts, r);  // 39.
  // Last, because it cleans up blanks and special characters that any rule before it may have put
  // in, those of the snippets included.
  tidyRules(r);                               // 40.
  return *model.localChanges;
}

}  // namespace vellumix
