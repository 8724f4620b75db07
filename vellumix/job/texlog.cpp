/*
 * Turns the log of a XeTeX run into text for the user. One path searches the text for the message
 * table and yields counts, messages with numbered advice, and underfilled pages; a pattern is
 * compiled on first need, and a plain search for its leading literal spares most of that work. The
 * other path starts from the last lines of a failed run: it cuts out the stretch around the error,
 * looks up a help text, and falls back on the message summary when no help key fits. The
 * one-sentence failure lead reads the same last lines separately, and its font wording is paired
 * with the advice lines by a final check.
 */
#include "vellumix/job/texlog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <optional>
#include <set>

#include "markweft/regex.h"
#include "markweft/ustring.h"

namespace vellumix {

namespace {

using markweft::Regex;

// One known message. summarizeTexLog walks the rows in table order, so that order is also the
// order in which the summary lists what it found. `cat` must not be empty, because its first
// character is read without a test.
struct MessageRow {
  // The first letter is the key under which matches are counted. With "WS" a second, different
  // match of the same row is still listed, but without its advice lines.
  std::string_view cat;     // "I", "W", "E", or two letters: "S" second = advice for the first match only
  // One letter per suggestion, numbered from 1 in the order written: "RU" prints "  Try 1. Rerun
  // and see if that fixes it." and then "  Try 2. Fix usfm". An empty string prints no suggestion.
  std::string_view advice;  // advice codes
  // A regular expression searched for throughout the log, not matched against whole lines.
  // Beginning it with plain text keeps it cheap, since that text is what the prefilter looks for;
  // one that begins with ".+?" has no literal and is run on every log.
  std::string_view pattern;
};

// The messages of XeTeX and the macro package that the summary knows.
constexpr std::array<MessageRow, 103> messages{{
    {"E", "S", R"~(! Cannot redefine reserved marker .*)~"},
    {"E", "U", R"~(Reached end of book without finding \\esbe\.)~"},
    {"W", "RU", R"~(Unable to find label for .+? Re-run or correct typo at/near .+)~"},
    {"W", "RU", R"~(Unable to find reference for .+? Re-run or correct typo at/near .+)~"},
    {"W", "T", R"~(set@ht passed null value)~"},
    {"W", "T", R"~(dimension .+? does not exist)~"},
    {"W", "T", R"~(\*\* Probable typo: if.+? does not exist in side-specific switching)~"},
    {"W", "SY", R"~(\\[a-z1-9]+ unknown style type)~"},
    {"W", "SY", R"~(unknown style type .+)~"},
    {"E", "SUYT",
     R"~(! ERROR! Improper state; '.+?' should be 'L' 'R' or some other defined column\. Maybe there was output before columns were set up\?)~"},
    {"E", "EY",
     R"~(@pgfornamentDim not defined\. Probably the path from the TEXINPUTS environment variable does not include \\pgfOrnamentsObject)~"},
    {"E", "U", R"~(Cannot continue)~"},
    {"E", "US", R"~(Cannot re-use undefined variable .+)~"},
    {"E", "S", R"~(Invalid key found when parsing .+? OrnamentScaleRef : '.+?' \(given: .+?\))~"},
    {"E", "UE",
     R"~(Pagecount \(\d+\) has exceeded \\MaxPages \(\d+\)\. This probably means something has gone wrong\. \(or you should increase MaxPages or MaxPagesPerChunk \(\d+\) for this job\))~"},
    {"W", "UP", R"~(Unknown picture size ".+?", expected "col", "span", "width", "page" or "full")~"},
    {"E", "UY",
     R"~(polyglotcolumn must be followed by a sensible argument\. '.+?' Hasn't been specified as a polyglot column \(with newPolyglotCol\), before any USFM files are read\.)~"},
    {"E", "U", R"~(zglot must be followed by a sensible argument\. '.+?' Hasn't been specified)~"},
    {"E", "U",
     R"~(Verse marker found in note style .+? End notes properly, notes including verse numbers must uses fv.)~"},
    {"E", "U",
     R"~(note marker \(.+?\) found while still in note style, after .+? end notes properly, notes may not nest.)~"},
    {"W", "U", R"~(Bad marker .+? \(end-of-note when not in a note\) near .+? Ignored.)~"},
    {"I", "U", R"~(Table column overflow, reducing resolution)~"},
    {"W", "S", R"~(\*\* .+? specification of .+? \(at \d+:\d+\) leaves .+? for text\. That's probably not enough\.)~"},
    {"W", "UP", R"~(Did not use all pictures in list\. Waiting for .+)~"},
    {"W", "E", R"~(Lumora stylesheet ".+?" not found)~"},
    {"W", "UT", R"~(Abandoning ship with nothing on the page)~"},
    {"E", "UY", R"~(\*\*\* .+?text called from inside footnote\?!\?)~"},
    {"W", "S", R"~(Warning! periph is set nonpublishable \(hidden\) in general\. This may be a mistake!)~"},
    {"E", "T", R"~(INTERNAL ERROR! Foonotes/figures shouldn't be held, or they'll get lost!)~"},
    {"W", "S",
     R"~(Warning: Using xy or XY as part of a 2 part .+? OrnamentScaleRef makes no sense \(given: .+?\))~"},
    {"I", "R", R"~(\*\*\* Figures have changed\. It may be necessary to re-run the job)~"},
    {"E", "P", R"~(Placement for image .+? \(at .+?\) could not be understood\. Image Lost!)~"},
    {"W", "P", R"~(Warning: No copyright statement found for: .+? on pages .+? )~"},
    {"E", "T", R"~(Number of bits does not correspond to the computed value)~"},
    {"I", "ST", R"~(Image crop not supported)~"},
    {"W", "P", R"~(Expected rotate=.+? or similar in definition of picture .+)~"},
    {"W", "T", R"~(Eh\? .+? called for .+? and empty parameter)~"},
    {"WS", "EU", R"~(Thumb tab contents ".+?" too wide \(.+?\) for tab height \(.+?\))~"},
    {"WS", "EU", R"~(Thumb tab contents ".+?" too wide for tab width)~"},
    {"E", "S",
     R"~(Error in stylesheet: Stylesheet changed category from '.+?' to '.+?'\. Resetting to '.+?')~"},
    {"E", "UY", R"~(polyglotcolumn may not be called with an empty argument)~"},
    {"W", "S", R"~(No side defined for foreground image in sidebar class '.+?\. Assuming outer\.)~"},
    {"E", "S", R"~(Invalid syntax parsing .+? \(given: .+?\))~"},
    {"I", "", R"~(n\.b\. You can load optional plugins with \(some of\) .+? or .+?)~"},
    {"I", "", R"~(Setting drop-cap size to .+)~"},
    {"W", "S", R"~(! Cover sidebar '.+?' is currently '.+?\. It must be Fcf or similar)~"},
    {"E", "Q", R"~(! No room for data in QRcode versions.+?)~"},
    {"W", "S", R"~(! Parent style ".+?" referenced for borders by ".+?  does not exist!)~"},
    {"W", "S", R"~(! Unknown borderstyle '.+?\. Known styles: .+?)~"},
    {"E", "U", R"~(! zornament milestone must have a valid pattern="\.\.\." set)~"},
    {"W", "US", R"~(!! Unknown cutout position .+?, picture misplaced)~"},
    {"E", "T", R"~(!!! EEK\. Internal error detected\. .+? met during trial, somewhere near .+?)~"},
    {"E", "EY", R"~(.+? is already a diglot column\. You can only define it as one once!)~"},
    {"W", "T",
     R"~(\*\*  WARNING: something has changed the text width in the sidebar to be larger than the value calculated earlier)~"},
    {"I", "PU",
     R"~(\*\* Only .+? pictures were used out of .+? defined\. Piclist may have errors or perhaps contain references for other books\. Unused references: .+)~"},
    {"W", "PU",
     R"~(\*\*\* Figure .+? on page .+?, but previously seen on .+?\. Work-around is to move the anchor to a different verse or alter the size/placement\.)~"},
    {"W", "P", R"~(\*\*\* Picture .+? wide in .+? space\.\s+Did you mean to use col, instead of span\?)~"},
    {"W", "U",
     R"~(\*\*\* WARNING: Sidebar or colophon might not print on page \d+\. \(.+? high, and  page is .+?\)\.)~"},
    {"E", "ET",
     R"~(\+\+\+RARE CONDITION MET\. Maybe doing wrong thing on page \d+, debug posn .+?\. Toggle with NoMergeReflow.+)~"},
    {"W", "T", R"~(\+\+\+Uh oh\. Didn't expect this\. Now what\? Discards .+? > topskip .+)~"},
    {"W", "ES", R"~(Cannot define zero-size ornament .+? properly)~"},
    {"I", "", R"~(Column deltas for book: .+)~"},
    {"E", "S", R"~(Could not interpret position .+? for .+?:.+)~"},
    {"E", "SU", R"~(Could not parse Border .+)~"},
    {"E", "ST", R"~(Could not understand / interpret position .+? for .+?:.+)~"},
    {"I", "", R"~(Defining .+? as an additional polyglot column\.)~"},
    {"I", "", R"~(Double underline  for .+)~"},
    {"E", "T", R"~(EEK! Still in trial! on page \d+, somewhere near .+?\. Expect synchronisation and text loss)~"},
    {"W", "U", R"~(End-milestone of class '.+?', id '.+?' partially matched one or)~"},
    {"I", "UP", R"~(Forcing page break)~"},
    {"W", "PE", R"~(MISSING IMAGE: .+? ->)~"},
    {"E", "U", R"~(Malformed input near .+?: periph called while there was a pending chapter number \(.+?\))~"},
    {"E", "PU", R"~(No space for text on page!)~"},
    {"E", "P", R"~(Not a PDF file, page=\.\.\. only supported on PDFs)~"},
    {"W", "P", R"~(Fractional part (\S*) of paragraph skip)~"},
    {"W", "SU", R"~(Ornamental border: unrecognised control char '.+?')~"},
    {"I", "S", R"~(Paragraph font for .+? including a verse number claims it is taller \(.+?\) than baseline \(.+?\))~"},
    {"I", "", R"~(Polyglot: layout across .+? pages)~"},
    {"I", "", R"~(Reading Lumora stylesheet ".+?" \(.+?\)\.\.\.)~"},
    {"I", "", R"~(Rotating spine\s(anti clockwise|clockwise))~"},
    {"I", "", R"~(Setting .+? drop-cap size to .+)~"},
    {"I", "", R"~(Setting up column-specific values for columns: .+)~"},
    {"I", "", R"~(SkipMissingFigtrue: Missing figure .+? ignored\.)~"},
    {"I", "", R"~(Special penalty .+? is .+)~"},
    {"W", "S", R"~(Supplied scale reference for \(.+? esb\) .+? image \('.+?'\)  not recognised!)~"},
    {"W", "PU", R"~(Trying to continue by breaking rules)~"},
    {"E", "PU", R"~(UNPRINTABLE PAGE CONTENTS! Image too big\? Somewhere near .+)~"},
    {"W", "U", R"~(Unable to make outline entry for .+?, no link-id field specified)~"},
    {"W", "P", R"~(Unexpected key .+?=.+?\. Expected key "rotate")~"},
    {"W", "P", R"~(Unexpected value rotate=.+?\. Expected values "edge", "binding", "odd", or "even")~"},
    {"W", "P", R"~(Unknown picture location ".+?")~"},
    {"W", "ET", R"~(baseline set to 0pt EEK)~"},
    {"W", "U", R"~(pages attribute of zfillsignature must be supplied at the moment)~"},
    {"I", "", R"~(starting table cat:.+? .+)~"},
    {"W", "US", R"~(unrecognised rule style '.+?' near .+)~"},
    {"W", "U", R"~(valid options for pagenums attribute of zfillsignature are 'do' and 'no')~"},
    {"W", "S", R"~(converted sidebar placement ".+?" to ".+?" in single-column layout)~"},
    {"W", "A", R"~(\*\* WARNING: adjustlist entries should not contain space.+)~"},
    {"W", "U", R"~(WARNING: p\..+?:.+? used in text when .+? is a footnote, not an endnote\.)~"},
    {"E", "E", R"~((?s)Illegal unit of measure.+?Paper(Height|Width))~"},
    // (the macro package holds a cover's spine width or bleed within what
    // the cover can hold, and says which value it used)
    {"W", "E", R"~(quillset: the cover's .+? is used instead)~"},
    // (a table whose unbreakable cells do not fit its column, printed
    // smaller, with its reference)
    {"W", "U", R"~(quillset: .+?: a table of \d+ columns is too wide for its column by .+? and is printed at .+? of its size)~"},
    // (a page's cross-references taller than the text beside their column)
    {"W", "E", R"~(quillset: the cross-references of page \d+ are taller than the text beside them: .+)~"},
}};

// Gives the word that opens a listed message. Whatever is neither 'I' nor 'W' is called an error,
// so a new category letter needs its own case here as well as in the counting of summarizeTexLog.
std::string_view categoryName(char c) {
  switch (c) {
    case 'I': return "Info";
    case 'W': return "Warning";
    default: return "Error";
  }
}

// Translates one advice letter of the message table. 'E' has no case of its own and is answered by
// the default, so a mistyped letter would also come out as the configuration advice.
std::string_view adviceText(char code) {
  switch (code) {
    case 'R': return "Rerun and see if that fixes it.";
    case 'U': return "Fix usfm";
    case 'P': return "Fix piclist or relevant figure definition";
    case 'Q':
      return "In the QR code specification, try removing the vmax parameter,\n"
             "   or increase value of vmax until error goes away.";
    case 'A': return "Fix Adjlist";
    case 'S': return "Fix stylesheet";
    case 'T': return "Contact programming team (TeX)";
    case 'Y': return "Contact programming team (Vellumix program)";
    default: return "Configuration environment (including vellumix-mods.tex, file locations, etc)";
  }
}

// The message patterns' leading literal texts, derived once, and each
// pattern compiled when a log first holds its literal: most messages never
// occur, and compiling all of them costs more than a log's whole summary.
class KnownMessages {
 public:
  // Works out just the literals, which is cheap string work; no expression is compiled here.
  KnownMessages() {
    for (std::size_t r = 0; r < messages.size(); ++r) rows_[r].literal = leadingLiteral(messages[r].pattern);
  }
  // Empty when the pattern has no text that a match must begin with; a caller must then run the
  // expression instead of ruling the message out.
  const std::string& literal(std::size_t r) const { return rows_[r].literal; }
  // Compiles the row's pattern on the first call and hands out the same object afterwards. The
  // reference stays good as long as this object lives, because the rows never move.
  const Regex& regex(std::size_t r) const {
    const Row& row = rows_[r];
    // The flag lets several threads ask for the same row at once: one compiles while the others
    // wait. Should the compiling throw, the flag stays unset and the next call tries again.
    std::call_once(row.once, [&] { row.regex.emplace(messages[r].pattern); });
    return *row.regex;
  }

 private:
  // The flag and the expression are mutable so that the const lookup can fill them in late; the
  // literal is fixed once the constructor is done.
  struct Row {
    std::string literal;
    mutable std::once_flag once;
    mutable std::optional<Regex> regex;
  };
  // Parallel to `messages`: index r means the same message in both. A fixed array suits the rows
  // because a once_flag can be neither copied nor moved, which a growing vector would require.
  std::array<Row, messages.size()> rows_;
};

// A single shared table, built on the first call. The language makes that initialisation happen
// once even when threads arrive together, and expressions compiled for one log serve the next.
const KnownMessages& knownMessages() {
  static const KnownMessages res;
  return res;
}

// A piece of text to look for in a log line, with the explanation to show for it. The last row of
// the table must remain the general "Unknown" one, because parseLogLines takes its fallback text
// from the back of the array.
struct ErrorHelp {
  // Found anywhere in the line, not just at its start. Keys may contain one another, since the
  // longest wins: "! Unable to load picture or PDF file" beats "! Unable to load picture".
  std::string_view key;
  // May hold line breaks of its own but does not end with one: parseLogLines adds it, and
  // repeatsFontLead adds the same one before comparing.
  std::string_view help;
};

// Help texts by the TeX error line they answer.
constexpr std::array<ErrorHelp, 27> errmsghelp{{
    {"! Argument", "Probably a TeX macro problem - contact support, or post a bug report"},
    {"! TeX capacity exceeded, sorry",
     "Uh oh! You've pushed TeX too far! Try turning Hyphenation off, or contact support."},
    {"! Dimension too large",
     "Uh oh! You may have too many paragraphed footnotes on the page.\n"
     "Try starting each footnote on a new line (Notes+Refs tab)."},
    {"! Lumora stylesheet", "Try turning off the vellumix-mods stylesheet"},
    {"! Unable to load picture",
     "Check if picture file is located in 'Figures', 'local\\figures' or a\n"
     "specified folder. Also try the option 'Omit Missing Pictures'"},
    {"! Unable to load picture or PDF file",
     "Check if image/PDF file is available on the system.\n"
     "If you have specified one or more Front/Back matter PDFs or a Watermark PDF\n"
     "then ensure that the PDF(s) exist(s); OR uncheck those options (Advanced tab)."},
    {"! Missing control sequence inserted.",
     "Fallback font probably being applied to text in a footnote (not permitted!)"},
    {"\\colorhex #1->\\count 1=#1",
     "Expecting a number for \\Color definition, not a color name. (e.g. \\Color xff7f7f)"},
    {"! Missing number, treated as zero.",
     "Possibly a missing +/- value in the Adjust List (see View+Edit tab).\n  OR\n"
     "Maybe related to USFM3 illustration markup"},
    {"! Undefined control sequence.",
     "This might be related to a USFM marker error (using an unsupported marker).\n"
     "Try running 'Basic Checks' in Lumora to validate markers.\n"
     "It could also be related to an unrecognized setting in vellumix_mods.tex"},
    {"! Illegal unit of measure (pt inserted).",
     "One of the settings in the Stylesheet may be missing the units.\n"
     "To confirm that this is a stylesheet issue, temporarily turn off Stylesheets.\n"
     "Then, check any recent changes to the Stylesheets (on Advanced tab) and try again."},
    {"! File ended while scanning use of \\parse@djline.",
     "Check for errors in the Adjust List (see View+Edit tab)."},
    {"! File ended while scanning use of", "Try turning off various settings on the Advanced tab."},
    {"! Output loop---25 consecutive dead cycles.",
     "Sorry! XeTeX was unable to complete the typesetting.\n"
     "* If creating a Diglot, ensure both texts can print successfully\n"
     "  before merging them as a Diglot print. And ensure that there\n"
     "  aren't any large chunks of missing text in either of the projects.\n"
     "* Also check that you haven't inadvertently left certain settings on\n"
     "  from a previous session (Pictures, Diglot, Borders - which will show\n"
     "  in blue if these features are currently enabled)."},
    {"! File ended while scanning use of \\iotableleader.",
     "Problem with Formatting Intro Outline\n"
     "Try disabling option 'Right-Align \\ior with tabbed leaders' on the Body tab"},
    {"! Emergency stop.", "Probably a TeX macro problem - contact support, or post a bug report"},
    {"! Not a letter.",
     "Possible fault in the hyphenation file\nTry turning off Hyphenate option located on the Fonts+Scripts tab"},
    {"! Font \\extrafont",
     "Fallback Font issue - set a font on the Fonts+Scripts tab.\n"
     "(Turn off the option 'Use Fallback Font' or specify a valid font)"},
    {"! Font",
     "Cannot find the Font specified. Install it, restart Vellumix and try again\n"
     "or change the font to one that is already installed. More details below."},
    {"! Improper `at' size",
     "Font size setting issue. Check to see if the font size in a style\n"
     "in or near the reference below is incorrect (maybe it is set to 0.00)."},
    {"! Too many }'s", "Possibly a TeX macro issue - contact support, or post a bug report"},
    {"! This can't happen (page)", "Possibly a TeX macro issue - contact support, or post a bug report"},
    {"! I can't find file `lumora2.tex'.", "Possibly a faulty installation."},
    {"! I can't find file `lmox-tracing.tex'.", "Possibly a faulty installation."},
    // The macro package's own errors name the book, the line and the remedy.
    {"! quillset:", "Mend the text as the message above says, then print again."},
    {"Runaway argument?",
     "Unknown issue. Possibly related to Right-aligned tabbed leaders. Try turning off various settings on the "
     "Advanced Tab."},
    {"Unknown",
     "Oops! Something unexpected happened causing this unhandled error.\n"
     "Try using the 'Tidy Up' button on the Help tab and then try again.\n"
     "If you are still unable to proceed, use the 'Create Archive...' button\n"
     "on the Help tab to create a .zip file. Send it to your Vellumix support person\n"
     "for further assistance. Please include a description of the problem, and if\n"
     "known, state which setting was changed since it last worked."},
}};

// TeX words that are no USFM markers.
constexpr std::array<std::string_view, 14> texWords{"\\fi",   "\\if",   "\\ifx", "\\box",  "\\hbox",
                                                    "\\vbox", "\\else", "\\book", "\\par", "\\edef",
                                                    "\\gdef", "\\dimen", "\\hsize", "\\relax"};

// An empty string counts as blank, and so does a line that holds nothing but its line ending,
// since the range from tab to carriage return includes the newline. The test does not depend on
// the locale.
bool blankOnly(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// Replaces from left to right without looking again at what it has written: with three spaces
// turned into one, a run of six becomes two, not one. `from` must not be empty, because the search
// moves forward by its length and would otherwise stand still.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  // Copies the text between two finds, then the replacement; the loop's last part steps over the
  // text just replaced.
  for (std::size_t at; (at = s.find(from, pos)) != std::string::npos; pos = at + from.size())
    out.append(s, pos, at - pos).append(to);
  // What follows the last find, or the whole string when there was none.
  out.append(s, pos, std::string::npos);
  return out;
}

// Puts the separator between the parts and not after the last, so no parts give an empty string
// and one part comes back unchanged.
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The help key that fits a line best: the longest key it holds, the first
// of equal length.
const ErrorHelp* bestHelp(std::string_view line) {
  const ErrorHelp* best = nullptr;
  for (const ErrorHelp& h : errmsghelp)
    if (line.find(h.key) != std::string_view::npos && (!best || h.key.size() > best->key.size())) best = &h;
  // Null when no key occurs in the line. The strict comparison of lengths is what lets the earlier
  // of two equally long keys stand.
  return best;
}

// The font name of a "! Font" line: after the first "=", to the next ":" or
// "/", a leading double quote dropped (a quoted name ends at its quote).
std::string fontNameOf(std::string_view line) {
  // For example, `! Font \f="Some Font/B" not loadable` gives `Some Font`: the search starts
  // behind the equals sign, drops the quote and stops at the slash.
  std::size_t eq = line.find('=');
  // Without an equals sign there is no name to give. Both callers take the empty string to mean
  // that they should say nothing about a particular font.
  if (eq == std::string_view::npos) return {};
  std::string_view rest = line.substr(eq + 1);
  std::string_view stops = ":/";
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    // The closing quote joins the stops only for a quoted name, so that a name without a slash or
    // colon does not run on into the rest of the message.
    stops = ":/\"";
  }
  rest = rest.substr(0, rest.find_first_of(stops));
  // A name that met none of the stops would otherwise carry the line's ending into the sentence
  // built from it.
  std::size_t nl = rest.find_first_of("\r\n");
  return std::string(rest.substr(0, nl));
}

}  // namespace

// Finds text that must stand at the start of whatever the pattern matches, so that a log without
// this text can be passed over. It may be shorter than possible but must not claim too much: one
// wrong character would hide a real message. `\*\* Only .+? pictures` gives `** Only `, while `.+?
// is already` gives an empty string.
std::string leadingLiteral(std::string_view pattern) {
  // Flags that change what a literal matches hold for the whole pattern
  // wherever they stand: such a pattern has no literal to look for.
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos; at = pattern.find("(?", at + 2)) {
    // The letters straight after "(?" are the flags. "(?:" and "(?<!" have none there, so the
    // range is empty and the group passes.
    std::size_t end = at + 2;
    while (end < pattern.size() && std::isalpha(static_cast<unsigned char>(pattern[end]))) ++end;
    // A scoped group counts too: "(?i:jpg)" yields "i" and so ends the search for a literal.
    // "(?s)" yields "s", which changes what a dot matches but no plain character.
    std::string_view flags = pattern.substr(at + 2, end - at - 2);
    if (flags.find_first_of("iIxXwWVfL") != std::string_view::npos) return {};
  }
  // An alternative at the top level may match without the literal.
  int depth = 0;
  // Inside square brackets a parenthesis or a bar is an ordinary character, so neither may change
  // the depth or count as an alternative.
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      // Steps over the escaped character as well; without this, `\(` would raise the depth and
      // `\|` would pass for an alternative.
      ++i;
    } else if (inClass) {
      inClass = c != ']';
    } else if (c == '[') {
      inClass = true;
      // A closing bracket directly after the opening one belongs to the class and does not end it.
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      // `ab|cd` can match "cd", so "ab" would be a false promise. In `Paper(Height|Width)` the bar
      // stands at depth 1 and does no harm, since the text before the group is needed either way.
      return {};
    }
  }
  // From here on the pattern's start is read one character at a time, until something appears that
  // is not fixed text.
  std::size_t i = 0;
  // Option groups that leave literals alone: (?s), (?m).
  while (pattern.substr(i).starts_with("(?s)") || pattern.substr(i).starts_with("(?m)")) i += 4;
  // A match that must begin a line still begins with what follows.
  if (i < pattern.size() && pattern[i] == '^') ++i;
  std::string lit;
  // Kept as a position and not as a count of one, because the last character may be several bytes
  // long and has to be removed whole.
  std::size_t lastStart = 0;  // where the last literal character begins in `lit`
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*' || c == '?' || c == '{') {
      // `ab?c` therefore gives "a": the b had already been added when its question mark was read.
      lit.resize(lastStart);  // the character before may be absent
      break;
    }
    // A plus sign keeps the character before it, which must occur at least once: `ab+c` gives
    // "ab". The other signs begin something whose text is not fixed.
    if (c == '+' || std::string_view(".[](){}|^$").find(c) != std::string_view::npos) break;
    lastStart = lit.size();
    if (c == '\\') {
      // An escaped punctuation character stands for itself; a letter or
      // digit names a class, an anchor or a character by its code.
      if (i + 1 >= pattern.size() || std::isalnum(static_cast<unsigned char>(pattern[i + 1])) ||
          static_cast<unsigned char>(pattern[i + 1]) >= 0x80)
        break;
      // The backslash itself is left out, as the log holds just the character: `Eh\?` contributes
      // "Eh?".
      lit += pattern[i + 1];
      i += 2;
      continue;
    }
    // A character of several bytes is one literal character.
    std::size_t len = 1;
    while (i + len < pattern.size() && (static_cast<unsigned char>(pattern[i + len]) & 0xC0) == 0x80) ++len;
    // Continuation bytes of UTF-8 have the form 10xxxxxx, which the mask above tests, so the whole
    // character is taken and `lastStart` points at its first byte.
    lit.append(pattern.substr(i, len));
    i += len;
  }
  return lit;
}

// Pairs each pattern with the literal that the prefilter uses, in table order. The pattern is a
// view into the constant table, while the literal is a copy.
std::vector<std::pair<std::string_view, std::string>> knownMessagePatterns() {
  std::vector<std::pair<std::string_view, std::string>> out;
  for (std::size_t r = 0; r < messages.size(); ++r) out.emplace_back(messages[r].pattern, knownMessages().literal(r));
  return out;
}

// Searches the whole text once for each row that passes the prefilter, then for underfilled pages.
// Prefiltered mode may skip a row only because its literal is text that a match cannot do without;
// EveryPattern runs the same expressions without that shortcut, so the two agree as long as
// leadingLiteral is right.
TexLogSummary summarizeTexLog(std::string_view text, LogScan scan) {
  TexLogSummary res;
  // Shared by all rows, so a line that two rows would word alike is listed once.
  std::set<std::string> listed;
  const auto& known = knownMessages();
  for (std::size_t r = 0; r < messages.size(); ++r) {
    const MessageRow& row = messages[r];
    const char cat = row.cat.front();
    // Most messages never occur in a log: a pattern whose leading text is
    // nowhere in it has nothing to match.
    if (scan == LogScan::Prefiltered && !known.literal(r).empty() &&
        text.find(known.literal(r)) == std::string_view::npos)
      continue;
    std::size_t nmatch = 0;
    known.regex(r).finditer(
        text,
        [&](const markweft::Match& m) {
          // Numbers the row's matches from 0 and includes repeats, so that the "S" rule below can
          // tell the first match from later ones.
          const std::size_t i = nmatch++;
          // Counts matches, not listed lines: repeats and "I" messages are included although they
          // add no text. A log line may also satisfy two rows: `\abc unknown style type foo`
          // counts as two warnings and is listed in two wordings.
          ++res.counts[std::string(1, cat)];
          if (cat != 'W' && cat != 'E') return true;
          std::string line = std::string(categoryName(cat)) + ": " + m.group();
          // A repeated message ends here, before its advice, so the advice is not printed again
          // either.
          if (!listed.insert(line).second) return true;
          res.messages.push_back(std::move(line));
          if (row.cat.size() == 2 && row.cat[1] == 'S' && i > 0) return true;
          int n = 0;
          for (char code : row.advice)
            res.messages.push_back("  Try " + std::to_string(++n) + ". " + std::string(adviceText(code)));
          return true;
        });
  }
  // The set drops a page reported for both columns and keeps the numbers ascending, which is the
  // order shorten_ranges needs to find its runs.
  std::set<int> pages;
  if (scan == LogScan::EveryPattern || text.find("Underfill[") != std::string_view::npos) {
    // Compiled when a log first needs it. The plain search above uses the fixed text with which
    // this expression begins; the two must be changed together.
    static const Regex underfill(R"(Underfill\[(A|B)\]:\s*\[(\d+)\])");
    underfill.finditer(
        text,
        [&](const markweft::Match& m) {
          pages.insert(std::stoi(m.group(2)));
          return true;
        });
  }
  if (!pages.empty()) {
    res.underfilled.assign(pages.begin(), pages.end());
    // The whole list counts as one warning, however many pages it names. Pages 4, 4, 5 and 9 give
    // "3 underfilled pages: 4-5, 9".
    ++res.counts["W"];
    res.messages.push_back(std::to_string(pages.size()) + " underfilled pages: " + shorten_ranges(res.underfilled));
  }
  return res;
}

// Joins neighbouring numbers into runs: 3, 4, 5, 9 becomes "3-5, 9", and two neighbours already
// form a range. The numbers should be ascending and distinct; others are not sorted, and an equal
// neighbour starts a new run. An empty list gives an empty string.
std::string shorten_ranges(const std::vector<int>& numbers) {
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    runs.push_back(j > i ? std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]) : std::to_string(numbers[i]));
    i = j + 1;
  }
  return joined(runs, ", ");
}

// Builds the report on a failed run from the end of its log. The steps append to one list, and
// later steps read what earlier ones added, so their order matters.
std::vector<std::string> parseLogLines(const std::vector<std::string>& loglines, const std::string& prjid,
                                       const FontUsers& fontUsers) {
  // 1. The stretch, by positions counted from the end (1 = the last line).
  const std::size_t n = loglines.size();
  const std::size_t look = n > 40 ? 40 : n;
  // The defaults take the whole window except the log's last line, for a log that has neither an
  // error line nor the memory report.
  std::size_t s = look, e = 1;
  for (std::size_t pos = 1; pos < look; ++pos) {
    const std::string& line = loglines[n - pos];
    if (line.starts_with("Here is how much of TeX's memory you used:")) e = pos;
    if (line.starts_with("!")) s = pos;
  }
  // 2. The lines of the stretch that hold more than white space.
  std::vector<std::string> lines;
  // The second test covers an empty log: n - e is then below zero and wraps round to a huge
  // unsigned number.
  for (std::size_t i = n - s; i < n - e && i < n; ++i)
    if (!blankOnly(loglines[i])) lines.push_back(replaceAll(loglines[i], "   ", " "));
  lines.push_back(std::string(90, '-') + "\n");
  // 3. The help text of the last line that has one.
  bool helped = false;
  for (auto it = lines.rbegin(); it != lines.rend() && !helped; ++it) {
    const ErrorHelp* h = bestHelp(*it);
    if (!h) continue;
    helped = true;
    std::string line = *it;
    lines.push_back(std::string(h->help) + "\n");
    // A line about `\extrafont` fits a longer key of its own and so gets no sentence naming a
    // font.
    if (h->key != "! Font") continue;
    std::string font = fontNameOf(line);
    if (font.empty()) continue;
    // `fontUsers` may be an empty function. It then counts as no marker using the font, which
    // leads to the sentence that names Fonts+Scripts.
    std::vector<std::string> users = fontUsers ? fontUsers(font) : std::vector<std::string>{};
    if (!users.empty())
      lines.push_back("\nFont: '" + font + "' was found in Style settings for marker(s): " + joined(users, ", ") +
                      "\n");
    else
      lines.push_back("\nFont: '" + font + "' specified in Fonts+Scripts was not found\n");
  }
  // 4. Otherwise the known messages, or the text for the unknown.
  if (!helped) {
    // Joined with line breaks, so that patterns ending in ".+" stop at the end of their own log
    // line.
    TexLogSummary sum = summarizeTexLog(joined(lines, "\n"));
    // An error must be among the matches for the summary to be shown, and its warnings then come
    // along. Warnings alone do not explain a stop, so they give way to the general text.
    if (sum.counts["E"] > 0)
      lines.push_back(joined(sum.messages, "\n") + "\n");
    else
      lines.push_back(std::string(errmsghelp.back().help) + "\n");
  }
  // Fixed at this point: the book and the file names below are looked for in the log lines and the
  // help, not in the lines appended later.
  std::string all = joined(lines, "");
  // 5. The book of the last file named.
  std::string booknote;
  // Two digits, three characters for the book, the project id, then the rest up to a dot and three
  // more characters. With the id "web", `41MATweb-job.tex` gives MAT. The id is escaped because it
  // is meant as plain text, and it varies between calls, so the expression cannot be static.
  Regex bookre(R"(\d\d(...))" + Regex::escape(prjid) + R"(.+?\....)");
  for (const auto& m : bookre.findall(all)) booknote = " in " + m.group(1);
  // 6. References: not the engine's banner (its version, the format's
  // date and the time of the run), nor a part of a longer dotted number.
  static const Regex refre(R"((?<![0-9.:])([1-9]\d{0,2}[.:][1-9]\d{0,2}[^0-9.:]))");
  // For example, "3:16 " is taken, but nothing of "1:2:3": the first pair is followed by a colon
  // and the second is preceded by one. The expression needs one more character after the number
  // and includes it in the group.
  std::string text;
  for (const auto& line : lines)
    if (!line.starts_with("This is ") && line.find("format=") == std::string::npos) text += line;
  std::vector<std::string> refs;
  for (const auto& m : refre.findall(text)) refs.push_back(m.group(1));
  if (!refs.empty()) lines.push_back("References to check" + booknote + ": " + joined(refs, " ") + "\n");
  // 7. Markers of the extended study notes.
  std::string tail;
  // The last eight lines, help text and references included; the test keeps the subtraction from
  // wrapping round when there are fewer.
  for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) tail += lines[i];
  // Takes names of up to five lower-case letters or digits that are followed by a space, star, dot
  // or line ending. A longer TeX name does not match, which keeps many commands out before
  // `texWords` is asked.
  static const Regex mkrre(R"((\\[a-z0-9]{0,5})[ *\r\n.])");
  std::vector<std::string> mkrs;
  for (const auto& m : mkrre.findall(tail))
    if (std::find(texWords.begin(), texWords.end(), m.group(1)) == texWords.end()) mkrs.push_back(m.group(1));
  // The count includes repeats. More than six names suggest ordinary text or macro code instead of
  // one faulty marker, so the hint is then left out.
  if (!mkrs.empty() && mkrs.size() <= 6 &&
      std::any_of(mkrs.begin(), mkrs.end(),
                  [](const std::string& m) { return m == "\\ef" || m == "\\ex" || m == "\\cat" || m == "\\esb"; }))
    lines.push_back("There might be a marker issue in the Extended Study Notes\n");
  // 8. Picture and PDF files.
  static const Regex filere(R"~(([^\\/\n."= ]+?\.(?i:jpeg|jpg|tiff|tif|bmp|png|pdf)))~");
  // The name may hold no slash, backslash, space or dot before its extension, so
  // `local/figures/map.jpg` is listed as `map.jpg`. Upper-case extensions are found as well.
  std::vector<std::string> files;
  for (const auto& m : filere.findall(all)) files.push_back(m.group(1));
  if (!files.empty()) lines.push_back("File(s) to check: " + joined(files, ", ") + "\n");
  return lines;
}

namespace {

// The name of the file a log's "(" opens, when a file name follows it: a
// name with an extension that begins with a letter ("(2.5pt too wide)"
// opens none).
std::optional<std::string> openedFile(std::string_view line, std::size_t paren) {
  // The name ends at a space, a parenthesis, a quote or the line's end. When none follows, it runs
  // to the end of the string.
  const std::size_t end = line.find_first_of(" ()\r\n\"", paren + 1);
  const std::string_view name = line.substr(paren + 1, end == std::string_view::npos ? end : end - paren - 1);
  const std::size_t dot = name.rfind('.');
  // Turns away a name without a dot, one that ends in its dot, and one whose extension is longer
  // than five characters: the difference counts the dot too.
  if (dot == std::string_view::npos || dot + 1 >= name.size() || name.size() - dot > 6) return std::nullopt;
  // Letters and digits alone may follow the dot. This also rejects a folder such as "./x", where
  // the last dot is followed by a slash.
  for (std::size_t i = dot + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i])) || (i == dot + 1 && !std::isalpha(static_cast<unsigned char>(name[i]))))
      return std::nullopt;
  return std::string(name);
}

// The file TeX was reading when it wrote line `upto` of its log, unless it
// is the first file opened (the job's own); empty then.  Each "(" opens a
// file or something else, and each ")" closes the newest of them.
std::string fileBeingRead(const std::vector<std::string>& loglines, std::size_t upto) {
  // Works as a stack. A parenthesis that opened no file must still be pushed, or its closing
  // partner would remove a file that is still open.
  std::vector<std::string> open;  // "" for a parenthesis that opened no file
  // Starts at the log's first line and not at the last 40, because files opened long before the
  // error are still on the stack. Line `upto` itself is not read.
  for (std::size_t i = 0; i < upto && i < loglines.size(); ++i) {
    const std::string& l = loglines[i];
    for (std::size_t at = 0; at < l.size(); ++at) {
      // With `(./job.tex (./a.tex) (./b.tex` the stack ends as job.tex and b.tex, so b.tex is the
      // answer. A closing parenthesis without a partner is ignored.
      if (l[at] == '(') open.push_back(openedFile(l, at).value_or(""));
      else if (l[at] == ')' && !open.empty()) open.pop_back();
    }
  }
  const auto first = std::find_if(open.begin(), open.end(), [](const std::string& f) { return !f.empty(); });
  const auto last = std::find_if(open.rbegin(), open.rend(), [](const std::string& f) { return !f.empty(); });
  // Compares the places in the stack and not the names, so a file that reads itself again still
  // counts as a second one. The test for the end comes first because it guards both dereferences.
  if (first == open.end() || &*first == &*last) return {};
  // Without a slash the search gives npos, and adding one wraps it to 0, so the whole name is
  // kept.
  return last->substr(last->find_last_of('/') + 1);
}

}  // namespace

// Says in one sentence where and why XeTeX stopped. It gathers the facts in one pass over the last
// 40 lines, then answers with the first case that fits: no error line, a font that can be named,
// or the general form with its place.
std::string texFailureLead(const std::vector<std::string>& loglines, const std::string& prjid,
                           const SourcePlace& place, const std::string& logAt) {
  const std::size_t n = loglines.size();
  const std::size_t from = n > 40 ? n - 40 : 0;
  // Final dots go as well as line endings: the sentence adds its own full stop, and the comparison
  // with "Undefined control sequence" below relies on their absence.
  auto trimmed = [](std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ' || t.back() == '.')) t.pop_back();
    return t;
  };
  std::string error, line, book, file, context;
  // Kept for fileBeingRead, which needs the files that were open when the error was written.
  std::size_t errorAt = n;
  static const Regex linere(R"(^l\.(\d+) ?(.*))");
  const Regex bookre(R"(\d\d(...))" + Regex::escape(prjid) + R"(.+?\....)");
  for (std::size_t i = from; i < n; ++i) {
    const std::string& l = loglines[i];
    if (l.starts_with("!")) {
      // A later error replaces an earlier one, unlike in parseLogLines, whose stretch begins at
      // the earliest error in the window.
      error = trimmed(l.substr(1));
      while (!error.empty() && error.front() == ' ') error.erase(0, 1);
      // The line number of the previous error must not be attached to this one.
      line.clear();
      errorAt = i;
    }
    // TeX writes the place as "l.12 some text" after the error. Just the first such line after an
    // error is used: its number goes to `line` and the text behind it to `context`.
    if (auto m = linere.search(l); m && !error.empty() && line.empty()) {
      line = m->group(1);
      context = m->group(2);
    }
    // The name found last stays. The whole match is kept as well, since `place` looks up the file
    // by it and not by the three-character book.
    for (const auto& m : bookre.findall(l)) {
      book = m.group(1);
      file = m.group(0);
    }
  }
  // The window holds no line that starts with an exclamation mark, or one with nothing behind it,
  // so the reader is sent to the log itself.
  if (error.empty()) return "XeTeX stopped without saying why: its last lines are " + logAt + ".";
  if (error.starts_with("Font")) {
    // If no name can be read from the line, the font case is left and the error is reported in the
    // general form.
    const std::string font = fontNameOf(error);
    if (!font.empty())
      return "The font \"" + font + "\" that the layout uses is not installed or cannot be loaded: install it, or "
             "choose another on the Fonts+Scripts page or in the style of the markers that name it.";
  }
  // An undefined name is the last one TeX read before it stopped.
  if (error == "Undefined control sequence") {
    static const Regex name(R"(\\[A-Za-z@]+)");
    std::string last;
    for (const auto& m : name.findall(context)) last = m.group(0);
    if (!last.empty()) error += " " + last;
  }
  // Comes after the tests above, which compare TeX's own wording.
  error = inSource(error, place);
  std::string where = book.empty() ? "" : " in " + book;
  // Asked only when no book is known, as a book's name says more about the place than a macro
  // file's does.
  const std::string reading = book.empty() ? fileBeingRead(loglines, errorAt) : "";
  // The book's line as the user's file has it, when the job's copy of the
  // book was being read.
  const std::optional<long long> lineno = markweft::parseAsciiInt(line);
  // The upper limit makes the cast to int below lose nothing, and `place` is tested because it may
  // be an empty function. If one of the conditions fails, the line number from the log is used as
  // it stands.
  if (lineno && *lineno > 0 && *lineno <= 1000000000 && !book.empty() && place) {
    if (std::optional<SourceLine> at = place(file, static_cast<int>(*lineno))) {
      where += " (" + at->file + ")";
      // Number and file are replaced together, so the sentence does not mix a line of the job's
      // copy with the name of the user's file.
      line = std::to_string(at->line);
    }
  }
  if (!line.empty())
    where += (book.empty() ? " at line " : ", at line ") + line +
             (!book.empty() ? "" : reading.empty() ? " of the job" : " of " + reading);
  return "XeTeX stopped" + where + ": " + error + ".";
}

// Tells whether a line from parseLogLines says again what the font sentence of texFailureLead has
// said. The line that lists the markers using the font is not among them, since it adds something
// new. The wording must stay the same as in parseLogLines, line breaks included.
bool repeatsFontLead(const std::string& adviceLine) {
  static const std::string help = [] {
    // Takes the text from the table by its key, once, so a change to the help there is followed
    // here without a second copy.
    for (const auto& h : errmsghelp)
      if (h.key == "! Font") return std::string(h.help) + "\n";
    return std::string();
  }();
  return adviceLine == help ||
         (adviceLine.starts_with("\nFont: '") && adviceLine.ends_with("' specified in Fonts+Scripts was not found\n"));
}

}  // namespace vellumix
