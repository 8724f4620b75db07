// The job's generated cross-reference notes: the generator is chosen and
// configured once per job from its settings and handed each book.
#include <cctype>

#include "markweft/logging.h"
#include "markweft/reference.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/jobrules.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/textprep/kestro.h"
#include "vellumix/textprep/strongs.h"
#include "vellumix/textprep/usxutils.h"
#include "vellumix/textprep/xrefs.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.job.xrefs"); }

// The books of `allbooks` from `first` to `last`.
std::set<std::string> bookSpan(std::string_view first, std::string_view last) {
  std::set<std::string> out;
  // The first book is tested before the insertion and the last one after it, so both ends belong
  // to the span. When `first` is not in the list, or comes after `last`, the result is empty.
  bool in = false;
  for (const auto& b : allbooks()) {
    if (b == first) in = true;
    if (in && b != "ZZZ") out.insert(b);
    if (b == last) break;
  }
  return out;
}

}  // namespace

// No value stands for no filter. An unknown choice gives that, and so does a choice that yields no
// books, such as "pub" with an empty book list; an empty set is never returned.
std::optional<std::set<std::string>> xrefBookFilter(const std::string& choice, const std::string& booklist,
                                                    const std::vector<std::string>& projectBooks) {
  std::set<std::string> f;
  if (choice == "pub") {
    for (auto& b : markweft::split(booklist)) f.insert(std::move(b));
  } else if (choice == "prj") {
    f.insert(projectBooks.begin(), projectBooks.end());
  } else if (choice == "ot") {
    f = bookSpan("GEN", "MAL");
  } else if (choice == "nt") {
    f = bookSpan("MAT", "REV");
  }
  if (f.empty()) return std::nullopt;
  return f;
}

// A source ending in a digit loses its last two characters, the digit and whatever separates it
// from the name: "name_3" gives "name" and 3. A source without a final digit, such as
// "strongs_proj", stays whole with list size 0. The length test keeps size() - 2 from wrapping
// around.
std::pair<std::string, int> xrefListSource(const std::string& source) {
  if (source.size() >= 2 && std::isdigit(static_cast<unsigned char>(source.back())))
    return {source.substr(0, source.size() - 2), source.back() - '0'};
  return {source, 0};
}

Triggers& createXrefTriggers(TexModel& model, ViewModel* printer, const std::string& bk, const fs::path& prjdir,
                             Triggers& triggers, const fs::path& datadir) {
  // Only the first call for a model reads the settings. Later books reuse the generator kept in
  // model.xrefs, so a changed setting, or another printer or folder, has no effect on it.
  if (!model.xrefs) {
    XrefsSpec spec;
    std::vector<std::string> prjbooks;
    // The project's books are listed only for the choice that uses them.
    if (printer && model.text("notes/xrfilterbooks") == "prj")
      for (const auto& [code, path] : printer->getAllBooks()) prjbooks.push_back(code);
    const std::string booklist = printer ? settingText(printer->get("ecb_booklist", "")) : std::string();
    spec.filters = xrefBookFilter(model.text("notes/xrfilterbooks"), booklist, prjbooks);
    spec.prjdir = prjdir;
    auto [source, listsize] = xrefListSource(model.text("notes/xrlistsource"));
    if (source == "custom") {
      std::string custom = model.text("project/selectxrfile");
      if (!custom.empty()) spec.custom = fs::path(custom);
    }
    spec.listsize = listsize;
    spec.source = source;
    if (model.text("notes/xrlistsource") == "strongs_proj" && markweft::isFile(prjdir / "TermRenderings.xml"))
      spec.localfile = prjdir / "TermRenderings.xml";
    spec.shownums = model.asBool("strongsndx/shownums");
    spec.shortrefs = model.asBool("notes/xrverseonly");
    spec.rtl = model.text("document/ifrtl") == "true";
    spec.lmosettings = model.lmosettings;
    spec.datadir = datadir;
    if (printer) {
      // The environment is copied because the verse identifier is set on it next; without the copy
      // the printer's own environment would change.
      auto env = std::make_shared<markweft::Environment>(*printer->getRefEnv());
      env->verseid = printer->getvar("verseident", "v");
      spec.env = env;
      // The cast gives null when the printer holds no StrongsXrefs object.
      if (source.starts_with("strongs")) spec.strongs = std::dynamic_pointer_cast<StrongsXrefs>(printer->strongs);
      // The model's own settings come first, and the printer's only fill the gap.
      if (!spec.lmosettings) spec.lmosettings = printer->lmosettings;
    }
    // This has to come before the generator is made, because the spec is moved into it and its
    // local file could not be read afterwards.
    MW_DEBUG(logger(), "Cross-references for " + bk + ": source " + source + ", list size " +
                           std::to_string(listsize) + ", local file " +
                           (spec.localfile ? spec.localfile->string() : std::string("none")));
    model.xrefs = std::make_shared<Xrefs>(std::move(spec));
  }
  // `doc` keeps the book alive while process works on the plain pointer. Without a printer that
  // pointer is null.
  std::shared_ptr<Usfm> doc = printer ? cachedUsfm(printer->get_usfm(bk, true)) : nullptr;
  return model.xrefs->process(bk, triggers, doc.get());
}

}  // namespace vellumix
