// The view model's fonts: the body fonts by style, the fonts that follow the
// regular one, the font files a configuration uses, and the characters of
// the chosen books that the body font cannot show.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_set>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// Gives null both for an unset setting and for one that holds another type, so callers need one
// test only. The pointer is the setting's own, not a copy of the font.
FontRefPtr fontOf(const SettingValue& v) {
  auto p = std::get_if<FontRefPtr>(&v.variant());
  return p ? *p : nullptr;
}

// One marker's record of the style model, read through it (FontRef reads
// the font fields of a style this way).
class StyleRecordView : public StyleRecord {
 public:
  // The marker is copied but the style model is held by reference, so a view must not outlive the
  // model. Here it is built as a temporary for a single call.
  StyleRecordView(const StyleModel& styles, std::string marker) : styles_(styles), marker_(std::move(marker)) {}
  std::optional<markweft::Value> get(const std::string& key) const override {
    SettingValue v = styles_.getval(marker_, key);
    // An unset field has to read as absent, not as an empty value.
    if (v.isNone()) return std::nullopt;
    return v.toValue();
  }
  void set(const std::string&, const markweft::Value&) override {
    throw std::logic_error("StyleRecordView: a style is read here, never written");
  }
  void erase(const std::string&) override {
    throw std::logic_error("StyleRecordView: a style is read here, never written");
  }

 private:
  const StyleModel& styles_;
  std::string marker_;
};

// A font that resolves to no file adds nothing, and the set keeps a file used by several settings
// or styles once.
void addFontFile(std::set<std::string>& files, const FontRef& font) {
  TTFont::Ptr tt = font.getTtfont();
  if (tt && tt->filename) files.insert(*tt->filename);
}

// What stays of a book's text when only the characters it shows are wanted.
std::string printedText(std::string text) {
  struct Removal {
    markweft::Regex pattern;
    std::string_view replacement;
  };
  // The order matters. The \id, \rem and \fig patterns need their markers still in place; if the
  // general marker pattern ran first, it would strip "\rem " and leave the remark behind as
  // printed text. Digits go last, so "\v 3 Word12" becomes "3 Word12" and then " Word". The table
  // is static so that the patterns are built once.
  static const Removal removals[] = {
      {markweft::Regex(R"(\\id .+?(?=\r?\n))"), ""},                            // the rest of \id lines
      {markweft::Regex(R"(\\rem .+?\r?\n)"), ""},                               // remarks
      {markweft::Regex(R"(\\fig (.*\|){5}([^\\]+)?\|[^\\]+\\fig\*)"), "\x02"},  // old-style pictures
      {markweft::Regex(R"(\\fig ([^\\]+)?\|.*src=[^\\]+\\fig\*)"), "\x01"},     // pictures with attributes
      {markweft::Regex(R"(\\[+a-z]+\d?\*? ?)"), ""},                            // markers
      {markweft::Regex(R"([0-9])"), ""},                                        // digits
  };
  for (const auto& r : removals) text = r.pattern.sub(text, r.replacement);
  return text;
}

}  // namespace

// ---- body fonts ----

void ViewModel::setFont(std::string_view btn, const std::string& name, const std::string& style) {
  set(std::string(btn) + "/name", name);
  set(std::string(btn) + "/style", style);
}

// The first four characters of a section are skipped and the rest is compared with the style, so
// "bolditalic" finds bl_fontBI. A style without a row gives null, as does a row whose setting
// holds no font.
FontRefPtr ViewModel::getFont(std::string_view style) {
  for (const auto& row : FontModelMap)
    if (row.section.substr(4) == style) return fontOf(get(row.widget));
  return nullptr;
}

void ViewModel::onFontChanged(std::string_view) {
  // While a configuration loads, deriving here would overwrite the bold and italic faces that the
  // configuration itself sets.
  if (loadingConfig) return;
  FontRefPtr current = getFont();
  if (!current) return;
  // Works on a copy, so the stored font changes only through set().
  FontRef regular = *current;
  TTFont::Ptr tt = regular.getTtfont();
  // Features already on the font win: one with liga=0 keeps just that. A font with none takes
  // those the project's language data lists for its family, and is stored again so that the
  // setting shows them.
  if (regular.feats.empty() && lmosettings) {
    const std::string& family = tt->family.empty() ? regular.name : tt->family;
    if (auto el = lmosettings->findLdmlFont(family))
      if (auto feats = el->get("features")) {
        regular.updateFeats(*feats);
        set("bl_fontR", regular);
      }
  }
  // Runs after the features are merged so that the derived faces carry them too. Passing false
  // replaces faces that are already set.
  deriveBodyFaces(regular, false);
}

namespace {

// The body faces that follow from the regular font, with their styles.
struct DerivedFace {
  std::string_view widget;
  FontStyleFlags flags;
};
// The regular and fallback fonts are not in this table, so deriving faces cannot overwrite either.
constexpr DerivedFace DerivedFaces[] = {
    {"bl_fontB", {.bold = true}},
    {"bl_fontI", {.italic = true}},
    {"bl_fontBI", {.bold = true, .italic = true}},
};

}  // namespace

// With onlyUnset, a face that has a value is kept, which protects what a configuration names.
// Without it, each face is derived anew.
void ViewModel::deriveBodyFaces(const FontRef& regular, bool onlyUnset) {
  for (const auto& d : DerivedFaces) {
    if (onlyUnset && !get(d.widget).isNone()) continue;
    // When no face can be derived, the setting keeps its earlier value.
    if (auto font = regular.fromStyle(d.flags)) set(d.widget, *font);
  }
}

void ViewModel::fillUnsetBodyFaces() {
  FontRefPtr regular = getFont();
  if (!regular) return;
  try {
    // An Error part-way leaves the faces derived before it in place; exceptions of other types
    // pass through to the caller.
    deriveBodyFaces(*regular, true);
  } catch (const Error& e) {
    // A damaged font file: the faces stay unset and the print names them.
    MW_WARNING(logger(), "The fonts that follow " + regular->name + " are not set: " + e.what());
  }
}

std::optional<std::string> ViewModel::missingFontsNote(const std::function<bool(const std::string&)>& installed) {
  // The order of the rows is the order in which styles and families appear in the sentence.
  static constexpr struct {
    const char* widget;
    const char* style;
  } bodyFonts[] = {{"bl_fontR", "regular"},
                   {"bl_fontB", "bold"},
                   {"bl_fontI", "italic"},
                   {"bl_fontBI", "bold italic"},
                   {"bl_fontExtraR", "fallback"}};
  // Each family once, with the styles that name it, in the table's order.
  std::vector<std::pair<std::string, std::vector<std::string>>> missing;
  for (const auto& f : bodyFonts) {
    // A fallback font that is switched off is not printed, so its absence is not reported.
    if (std::string_view(f.widget) == "bl_fontExtraR" && !truthy(get("c_useFallbackFont", false))) continue;
    FontRefPtr font = fontOf(get(f.widget, SettingValue(), {.skipmissing = true}));
    // An unset or nameless font does not count as missing.
    if (!font || font->name.empty() || installed(font->name)) continue;
    // A linear search over a vector keeps the families in the order first met, where a map would
    // sort them by name.
    auto it = std::find_if(missing.begin(), missing.end(), [&](const auto& m) { return m.first == font->name; });
    if (it == missing.end()) {
      missing.emplace_back(font->name, std::vector<std::string>{});
      // emplace_back can move the elements, so the iterator is taken again.
      it = std::prev(missing.end());
    }
    it->second.push_back(_(f.style));
  }
  if (missing.empty()) return std::nullopt;
  // Joins one word as it is, two as "a and b", and more as "a, b and c". It serves twice: for the
  // styles of a family, then for the family phrases.
  auto listed = [](const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
      out += (i == 0 ? "" : i + 1 == words.size() ? " " + _("and") + " " : ", ") + words[i];
    return out;
  };
  std::vector<std::string> fonts;
  for (const auto& [family, styles] : missing)
    fonts.push_back(f_(styles.size() == 1 ? "the {styles} font {family}" : "the {styles} fonts {family}",
                       {{"styles", listed(styles)}, {"family", family}}));
  std::string which = listed(fonts);
  // The cast is needed because toupper is undefined for negative char values, which bytes of
  // translated text can be.
  which[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(which[0])));
  // The singular wording needs one family in one style; a single family missing in regular and
  // bold is already plural.
  const bool one = missing.size() == 1 && missing.front().second.size() == 1;
  return f_(one ? "{which} is not installed: nothing stands in for it, so a print stops at it. Install it, or "
                  "choose an installed font on the Fonts+Scripts page."
                : "{which} are not installed: nothing stands in for them, so a print stops at them. Install them, or "
                  "choose installed fonts on the Fonts+Scripts page.",
            {{"which", which}});
}

void ViewModel::getFontNameFace(std::string_view) {}

// ---- fonts in use ----

std::set<std::string> ViewModel::getallfonts() {
  std::set<std::string> files;
  for (const auto& row : _fonts) {
    // A row with a switch counts only while the switch is on, as with the fallback font and
    // c_useFallbackFont.
    if (row.switchId && !truthy(get(*row.switchId))) continue;
    if (auto font = fontOf(get(row.widget))) addFontFile(files, *font);
  }
  for (const auto& marker : styleEditor->sheetMarkers()) {
    SettingValue styled = styleEditor->getval(marker, "font");
    // A whole font stored on the style takes precedence, and its separate font fields are then not
    // looked at.
    if (const FontRef* font = styled.font()) {
      addFontFile(files, *font);
      continue;
    }
    SettingValue fontname = styleEditor->getval(marker, "fontname");
    // A style that sets, say, only a font size names no font of its own and adds no file.
    if (fontname.isNone() || markweft::isBlank(settingText(fontname))) continue;
    if (auto font = FontRef::fromTeXStyle(StyleRecordView(*styleEditor, marker))) addFontFile(files, *font);
  }
  return files;
}

// ---- missing characters ----

std::vector<std::string> ViewModel::onFindMissingCharsClicked(std::string_view) {
  std::string chosen = textOf("fcb_project");
  // An empty choice becomes nullopt, so the lookups below get no project id instead of an empty
  // one.
  std::optional<std::string> prj = chosen.empty() ? std::nullopt : std::optional<std::string>(chosen);
  auto settings = _getLmoSettings(prj);
  std::string encoding = settings ? settings->get("Encoding").value_or("65001") : "65001";

  // Every character the books show, in the order first seen.
  std::u32string chars;
  // The set answers whether a character was seen; chars alone keeps the order, which the result
  // follows.
  std::unordered_set<char32_t> seen;
  auto count = [&](std::u32string_view text) {
    for (char32_t c : text)
      if (seen.insert(c).second) chars += c;
  };
  for (const auto& bk : getBooks().value_or(std::vector<std::string>{})) {
    auto src = getBookSrcPath(bk, prj);
    // A chosen book without a source file is passed over silently, while one that cannot be
    // decoded is logged.
    if (!src) continue;
    // Host books are written in the project's code page.
    auto text = universalopen(*src, false, encoding);
    if (!text) {
      MW_WARNING(logger(), "Cannot decode " + src->string() + "; its characters are not searched");
      continue;
    }
    count(markweft::toU32(printedText(*text)));
  }
  // These brackets come from the glossary markup style and not from the book text, so they are
  // counted separately. Coming after the books, they end the list unless a book already uses them.
  std::string style = textOf("fcb_glossaryMarkupStyle");
  if (style == "fb") count(U"\u2E24\u2E25");
  if (style == "fc") count(U"\u230A\u230B");
  if (style == "cc") count(U"\u231E\u231F");

  // Without a regular font the list stays empty, and t_missingChars is still set, replacing an
  // earlier result.
  std::vector<std::string> missing;
  if (FontRefPtr regular = getFont())
    for (char32_t c : markweft::toU32(regular->getTtfont()->testcmap(markweft::toUtf8(chars))))
      missing.push_back(markweft::toUtf8(c));
  set("t_missingChars", markweft::join(missing, " "));
  return missing;
}

void ViewModel::onFontExtraRclicked(std::string_view) {
  getFontNameFace("bl_fontExtraR");
  FontRefPtr fallback = getFont("extraregular");
  if (!fallback) return;
  FontRefPtr regular = getFont();
  // Only the family names are compared, so the bold face of the regular family is refused as well.
  if (regular && fallback->name == regular->name) {
    doError(_("The Fallback Font needs to be something other than the Regular Font."),
            _("Please select a different Font."));
    return;
  }
  static const markweft::Regex escape(R"(\\[uU]([0-9a-fA-F]{4,6}))");
  std::string wanted = escape.sub(textOf("t_missingChars"), [](const markweft::Match& m) {
    std::string hex = m.group(1);
    // Six hex digits give at most 0xFFFFFF, so the conversion cannot overflow.
    unsigned long c = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), c, 16);
    bool valid = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    return valid ? markweft::toUtf8(static_cast<char32_t>(c)) : std::string("\uFFFD");
  });
  if (!fallback->getTtfont()->testcmap(wanted).empty())
    doError(_("The Fallback Font just selected does NOT support all the missing characters listed."),
            _("Please select a different Font."));
}

}  // namespace vellumix
