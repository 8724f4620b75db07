#include "vellumix/job/projectscript.h"

#include <filesystem>
#include <system_error>

#include "vellumix/job/bookfacts.h"
#include "vellumix/job/convertcache.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace fs = std::filesystem;

// The script of the project's text as analyse_script finds it, without
// parsing a book where it can: a book's script comes from the facts that the
// report of an earlier print kept in the print folder while the book and what
// it is parsed with are unchanged, else from a scan of its text when that is
// sure of it, else from parsing the book.  Opening a project writes nothing.
std::optional<std::string> projectScript(ViewModel& view) {
  auto settings = view._getLmoSettings();
  if (!settings) return std::nullopt;
  fs::path printdir;
  if (view.project && view.cfgid) printdir = view.project->printPath(view.cfgid);
  std::error_code ec;
  if (!printdir.empty() && !fs::is_directory(printdir, ec)) printdir.clear();
  const std::string encoding = settings->get("Encoding").value_or("65001");
  UsfmCollection* books = cachedCollection(view.get_usfms());
  // The scan reads the file's text as the parse would: UTF-8, and no change
  // rules run before the parse.  Asked only for a book without kept facts:
  // the grammar is made from the stylesheets on first need.
  std::optional<bool> scanning;
  auto scans = [&] {
    if (!scanning)
      scanning = books && encoding == "65001" && !(books->changes() && !books->changes()->empty()) &&
                 books->grammar();
    return *scanning;
  };
  for (auto bk = settings->getABook(); bk; bk = settings->getABook(bk)) {
    if (std::optional<fs::path> source = view.getBookSrcPath(*bk)) {
      if (!printdir.empty())
        if (auto key = bookParseKey(view.get_usfms(), *source, encoding)) {
          BookFacts kept = loadBookFacts(bookFactsPath(printdir, *source), *key);
          if (kept.script) {
            if (*kept.script) return *kept.script;
            continue;
          }
        }
      if (scans())
        if (std::optional<std::string> text = fileBytesIfReadable(*source))
          if (auto script = scanBookScript(*text, *books->grammar())) return script;
    }
    if (auto book = view.get_usfm(*bk))
      if (auto script = book->findScript()) return script;
  }
  return std::nullopt;
}

}  // namespace vellumix
