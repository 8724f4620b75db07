// FontRef and its text forms.  Every form is written and read here, so a
// change to one form is made once for both directions.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "vellumix/services/font.h"

namespace vellumix {

namespace {

// Keys that texComponents writes plainly, as slant=0.15, while an OpenType feature gets a plus
// sign, as +smcp=1.
const char* const pseudoFeats[] = {"embolden", "slant", "extend", "mapping", "color", "letterspace"};

bool isPseudo(const std::string& k) {
  for (const char* p : pseudoFeats)
    if (k == p) return true;
  return false;
}


// Takes the whole text or nothing: 0.2 with spaces around it reads as 0.2, while 0.2x and an empty
// text give nullopt. std::from_chars ignores the locale, so the decimal sign is a point
// everywhere.
std::optional<double> toDouble(const std::string& s) {
  std::string t = markweft::strip(s);
  double d = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), d);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
  return d;
}

// A missing value counts as false, and so do an empty text, false, no, off and 0, in capitals or
// small letters. Other text is true, even 0.0, because text is not read as a number.
bool truthy(const std::optional<markweft::Value>& v) {
  if (!v) return false;
  if (auto b = std::get_if<bool>(&*v)) return *b;
  if (auto i = std::get_if<long long>(&*v)) return *i != 0;
  if (auto d = std::get_if<double>(&*v)) return *d != 0;
  if (auto s = std::get_if<std::string>(&*v)) {
    std::string l = markweft::lowerAscii(markweft::strip(*s));
    return !(l.empty() || l == "false" || l == "no" || l == "off" || l == "0");
  }
  return false;
}

// Splits "key=value" at its one "="; more than one is an error.
std::pair<std::string, std::string> keyValue(const std::string& piece) {
  auto parts = markweft::split(piece, "=");
  if (parts.size() != 2) throw FontError("Cannot read the font feature: " + piece);
  return {markweft::strip(parts[0]), markweft::strip(parts[1])};
}

// Splits at any of `seps`, keeping empty pieces.
std::vector<std::string> splitAny(const std::string& s, std::string_view seps) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (seps.find(c) != std::string_view::npos)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The words of a feature entry: split at commas, semicolons and colons (with
// the white space around them) and at runs of white space.
std::vector<std::string> featWords(const std::string& s) {
  std::vector<std::string> out;
  for (auto& piece : splitAny(s, ",;:"))
    for (auto& w : markweft::split(piece)) out.push_back(w);
  return out;
}

// Regular and Medium are known styles with an empty flag; an unknown style such as Condensed gives
// nullopt. texComponents writes both kinds out as words when asked for style words.
std::optional<std::string> styleFlagOf(const std::string& style) {
  static const std::map<std::string, std::string> fontstylemap = {
      {"", ""},      {"Regular", ""},     {"Medium", ""},           {"Bold", "/B"},
      {"Italic", "/I"}, {"Oblique", "/I"}, {"Bold Italic", "/BI"}, {"Bold Oblique", "/BI"}};
  auto it = fontstylemap.find(style);
  if (it == fontstylemap.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// The text form loses the type: the number 2 and the text 2 both give 2. Whatever goes through
// asConfig and fromConfig therefore comes back as text.
std::string featValueText(const markweft::Value& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&v)) return markweft::floatRepr(*d);
  if (auto b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  return "None";
}

// Bold Italic sets both flags and leaves style empty; Condensed Bold sets isBold and leaves
// Condensed. With no st the style stays unset, which differs from empty: styleText then gives
// nothing, whatever the flags say.
FontRef::FontRef(std::string n, const std::optional<std::string>& st, FontUse use)
    : name(std::move(n)),
      isGraphite(use.isGraphite),
      isCtxtSpace(use.isCtxtSpace),
      feats(std::move(use.feats)),
      lang(std::move(use.lang)) {
  if (!st) return;
  std::vector<std::string> words = markweft::split(*st, " ");
  auto takeFirst = [&](const char* w) {
    auto it = std::find(words.begin(), words.end(), w);
    if (it == words.end()) return false;
    words.erase(it);
    return true;
  };
  isBold = takeFirst("Bold");
  isItalic = takeFirst("Italic");
  takeFirst("Regular");
  style = markweft::join(words, " ");
}

std::string FontRef::styleText() const {
  if (!style) return "";
  // style comes first even when empty, so bold alone gives a leading space before Bold; fromConfig
  // strips it.
  std::vector<std::string> words = {*style};
  if (isItalic) words.push_back("Italic");
  if (isBold) words.push_back("Bold");
  return markweft::join(words, " ");
}

// Writes name, style, two true or false fields, then the features and the language, all joined by
// bars. The features use the same bar, so each becomes a field of its own on reading. Without
// features an empty field is left, which fromConfig skips.
std::string FontRef::asConfig() const {
  std::vector<std::string> fields = {name, styleText(), isGraphite ? "true" : "false", isCtxtSpace ? "true" : "false"};
  std::vector<std::string> fs;
  for (auto& [k, v] : feats) fs.push_back(k + "=" + featValueText(v));
  fields.push_back(markweft::join(fs, "|"));
  if (lang) fields.push_back("language=" + *lang);
  return markweft::join(fields, "|");
}

FontRef FontRef::fromConfig(const std::string& s) {
  auto parts = markweft::split(s, "|");
  if (parts.size() < 3) throw FontError("Cannot read the font setting: " + markweft::excerpt(s));
  bool gr = markweft::lowerAscii(parts[2]) == "true";
  bool ctxt = false;
  std::size_t first = 3;
  if (parts.size() >= 4) {
    std::string f4 = markweft::lowerAscii(parts[3]);
    // The fourth field is optional. If it is neither true nor false it is taken as the first
    // feature: in Name|Bold|true|smcp=1 reading goes on from index 3, so smcp=1 is kept.
    if (f4 == "true" || f4 == "false") {
      ctxt = f4 == "true";
      first = 4;
    }
  }
  FontFeats feats;
  std::optional<std::string> lang;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i].find('=') == std::string::npos) continue;
    auto pieces = markweft::split(parts[i], "=");
    if (pieces.size() != 2) throw FontError("Cannot read the font feature: " + parts[i]);
    if (pieces[0] == "language")
      lang = pieces[1];
    else
      feats.set(pieces[0], pieces[1]);
  }
  return FontRef(parts[0], markweft::strip(parts[1]),
                 {.isGraphite = gr, .isCtxtSpace = ctxt, .feats = std::move(feats), .lang = std::move(lang)});
}

FontRef FontRef::fromLegacy(const std::map<std::string, std::string>& section,
                            const std::map<std::string, std::string>& fontSection) {
  auto opt = [](const std::map<std::string, std::string>& m, const char* k) {
    auto it = m.find(k);
    return it == m.end() ? std::string() : it->second;
  };
  // A trailing size: white space, an optional comma, white space and digits.
  std::string name = opt(section, "name");
  std::size_t end = name.size();
  while (end > 0 && markweft::isSpace(static_cast<unsigned char>(name[end - 1]))) --end;
  std::size_t digits = end;
  while (digits > 0 && markweft::isAsciiDigit(name[digits - 1])) --digits;
  std::size_t ws = digits;
  while (ws > 0 && markweft::isSpace(static_cast<unsigned char>(name[ws - 1]))) --ws;
  // For "Example Font, 12" the digits start at 14 and the white space at 13; the comma moves ws to
  // 12 and the name becomes "Example Font". "Font12" keeps its digits, because ws then equals
  // digits.
  if (digits < end && ws < digits) {
    if (ws > 0 && name[ws - 1] == ',') --ws;
    while (ws > 0 && markweft::isSpace(static_cast<unsigned char>(name[ws - 1]))) --ws;
    name.resize(ws);
  }
  FontFeats feats;
  if (markweft::lowerAscii(opt(section, "fakeit")) == "true") {
    for (const char* k : {"embolden", "slant"}) {
      auto d = toDouble(opt(section, k));
      if (d && *d != 0) feats.set(k, *d);
    }
  }
  std::string gr = markweft::lowerAscii(opt(fontSection, "usegraphite"));
  const bool graphite = gr == "true" || gr == "yes" || gr == "on" || gr == "1";
  FontRef r(name, opt(section, "style"), {.isGraphite = graphite, .feats = feats});
  // keep has to be true, or updateFeats would clear the embolden and slant values set above.
  r.updateFeats(opt(fontSection, "features"), true);
  return r;
}

FontRef FontRef::fromDialog(const FontDialogValues& values) {
  const auto& [name, style, gr, ctxt, featstring, bi, fontextend, fontdigits] = values;
  FontRef r(name, style, {.isGraphite = gr, .isCtxtSpace = ctxt});
  // Runs before the fields below, because without keep it clears feats; a later field that sets a
  // key also wins over the same key typed in featstring.
  r.updateFeats(featstring);
  if (bi) {
    if (bi->first != "0") r.feats.set("embolden", bi->first);
    if (bi->second != "0") r.feats.set("slant", bi->second);
  }
  // A width of 1 is stored as no feature at all, which also removes an extend typed in featstring.
  if (fontextend != "1")
    r.feats.set("extend", fontextend);
  else
    r.feats.erase("extend");
  if (fontdigits && markweft::lowerAscii(*fontdigits) != "default" && !fontdigits->empty()) {
    // Reads the first character, which the test for an empty text above makes valid. Khmer becomes
    // mappings/khmerdigits, and getMapping turns that back into Khmer.
    bool capital = (*fontdigits)[0] >= 'A' && (*fontdigits)[0] <= 'Z';
    // A built-in set is named with a capital; a project's mapping file keeps its name.
    r.feats.set("mapping", "mappings/" + (capital ? markweft::lower(*fontdigits) + "digits" : *fontdigits));
  }
  return r;
}

std::string FontRef::getMapping() const {
  auto m = feats.get("mapping");
  if (!m) return "Default";
  std::string v = featValueText(*m);
  if (v.rfind("mappings/", 0) != 0) return "Default";
  std::string rest = v.substr(9);
  auto d = rest.find("digits");
  if (d == std::string::npos || d == 0) return rest;
  std::string out = rest.substr(0, d);
  // Capitals go to the first letter and to a letter after a hyphen, so arabic-farsi gives
  // Arabic-Farsi.
  for (std::size_t i = 0; i < out.size(); ++i)
    if ((i == 0 || out[i - 1] == '-') && out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
  return out;
}

std::optional<std::string> FontRef::getFake(const std::string& key) const {
  auto v = feats.get(key);
  if (!v) return std::nullopt;
  return featValueText(*v);
}

// Reads two notations. With an equals sign anywhere in the text, items look like smcp=1; without
// one, words are taken in pairs, so "smcp 1 liga 0" sets two features. Parsed values are laid over
// defaults, or over the language's own entry in langfeats, which replaces defaults rather than
// adding to them.
std::pair<std::optional<std::string>, FontFeats> parseFeatString(const std::optional<std::string>& s,
                                                                 const FontFeats& defaults,
                                                                 const std::map<std::string, FontFeats>& langfeats) {
  if (!s || s->empty()) return {std::nullopt, defaults};
  std::optional<std::string> lang;
  const FontFeats* base = &defaults;
  FontFeats parsed;
  auto words = featWords(*s);
  if (s->find('=') != std::string::npos) {
    for (auto& w : words) {
      if (w.find('=') == std::string::npos) continue;
      // An item that is not one name and one value ("smcp==1") is refused;
      // the others still count.
      auto parts = markweft::split(w, "=");
      if (parts.size() != 2) continue;
      std::string k = markweft::strip(parts[0]), v = markweft::strip(parts[1]);
      // An equals sign with spaces around it arrives as a word of its own and has no name, so it
      // is dropped.
      if (k.empty()) continue;
      if (markweft::lowerAscii(k) == "language") {
        lang = v;
        if (auto it = langfeats.find(v); it != langfeats.end()) base = &it->second;
      } else {
        parsed.set(k, v);
      }
    }
  } else {
    // The test on i + 1 keeps the value inside the list: an odd last word has no value and is left
    // out.
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) parsed.set(markweft::strip(words[i], "\""), words[i + 1]);
  }
  FontFeats out = *base;
  for (auto& [k, v] : parsed) out.set(k, v);
  return {lang, out};
}

// With keep, old features and language stay unless s names them again; without it both start
// empty.
void FontRef::updateFeats(const std::string& s, bool keep) {
  auto [l, f] = parseFeatString(s);
  if (!keep) {
    feats.clear();
    lang.reset();
  }
  if (l) lang = l;
  for (auto& [k, v] : f) feats.set(k, v);
}

// Leaves out the four keys that fromDialog sets from fields of their own. Passing this text to
// updateFeats without keep would therefore lose them.
std::string FontRef::asFeatStr() const {
  std::vector<std::string> out;
  for (auto& [k, v] : feats)
    if (k != "embolden" && k != "slant" && k != "mapping" && k != "extend") out.push_back(k + "=" + featValueText(v));
  if (lang) out.push_back("language=" + *lang);
  return markweft::join(out, ", ");
}

// Asks for Bold before Italic, the other way round from styleText, and counts the flags even when
// style is unset.
TTFont::Ptr FontRef::getTtfont() const {
  std::vector<std::string> words;
  if (style && !style->empty()) words.push_back(*style);
  if (isBold) words.push_back("Bold");
  if (isItalic) words.push_back("Italic");
  return TTFont::get(name, markweft::join(words, " "));
}

// Not const: it may switch isGraphite off on this object, and callers see the new value
// afterwards. In the feature list, pseudo features are plain, Graphite features use the font's own
// names where it has them, and the rest take a plus sign.
FontRef::TeXParts FontRef::texComponents(bool styleFlags, bool withStyleWords) {
  TTFont::Ptr tt = getTtfont();
  // A font that is found and has no Graphite tables cannot be rendered with
  // Graphite.  A font that is not found says nothing: the user's choice stays.
  if (tt->filename && !tt->isGraphite) isGraphite = false;
  TeXParts p;
  std::string st = style.value_or("");
  auto sflag = styleFlagOf(st);
  p.name = name;
  if (withStyleWords && !st.empty() && (!sflag || sflag->empty())) p.name += " " + st;
  if (sflag) p.flags += *sflag;
  if (isGraphite) p.flags += "/GR";
  if (styleFlags && isBold) p.flags += "/B";
  if (styleFlags && isItalic) p.flags += "/I";
  std::vector<std::string> fs;
  for (auto& [k, v] : feats) {
    std::string val = featValueText(v);
    if (isPseudo(k)) {
      fs.push_back(k + "=" + val);
    } else if (isGraphite) {
      std::string key = tt->feats.get(k).value_or(k);
      if (key.empty()) key = k;
      auto num = std::holds_alternative<long long>(v) ? std::optional<long long>(std::get<long long>(v))
                                                      : markweft::parseAsciiInt(val);
      if (num) {
        auto fv = tt->featvals.find(k);
        if (fv != tt->featvals.end())
          if (auto vn = fv->second.get(static_cast<int>(*num))) val = *vn;
      }
      fs.push_back(key + "=" + val);
    } else {
      fs.push_back("+" + k + "=" + val);
    }
  }
  p.feats = markweft::join(fs, ":");
  return p;
}

std::string FontRef::asTeXFont(bool /*inarchive*/) {
  TeXParts p = texComponents(true, true);
  std::string s = p.name + p.flags;
  if (lang) s += ":language=" + *lang;
  if (!p.feats.empty()) s += ":" + p.feats;
  return s;
}

// With the same font as regular, the font fields are erased and only bold and italic are settled
// against regular, unless options.force is set. Otherwise name, features and spacing are worked
// out in full.
void FontRef::updateTeXStyle(StyleRecord& sty, const std::optional<FontRef>& regular, const TeXStyleOptions& options) {
  const bool force = options.force, noStyles = options.noStyles;
  if (!force && regular && _iseq(*regular, true)) {
    sty.erase("FontName");
    sty.erase("ztexFontFeatures");
    sty.erase("ztexFontGrSpace");
    if (noStyles) return;
    // If only regular has the trait, an explicit false is written; if only this font has it, true.
    // If both have it the field is erased, and if neither has it the field stays as it was.
    for (auto [key, mine, theirs] : {std::tuple{"Bold", isBold, regular->isBold},
                                     std::tuple{"Italic", isItalic, regular->isItalic}}) {
      if (theirs && !mine)
        sty.set(key, false);
      else if (mine && !theirs)
        sty.set(key, true);
      else if (mine && theirs)
        sty.erase(key);
    }
    return;
  }
  // Has to come before the test of isGraphite below, which it may clear. With noStyles the flags
  // go into the name as /B and /I, and the Bold and Italic fields are not written.
  TeXParts p = texComponents(noStyles, false);
  sty.set("FontName", name + p.flags);
  if (!feats.empty()) {
    std::string text = ":";
    if (lang) text += "language=" + *lang + ":";
    sty.set("ztexFontFeatures", text + p.feats);
  } else {
    sty.erase("ztexFontFeatures");
  }
  if (isCtxtSpace && isGraphite)
    sty.set("ztexFontGrSpace", std::string("2"));
  else
    sty.erase("ztexFontGrSpace");
  if (!noStyles) {
    sty.set("Bold", isBold);
    sty.set("Italic", isItalic);
  }
}

// Reads back the text that texComponents makes: flags such as /GR/BI first, then the pieces. The
// flags must come first, since isGraphite decides how a piece is understood. Without keep only
// feats is cleared; lang stays until a language piece sets it.
void FontRef::updateTeXFeats(const std::string& s, bool keep) {
  if (!keep) feats.clear();
  std::size_t i = 0;
  while (i < s.size() && s[i] == '/') {
    std::size_t j = s.find_first_of(":;,/", i + 1);
    if (j == std::string::npos) j = s.size();
    std::string word = markweft::lowerAscii(s.substr(i + 1, j - i - 1));
    if (word.empty()) {
      i = j;
      break;
    }
    if (word == "gr")
      isGraphite = true;
    else {
      if (word.find('b') != std::string::npos) isBold = true;
      if (word.find('i') != std::string::npos) isItalic = true;
    }
    i = j;
  }
  TTFont::Ptr tt;
  for (auto& piece : splitAny(s.substr(i), ",;:")) {
    // "+smcp" and "-liga", as XeTeX writes OpenType features, switch a
    // feature on and off.
    if (piece.size() > 1 && (piece[0] == '+' || piece[0] == '-') && piece.find('=') == std::string::npos) {
      feats.set(piece.substr(1), std::string(piece[0] == '+' ? "1" : "0"));
      continue;
    }
    if (piece.empty() || piece.find('=') == std::string::npos) continue;
    auto [k, v] = keyValue(piece);
    if (markweft::lowerAscii(k) == "language") {
      lang = v;
      continue;
    }
    if (isGraphite) {
      if (!tt) tt = getTtfont();
      // A feature name from the font becomes its id and a value name its number; names the font
      // does not know are kept as written.
      if (auto id = tt->featnames.find(k); id != tt->featnames.end()) {
        k = id->second;
        auto names = tt->featvalnames.find(k);
        if (names != tt->featvalnames.end())
          if (auto n = names->second.find(v); n != names->second.end()) v = std::to_string(n->second);
      }
    } else if (!k.empty() && k[0] == '+') {
      k.erase(0, 1);
    }
    feats.set(k, v);
  }
}

std::optional<FontRef> FontRef::fromTeXStyle(const StyleRecord& sty) {
  auto fn = sty.get("FontName");
  if (!fn) return std::nullopt;
  std::string fontname = featValueText(*fn);
  bool gr = false, bold = false, italic = false;
  std::string trimmed = markweft::strip(fontname);
  // A name in square brackets is a file path. If the file exists its family name is used, else the
  // bracketed text stays the name.
  if (trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    std::string path = trimmed.substr(1, trimmed.size() - 2);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) fontname = TTFont::get(std::nullopt, "", path)->family;
  } else {
    // The writer puts the flags at the end of the name: take them off.
    for (auto slash = fontname.rfind('/'); slash != std::string::npos; slash = fontname.rfind('/')) {
      // Flags are taken from the right: Name/GR/BI gives up bi, then gr. An unknown word after a
      // slash belongs to the name and stops the loop.
      std::string flag = markweft::lowerAscii(markweft::strip(fontname.substr(slash + 1)));
      if (flag == "gr")
        gr = true;
      else if (flag == "b" || flag == "i" || flag == "bi") {
        bold = bold || flag.find('b') != std::string::npos;
        italic = italic || flag.find('i') != std::string::npos;
      } else {
        break;
      }
      fontname.resize(slash);
    }
  }
  // The style is empty and not unset, so that styleText still reports the flags set below.
  FontRef r(markweft::strip(fontname), std::string(), {.isGraphite = gr});
  auto sp = sty.get("ztexFontGrSpace");
  r.isCtxtSpace = sp && featValueText(*sp) != "0";
  if (auto f = sty.get("ztexFontFeatures")) r.updateTeXFeats(featValueText(*f));
  auto b = sty.get("Bold"), it = sty.get("Italic");
  // A Bold or Italic field replaces both the flag in the name and what updateTeXFeats set; without
  // the field only the flag in the name counts.
  r.isBold = b ? truthy(b) : bold;
  r.isItalic = it ? truthy(it) : italic;
  return r;
}

std::string FontRef::asPango(const std::vector<std::string>& fallbacks, const std::optional<std::string>& size) const {
  static const bool badfonts = [] {
    const char* v = std::getenv("VELLUMIXBADFONTS");
    return v && *v;
  }();
  std::string s = badfonts ? "" : name;
  if (!fallbacks.empty()) s += "," + markweft::join(fallbacks, ",");
  s += " " + styleText();
  if (size) s += " " + *size;
  return s;
}

// Tries a real face first, then one real face with the other trait faked, then Regular with the
// wanted traits faked, and gives nullopt if Regular is missing too. For bold italic with a Bold
// face but no Bold Italic, the result has style Bold and, unless a slant is already set, slant
// 0.15.
std::optional<FontRef> FontRef::fromStyle(FontStyleFlags flags) const {
  const bool bold = flags.bold, italic = flags.italic;
  std::string wanted = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  TTFontCache& fc = getfontcache();
  if (fc.get(name, wanted))
    return FontRef(name, wanted, {.isGraphite = isGraphite, .isCtxtSpace = isCtxtSpace, .feats = feats});
  auto setOrErase = [](FontRef& r, const char* key, bool want, markweft::Value v) {
    if (!want)
      r.feats.erase(key);
    else if (!r.feats.contains(key))
      r.feats.set(key, v);
  };
  if (bold && fc.get(name, "Bold")) {
    FontRef r = copy();
    r.style = "Bold";
    setOrErase(r, "slant", italic, 0.15);
    r.feats.erase("embolden");
    return r;
  }
  if (italic && fc.get(name, "Italic")) {
    FontRef r = copy();
    r.style = "Italic";
    setOrErase(r, "embolden", bold, 2LL);
    r.feats.erase("slant");
    return r;
  }
  if (fc.get(name, "Regular")) {
    FontRef r = copy();
    r.style.reset();
    setOrErase(r, "embolden", bold, 2LL);
    setOrErase(r, "slant", italic, 0.15);
    return r;
  }
  return std::nullopt;
}

// Drops the language, as the first return of fromStyle does, so use plain assignment where lang
// has to survive.
FontRef FontRef::copy() const {
  FontRef r = *this;
  r.lang.reset();
  return r;
}

// Leaves isBold, isItalic and isCtxtSpace out; updateTeXStyle compares the first two itself.
bool FontRef::_iseq(const FontRef& o, bool ignorestyle) const {
  return name == o.name && (ignorestyle || style == o.style) && isGraphite == o.isGraphite && lang == o.lang &&
         feats == o.feats;
}

}  // namespace vellumix
