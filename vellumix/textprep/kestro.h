// Generated notes kept beside a book rather than in it, and the host's
// checking questions as one source of them.
//
// A `Triggers` map gathers, per verse reference, the note texts that the
// cross-reference generator and the checking questions make for one book;
// `outtriggers` writes it as the book's ".triggers" file, from which the
// macro package inserts each note at its verse.
//
// `kestro` reads the host's checking-questions plug-in file of a book
// ("pluginData/Kestrova/Kestrova/Translated Checking Questions for <BK>.xml"
// in the project folder) and turns its questions, in one language, into
// extended study notes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "markweft/reference.h"

namespace vellumix {

class Usfm;

// Reference to note text, in the order the references were first added.
// Texts added for the same reference are joined without a separator.
class Triggers {
 public:
  struct Entry {
    markweft::ItemPtr ref;
    std::string text;
  };

  // Appends `text` to the note of `ref` (a new entry when there is none).
  void add(const markweft::ItemPtr& ref, std::string_view text);
  // The note of `ref`, or no value.
  std::optional<std::string> get(const markweft::RefItem& ref) const;

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // by the reference's debugging form
};

// The trigger file text of book `bk`: for each reference of that book, in
// reference order, "\n\AddTrigger <ref>\n<note>\n\EndTrigger\n", the
// reference written as "GEN3.16" or "GEN3.16-18".
std::string triggersText(const Triggers& triggers, const std::string& bk);
// Writes triggersText to `outpath` (FileAccessError when it cannot).
void outtriggers(const Triggers& triggers, const std::string& bk, const std::filesystem::path& outpath);

// What kestro takes of the checking questions and how it shows them.
struct KestroOptions {
  std::string lang = "en-US";  // the language of the question texts
  bool rtl = false;            // the reference text is right to left
  bool overview = false;       // include overview questions
  bool boldover = false;       // accepted; changes nothing
  bool numberedQs = false;     // number the questions
  bool showRefs = false;       // show each question's reference
};

// The plug-in's question file of book `bk` in project folder `prjdir`.
std::filesystem::path kestroFile(const std::filesystem::path& prjdir, const std::string& bk);

// Adds the questions of `bk` to `triggers` as "\ef - <origin>\ft <question>\ef*"
// notes.  With `usfm` (the parsed book) a question is anchored at the verse
// bridge holding its first verse, else at that verse.  A book without a
// question file adds nothing; a question without text in the language is
// skipped and not counted.  InvalidValueError for a file that is not XML.
Triggers& kestro(Triggers& triggers, const std::string& bk, const std::filesystem::path& prjdir,
                 const KestroOptions& opts, Usfm* usfm = nullptr);

// The same from the file's text (for readers of other sources and fuzzing).
Triggers& kestroText(Triggers& triggers, const std::string& bk, std::string_view xml, const KestroOptions& opts,
                     Usfm* usfm = nullptr);

}  // namespace vellumix
