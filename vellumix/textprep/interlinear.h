// Interlinear glosses: a gloss printed above each word (ruby text), taken
// from the host's interlinear work on a project.
//
// The host keeps a lexicon of glosses per word sense ("Lexicon.xml" in the
// project folder) and, per book and gloss language, the analysis of each
// verse into words with their chosen senses and an approval mark
// ("Interlinear_<lang>/Interlinear_<lang>_<book>.xml").  `Interlinear` reads
// the lexicon for one gloss language and wraps each glossed stretch of the
// approved verses of a parsed book in a character span that carries the
// gloss; the verses whose analysis is not approved are gathered in `fails`
// for the job to report.
//
// Offsets into a verse count code points from the verse marker's backslash,
// as the host counts them.  One object serves one job on one thread.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "markweft/reference.h"

namespace vellumix {

class Usfm;

// How Interlinear::convertBk marks the glosses.
struct InterlinearOptions {
  // The character style of the gloss spans.
  std::string mrk = "rb";
  // Gloss punctuation too; without it, everything inside the host's
  // Punctuation elements is passed over.
  bool keep_punct = true;
};

class Interlinear {
 public:
  // Reads the lexicon's glosses in `lang` from "Lexicon.xml" in `prjdir`
  // when it exists (an empty lexicon otherwise).  InvalidValueError for a
  // lexicon that is not XML.
  Interlinear(std::string lang, std::filesystem::path prjdir);

  std::string lang;
  std::filesystem::path prjdir;
  // Lexeme key ("<type>:<form>") to sense id to gloss ("" for an empty one).
  std::map<std::string, std::map<std::string, std::string>> lexicon;
  // Verses whose analysis is not approved, in order; the caller empties it
  // after reporting.
  std::vector<markweft::RefPtr> fails;
  // Approved verses whose glosses were not applied because the book lacks
  // their chapter ("GEN 2:1"), in order; each is also logged as a warning.
  // The caller empties it after reporting.
  std::vector<std::string> notApplied;

  // Adds the glosses of book `bkid` to `doc` in place, appends the book's
  // unapproved verses to `fails` (with verse 0 of a chapter when none of its
  // single verses is approved) and approved verses of chapters the book
  // lacks to `notApplied`.  A book without an interlinear file
  // is left alone.  SyntaxError "Bad Reference <text>" for a verse reference
  // the file writes otherwise than "<book> <chapter>:<verse>";
  // InvalidValueError for a file that is not XML.
  void convertBk(const std::string& bkid, Usfm& doc, const InterlinearOptions& opts = {});

  // The interlinear file of a book (whether or not it exists); no value when
  // the language or the book code would lead out of its folder.
  std::optional<std::filesystem::path> bookFile(const std::string& bkid) const;

 private:
  void notPlaced(const std::string& bkid, int chapter, const std::string& verse);
};

}  // namespace vellumix
