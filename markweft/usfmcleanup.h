// Bringing a USX tree into the forms the rest of the library expects.
//
// `cleanup` runs on every tree the USFM parser builds: it resolves the USFM
// escapes the lexer left in the text, trims paragraph edges and turns USFM
// conventions into their USX form (USFM 2 figures, spanning table cells,
// cross-reference targets).  `canonicalise` puts a tree into a white-space and
// note-content normal form, for comparing and reporting.  The rest serve
// conversion checks (`etCmp`) and writers (`protect`).
//
// All operations edit the tree in place and are not synchronised.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/grammar.h"
#include "markweft/xmlutils.h"

namespace markweft {

// Resolves escapes, trims paragraphs, and converts figures, cells and
// cross-reference targets (see usfmcleanup.cpp for the steps).
void cleanup(const ElementPtr& node);

// The white-space and note-content normal form.  `version` (such as "3.1")
// defaults to the node's "version" attribute, else "3.0"; from 3.1 on an xt
// holding only a generated ref is replaced by the ref.  `factory` is unused.
void canonicalise(const ElementPtr& node, bool endofpara = false, const ElementFactory& factory = nullptr,
                  const std::optional<std::string>& version = std::nullopt);

// The normal form of one text or tail of an element with tag `t`: for "para"
// and "char" runs of white space become one blank; bit 1 of `mode` strips
// leading, bit 2 trailing white space; blanks and newlines around a newline
// collapse to it; XML entity texts are undone.  No value gives "".
std::string strnormal(const std::optional<std::string>& s, std::string_view t = {}, int mode = 0);

// Lifts verses out of character styles (splitting the character around the
// verse) and puts a blank before every verse.  With `lmox`, note characters
// get closed="false" and refs gen="true".  `info` receives the last chapter
// ("c") and verse ("v") numbers seen.
void regularise(const ElementPtr& node, bool lmox, const Grammar& grammar,
                std::map<std::string, std::string>* info = nullptr);
// Removes character and paragraph elements that hold nothing (keeping their
// tails), except blank-line paragraphs (b) and what precedes them.
void clear_empties(const ElementPtr& node, bool lmox, const Grammar& grammar);

// Attributes as compared: without "closed", "status", "vid", "version",
// internal names and empty values, each value normalised.
std::map<std::string, std::string> attribnorm(const Attributes& d);
// The children without chapter and verse end milestones.
std::vector<ElementPtr> listWithoutChapterVerseEnds(const ParentElement& node);
// How etCmp compares: with `verbose` the first difference is passed to
// `print`; `endofpara` says that `a` and `b` end a paragraph (their last
// content child's tail is compared as a paragraph end).
struct EtCmpOptions {
  bool verbose = false;
  bool endofpara = false;
  std::function<void(const std::string&)> print{};
};

// Whether two trees hold the same content.
bool etCmp(const ParentElement& a, const ParentElement& b, const EtCmpOptions& opts = {});

// USFM escaping: a backslash before every double quote (unless `noquote`),
// "=", "|", backslash, "~" and "/".
std::string protect(std::string_view txt, bool noquote = false);

// Strips blanks, tabs and newlines (not carriage returns) from the start, or
// from the end when `atend`.
std::optional<std::string> _stripws(const std::optional<std::string>& s, bool atend);
// Resolves text escapes: "\n" and an escaped line end give a newline, "\~"
// "~", "\|" "|", "\\" one backslash; a lone "~" becomes U+00A0.
std::optional<std::string> add_specials(const std::optional<std::string>& t);

}  // namespace markweft
