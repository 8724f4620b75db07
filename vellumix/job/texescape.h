// Escaping of texts that a user or the host project typed (titles,
// copyright, licence, colophon, header texts, publication variables, names
// from the host's settings) for the two places the job writes them:
//
//  - TeX source: texEscape makes the text print as typed and never act as
//    TeX, whatever it holds: no command runs, no file is read, no group or
//    the file's own group characters U+FDEE/U+FDEF end early, no "%"
//    comments out the rest of a line, no "^^" makes another character and
//    no line end ends a paragraph or a pass.  The escapes hold no digit, so
//    they read the same where the macro package's USFM mode makes digits
//    letters (usfmTextEscape for texts read in that mode);
//  - PDF document information and other PDF strings: pdfTextString gives a
//    hexadecimal string of UTF-16BE with its byte-order mark ("<FEFF...>"),
//    which holds only hexadecimal digits between angle brackets and so can
//    break neither a PDF string nor the TeX special it stands in.
//
// Pure functions over UTF-8 text; any thread may call them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

// `s` for TeX source.  Each of \ { } $ & # ^ _ % ~ and the characters U+FDEE
// and U+FDEF becomes "\char`\<c> " (TeX's alphabetic constant of the
// character, and a blank that ends the number), or "\char`\<c>\ " in place
// of the blank and a blank typed after it; a line end, tab or other control
// character becomes one blank.  Everything else is kept.
std::string texEscape(std::string_view s);

// `s` for a text that TeX tokenizes in the macro package's USFM mode
// (between \prepusfm and \unprepusfm, as the copyright block is): as
// texEscape, and "/" and "|" too, which act in that mode (an optional line
// break, the attributes of a character style), so the text prints as typed.
std::string usfmTextEscape(std::string_view s);

// Whether a marker name (without its "+" and "*": "w" for "\\+w*") stays
// markup.
using MarkerFilter = std::function<bool(std::string_view)>;

// `s`, a USFM text with character markup that TeX reads in the macro
// package's USFM mode (a picture's caption): as texEscape, except that a
// marker whose name `keep` accepts ("\\w", "\\+bd", "\\w*") stays markup,
// and "~", "/" and "|" stay USFM's no-break space, line break and
// attributes.  Every other backslash prints as typed.
std::string usfmMarkupEscape(std::string_view s, const MarkerFilter& keep);

// `usfm`, a book as the job writes it for TeX, which reads it in the macro
// package's USFM mode, where the backslash makes every marker a control
// sequence: a marker whose name `known` accepts stays markup ("\\v",
// "\\+w", "\\w*"), and so do "\\*" and USFM's escapes "\\\\", "\\|", "\\~" and
// "\\/"; every other backslash is doubled ("\\input" becomes "\\\\input"), USFM's
// escape of a backslash, which the package prints as one.  A name is what
// TeX reads as one in that mode, or more: letters, digits, "-", "+", "@" and
// every character beyond ASCII (so "\\v\u00E9" is no \\v).  The text is otherwise
// kept byte for byte; the other characters TeX would act on are ordinary
// in USFM mode.
std::string usfmBookEscape(std::string_view usfm, const MarkerFilter& known);

// `s` as a PDF text string in hexadecimal form: "<FEFF" followed by the
// UTF-16BE code units in upper-case hexadecimal and ">".  A byte sequence
// that is not UTF-8 gives U+FFFD.  The empty text gives "<FEFF>".
std::string pdfTextString(std::string_view s);

// The balanced brace groups that follow one another from byte `pos` of
// `text` (auxiliary files the macro package writes: "\doTOCline{a}{b}..."),
// without their outer braces; a backslash escapes the next byte.  Reading
// stops at the first byte that does not open a group, or at a group that
// the text does not close.
std::vector<std::string> braceGroups(std::string_view text, std::size_t pos = 0);

}  // namespace vellumix
