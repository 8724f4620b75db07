// vellumix-pdfdiff OLD NEW OUT [--old-colour RRGGBB] [--new-colour RRGGBB]
//                  [--all-pages] [--pages N] [--dpi N]
// Compares two PDFs page by page and writes OUT, the pages of NEW that
// differ (all pages with --all-pages) washed out, with the marks that only
// OLD has painted in the old colour (default F00000) and those that only
// NEW has in the new colour (default 0000F0).  A page only one PDF has is a
// difference.
//
// Exit status: 0 when the PDFs look the same: "no differences" is printed
// and nothing is written; an old OUT is removed only when it is a difference
// PDF this program wrote (and that is said), any other file stays.  1 when
// they differ and OUT was written; 2 on an error (a wrong command line, a
// PDF that cannot be read, page sizes that differ, OUT naming OLD or NEW,
// an old difference PDF that cannot be removed).
#include <filesystem>
#include <iostream>

#include "markweft/cmdline.h"
#include "markweft/logging.h"
#include "vellumix/output/pdfdiff.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/version.h"

int main(int argc, char** argv) try {
  namespace fs = std::filesystem;
  using A = markweft::ArgumentParser::Action;
  markweft::ArgumentParser parser("vellumix-pdfdiff", "Writes a PDF of the pages in which two PDFs differ.");
  parser.setVersion(vellumix::VersionStr);
  parser.addPositional("old", "the original (base) PDF");
  parser.addPositional("new", "the changed PDF");
  parser.addPositional("out", "the difference PDF to write");
  parser.addOption({"--old-colour"}, A::Store, "colour of marks only the old PDF has (6 hex RGB digits)",
                   "oldcolour", "RRGGBB");
  parser.addOption({"--new-colour"}, A::Store, "colour of marks only the new PDF has (6 hex RGB digits)",
                   "newcolour", "RRGGBB");
  parser.addOption({"--all-pages"}, A::StoreTrue, "write the pages that do not differ too", "allpages");
  parser.addOption({"--only-diffs"}, A::StoreTrue, "write only the pages that differ (the default)", "onlydiffs");
  parser.addOption({"--pages"}, A::Store, "write at most N pages", "pages", "N");
  parser.addOption({"--dpi"}, A::Store, "rendering resolution (default 216)", "dpi", "N");
  parser.requireInteger("pages");
  parser.requireInteger("dpi");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(std::vector<std::string>(argv + 1, argv + argc), args, std::cout, std::cerr))
    return *code;
  markweft::configureLogging(markweft::loglevel::WARNING);
  vellumix::DiffPdfOptions opts;
  opts.onlydiffs = !args.flag("allpages");
  for (auto [dest, target] : {std::pair{"oldcolour", &opts.color}, std::pair{"newcolour", &opts.oldcolor}}) {
    if (auto v = args.get(dest)) {
      auto c = vellumix::hexColour(*v);
      if (!c) {
        std::cerr << parser.usage() << "vellumix-pdfdiff: error: not a colour of 6 hex RGB digits: '" << *v << "'\n";
        return 2;
      }
      *target = *c;
    }
  }
  if (auto v = args.get("pages")) opts.limit = std::stoi(*v);
  if (auto v = args.get("dpi")) opts.dpi = std::stoi(*v);
  const fs::path oldpdf = fs::absolute(*args.get("old")), newpdf = fs::absolute(*args.get("new")),
                 out = fs::absolute(*args.get("out"));
  std::error_code ec;
  for (const fs::path& p : {oldpdf, newpdf})
    if (!fs::is_regular_file(p, ec)) {
      std::cerr << "vellumix-pdfdiff: no such file: " << p.string() << "\n";
      return 2;
    }
  const bool hadOut = fs::exists(out, ec);
  try {
    vellumix::DiffPdfResult r = vellumix::createDiff(
        newpdf, oldpdf, out, opts,
        [](const std::string& text, const std::string&) { std::cerr << "vellumix-pdfdiff: " << text << "\n"; });
    if (r.written) {
      std::cout << r.written->string() << "\n";
      return 1;
    }
    if (r.code == 0) {
      std::cout << "no differences" << std::endl;
      if (hadOut && fs::exists(out, ec))
        std::cerr << "vellumix-pdfdiff: " << out.string()
                  << " was left as it is: it is not a difference PDF written by vellumix-pdfdiff\n";
      else if (hadOut)
        std::cout << "removed the old difference PDF " << out.string() << "\n";
      return 0;
    }
    if (r.code == 4) std::cerr << "vellumix-pdfdiff: cannot remove the old " << out.string() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vellumix-pdfdiff: " << e.what() << "\n";
    return 2;
  }
} catch (const std::exception& e) {
  // Whatever a library throws (a damaged file, the file system) ends the run
  // with a message, never an abort.
  std::cerr << "vellumix-pdfdiff: " << e.what() << "\n";
  return 2;
} catch (...) {
  std::cerr << "vellumix-pdfdiff: failed for an unknown reason\n";
  return 2;
}
