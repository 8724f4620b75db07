/*
 * Holds the window's fixed tables and a few small functions that work on them or on short texts.
 * The fixed tables are function-local statics, built on the first call and handed out by const
 * reference, so callers may keep the reference, and the views in them point at string literals
 * that last as long as the program. The two header functions instead build a fresh list on each
 * call from tables kept elsewhere. Ids and names are matched by their exact text, so a changed
 * spelling here has to be followed wherever the same id is used.
 */
#include "vellumix/windowlogic/windowtables.h"

#include "vellumix/model/modelmap.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

// The rows stand in the order the chooser shows them and nothing here sorts them. A new script
// therefore goes to its place by code, between the default at the top and "Zzzz" at the end, and
// the row count in the header changes with it.
const std::vector<ScriptRow>& allScripts() {
  static const std::vector<ScriptRow> rows = {
      {"Zyyy", "Default"},
      {"Adlm", "Adlam"},
      {"Aghb", "Caucasian Albanian"},
      {"Ahom", "Ahom, Tai Ahom"},
      {"Arab", "Arabic"},
      {"Armi", "Imperial Aramaic"},
      {"Armn", "Armenian"},
      {"Avst", "Avestan"},
      {"Bali", "Balinese"},
      {"Bamu", "Bamum"},
      {"Bass", "Bassa Vah"},
      {"Batk", "Batak"},
      {"Beng", "Bengali"},
      {"Bhks", "Bhaiksuki"},
      {"Bopo", "Bopomofo"},
      {"Brah", "Brahmi"},
      {"Brai", "Braille"},
      {"Bugi", "Buginese"},
      {"Buhd", "Buhid"},
      {"Cakm", "Chakma"},
      {"Cans", "Unified Canadian Aboriginal Syllabics"},
      {"Cari", "Carian"},
      {"Cham", "Cham"},
      {"Cher", "Cherokee"},
      {"Chrs", "Chorasmian"},
      {"Copt", "Coptic"},
      {"Cpmn", "Cypro-Minoan"},
      {"Cprt", "Cypriot"},
      {"Cyrl", "Cyrillic"},
      {"Deva", "Devanagari (Nagari)"},
      {"Diak", "Dives Akuru"},
      {"Dogr", "Dogra"},
      {"Dsrt", "Deseret (Mormon)"},
      {"Elba", "Elbasan"},
      {"Elym", "Elymaic"},
      {"Ethi", "Ethiopic (Geʻez)"},
      {"Geor", "Georgian (Mkhedruli)"},
      {"Glag", "Glagolitic"},
      {"Gong", "Gunjala Gondi"},
      {"Gonm", "Masaram Gondi"},
      {"Goth", "Gothic"},
      {"Gran", "Grantha"},
      {"Grek", "Greek"},
      {"Gujr", "Gujarati"},
      {"Guru", "Gurmukhi"},
      {"Hang", "Hangul (Hangŭl, Hangeul)"},
      {"Hano", "Hanunoo (Hanunóo)"},
      {"Hans", "Han (Simplified)"},
      {"Hant", "Han (Traditional)"},
      {"Hatr", "Hatran"},
      {"Hebr", "Hebrew"},
      {"Hira", "Hiragana"},
      {"Hmng", "Pahawh Hmong"},
      {"Hung", "Old Hungarian (Hungarian Runic)"},
      {"Ital", "Old Italic (Etruscan, Oscan, etc.)"},
      {"Java", "Javanese"},
      {"Kali", "Kayah Li"},
      {"Kana", "Katakana"},
      {"Kawi", "Kawi"},
      {"Khar", "Kharoshthi"},
      {"Khmr", "Khmer"},
      {"Khoj", "Khojki"},
      {"Kits", "Khitan small script"},
      {"Knda", "Kannada"},
      {"Kthi", "Kaithi"},
      {"Lana", "Tai Tham (Lanna)"},
      {"Laoo", "Lao"},
      {"Latn", "Latin"},
      {"Leke", "Leke"},
      {"Lepc", "Lepcha (Róng)"},
      {"Limb", "Limbu"},
      {"Lina", "Linear A"},
      {"Linb", "Linear B"},
      {"Lisu", "Lisu (Fraser)"},
      {"Lyci", "Lycian"},
      {"Lydi", "Lydian"},
      {"Mahj", "Mahajani"},
      {"Maka", "Makasar"},
      {"Mand", "Mandaic, Mandaean"},
      {"Mani", "Manichaean"},
      {"Marc", "Marchen"},
      {"Medf", "Medefaidrin (Oberi Okaime, Oberi Ɔkaimɛ)"},
      {"Mend", "Mende Kikakui"},
      {"Merc", "Meroitic Cursive"},
      {"Mero", "Meroitic Hieroglyphs"},
      {"Mlym", "Malayalam"},
      {"Mong", "Mongolian"},
      {"Mroo", "Mro, Mru"},
      {"Mtei", "Meitei Mayek (Meithei, Meetei)"},
      {"Mult", "Multani"},
      {"Mymr", "Myanmar (Burmese)"},
      {"Nagm", "Nag Mundari"},
      {"Nand", "Nandinagari"},
      {"Narb", "Old North Arabian (Ancient North Arabian)"},
      {"Nbat", "Nabataean"},
      {"Newa", "New (Newar, Newari)"},
      {"Nkoo", "N’Ko"},
      {"Nshu", "Nüshu"},
      {"Ogam", "Ogham"},
      {"Olck", "Ol Chiki (Ol Cemet’, Santali)"},
      {"Orkh", "Old Turkic, Orkhon Runic"},
      {"Orya", "Oriya"},
      {"Osge", "Osage"},
      {"Osma", "Osmanya"},
      {"Ougr", "Old Uyghur"},
      {"Palm", "Palmyrene"},
      {"Pauc", "Pau Cin Hau"},
      {"Perm", "Old Permic"},
      {"Phag", "Phags-pa"},
      {"Phli", "Inscriptional Pahlavi"},
      {"Phlp", "Psalter Pahlavi"},
      {"Phnx", "Phoenician"},
      {"Plrd", "Miao (Pollard)"},
      {"Prti", "Inscriptional Parthian"},
      {"Rjng", "Rejang (Redjang, Kaganga)"},
      {"Rohg", "Hanifi Rohingya"},
      {"Runr", "Runic"},
      {"Samr", "Samaritan"},
      {"Sarb", "Old South Arabian"},
      {"Saur", "Saurashtra"},
      {"Shaw", "Shavian (Shaw)"},
      {"Shrd", "Sharada, Śāradā"},
      {"Sidd", "Siddham, Siddhaṃ, Siddhamātṛkā"},
      {"Sind", "Khudawadi, Sindhi"},
      {"Sinh", "Sinhala"},
      {"Sogd", "Sogdian"},
      {"Sogo", "Old Sogdian"},
      {"Sora", "Sora Sompeng"},
      {"Sund", "Sundanese"},
      {"Sylo", "Syloti Nagri"},
      {"Syrc", "Syriac"},
      {"Tagb", "Tagbanwa"},
      {"Takr", "Takri, Ṭākrī, Ṭāṅkrī"},
      {"Tale", "Tai Le"},
      {"Talu", "New Tai Lue"},
      {"Taml", "Tamil"},
      {"Tavt", "Tai Viet"},
      {"Telu", "Telugu"},
      {"Tfng", "Tifinagh (Berber)"},
      {"Tglg", "Tagalog (Baybayin, Alibata)"},
      {"Thaa", "Thaana"},
      {"Thai", "Thai"},
      {"Tibt", "Tibetan"},
      {"Tirh", "Tirhuta"},
      {"Tnsa", "Tangsa"},
      {"Vaii", "Vai"},
      {"Vith", "Vithkuqi"},
      {"Wara", "Warang Citi (Varang Kshiti)"},
      {"Wcho", "Wancho"},
      {"Xpeo", "Old Persian"},
      {"Yezi", "Yezidi"},
      {"Yiii", "Yi"},
      {"Zanb", "Zanabazar Square (Zanabazarin Dörböljin Useg, Xewtee Dörböljin Bicig, Horizontal Square Script)"},
      {"Zzzz", "Uncoded script"},
  };
  return rows;
}

// This table is not a subset of allScripts(): codes such as "Jpan" and "Kore" have a language here
// but no row in the chooser, so neither table can be derived from the other.
const std::vector<std::pair<std::string_view, std::string_view>>& cjkLangs() {
  // Hang breaks as Chinese and Jamo as Japanese, as the option always did.
  static const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"Hang", "zh"}, {"Hani", "zh"}, {"Hano", "zh"}, {"Hans", "zh"}, {"Hant", "zh"},
      {"Hrkt", "ja"}, {"Jamo", "ja"}, {"Jpan", "ja"}, {"Kore", "ko"}};
  return rows;
}

// Walks the table and takes the first row whose code is exactly the same, case included: "Jpan"
// gives "ja", while "jpan" and "Latn" give none. The caller has to handle none, as no default
// language is substituted. The returned view points at the table's literal, not at the argument,
// so it outlives the code passed in.
std::optional<std::string_view> cjkLanguage(std::string_view scriptCode) {
  for (const auto& [code, lang] : cjkLangs())
    if (code == scriptCode) return lang;
  return std::nullopt;
}

const std::vector<std::string_view>& recordedNotebooks() {
  static const std::vector<std::string_view> names = {"Main", "Viewer", "PicList", "fnxr", "Import", "Advanced"};
  return names;
}

// The colour name is part of image names, so it cannot be changed on its own. "topmargin" leads to
// "img_topred", while "footerposition" leads to both "img_botpurple" and "img_nibotpurple", the
// "bot" prefix being what calls for the second image.
const std::vector<std::pair<std::string_view, std::string_view>>& marginColours() {
  static const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"margins", "toporange"},      {"topmargin", "topred"},       {"headerposition", "toppurple"},
      {"rhruleposition", "topgreen"}, {"margin2header", "topblue"},  {"bottommargin", "botred"},
      {"footerposition", "botpurple"}, {"footer2edge", "botblue"}};
  return rows;
}

// The ids come from a scan of the key map, not from a list kept here, so a new setting with a
// header conversion and a widget appears without a change to this function.
std::vector<std::string> headerChoiceLists() {
  std::vector<std::string> ids;
  // The widget is optional: testing it first keeps entries without one out of the result and makes
  // the dereference valid. The ids are copied, so the caller owns them.
  for (const ModelInfo& e : ModelMap::table().entries())
    if (e.widget && e.process.kind() == ConversionKind::Header) ids.emplace_back(*e.widget);
  return ids;
}

// Takes the label of each pair and drops the TeX half. The list is not cached, so each call
// reflects what localhdrmappings() returns at that moment.
std::vector<std::string> headerChoices() {
  std::vector<std::string> labels;
  for (const auto& [label, tex] : localhdrmappings()) labels.push_back(label);
  return labels;
}

// The order must match viewerPageSpecs() in windowrun.cpp, because one page index serves both
// lists. A page added here needs its row at the same position there; windowrun_test.cpp compares
// the two entry by entry.
const std::vector<std::string_view>& viewerPages() {
  static const std::vector<std::string_view> ids = {"tb_FrontMatter", "tb_AdjList",    "tb_FinalSFM",
                                                    "tb_TeXfile",     "tb_XeTeXlog",   "tb_Settings1",
                                                    "tb_Settings2",   "tb_Settings3"};
  return ids;
}

// The list mixes kinds of widget: "fr_savedLayout" is a frame among the "tb_" pages, so code that
// walks it cannot treat each id as a notebook page.
const std::vector<std::string_view>& untilProjectChosen() {
  static const std::vector<std::string_view> ids = {
      "fr_savedLayout", "tb_Layout",  "tb_Font",        "tb_Body",    "tb_NotesRefs",    "tb_HeadFoot",
      "tb_Pictures",    "tb_Advanced", "tb_Logging",    "tb_TabsBorders", "tb_Diglot",   "tb_StyleEditor",
      "tb_Viewer",      "tb_Peripherals", "tb_Cover",   "tb_Finishing", "tb_Printers"};
  return ids;
}

// The signal name alone does not identify a row: "changed" stands once for GtkComboBox and once
// for GtkEntry, two classes that each need their own hook. The pair of signal and class is the
// key.
const std::vector<CapturedSignal>& capturedSignals() {
  static const std::vector<CapturedSignal> rows = {{"clicked", "GtkButton"},
                                                   {"changed", "GtkComboBox"},
                                                   {"changed", "GtkEntry"},
                                                   {"color-set", "GtkColorButton"},
                                                   {"change-current-page", "GtkNotebook"},
                                                   {"value-changed", "GtkSpinButton"},
                                                   {"row-activated", "GtkTreeView"}};
  return rows;
}

std::string getsign(int b, int v, int a) {
  // A count of 0 or less at looseness -1 does not count as shorter; without that guard (0, 4, 4)
  // would give "-" instead of an empty text.
  const bool shrinks = b > 0 && b < v;
  // No such guard is needed here, since a count of 0 is not above a line count of 0 or more: (2,
  // 3, 0) gives "-" alone.
  const bool grows = v < a;
  // The plus sign comes first when both hold. Equal counts such as (4, 4, 4) give an empty text.
  return grows ? (shrinks ? "+-" : "+") : (shrinks ? "-" : "");
}

std::string pdfName(std::string_view text) {
  // Either separator is accepted on every platform, and the later one wins in a mixed path:
  // "C:\\x/y\\c.pdf" gives "c.pdf".
  std::size_t sep = text.find_last_of("/\\");
  if (sep == std::string_view::npos) return std::string(text);
  // With the separator at the very end this is an empty view, which fails the test below, so a
  // folder path such as "/a/b/" comes back whole.
  std::string_view name = text.substr(sep + 1);
  // The length test asks for at least one character before the ending, so "/a/.pdf" stays as it
  // is. The ending is compared with its case, so "/a/c.PDF" is also returned in full.
  if (name.size() > 4 && name.ends_with(".pdf")) return std::string(name);
  return std::string(text);
}

}  // namespace vellumix
