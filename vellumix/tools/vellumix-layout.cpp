// vellumix-layout JOB.parlocs [--pdf JOB.pdf] [--rtl]: reads the
// paragraph-location file of a print into the page model and writes it to
// standard output as JSON: pages with their folios and columns, and the
// paragraphs and pictures of each column with their rectangles in PDF points
// (y up from the page bottom).  With --pdf each paragraph rectangle also
// lists the named destinations (verse references) that fall into it.
// Records that cannot be read are reported on the error output.
//
// Exit status: 0 when the model was written; 1 when a file could not be
// read; 2 for a wrong command line.
#include <filesystem>
#include <iostream>

#include "markweft/cmdline.h"
#include "markweft/logging.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/services/errors.h"

int main(int argc, char** argv) {
  markweft::ArgumentParser parser("vellumix-layout", "Writes the page model of a print as JSON.");
  parser.addPositional("parlocs", "the paragraph-location file of the print");
  parser.addOption({"--pdf"}, markweft::ArgumentParser::Action::Store, "the print's PDF, for its named destinations",
                   "pdf", "PDF");
  parser.addOption({"--rtl"}, markweft::ArgumentParser::Action::StoreTrue, "the book reads right to left", "rtl");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(std::vector<std::string>(argv + 1, argv + argc), args, std::cout, std::cerr)) return *code;
  markweft::configureLogging(markweft::loglevel::WARNING);
  std::filesystem::path parlocs = *args.get("parlocs");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(parlocs, ec)) {
    std::cerr << "vellumix-layout: cannot read " << parlocs.string() << "\n";
    return 1;
  }
  vellumix::Paragraphs model;
  model.readParlocs(parlocs, args.flag("rtl"));
  if (auto pdf = args.get("pdf")) {
    try {
      model.load_dests(*pdf);
    } catch (const vellumix::Error& e) {
      std::cerr << "vellumix-layout: " << e.what() << "\n";
      return 1;
    }
    for (int p = 1; p <= model.numPages(); ++p) model.load_page(p);
  }
  std::cout << vellumix::pageModelJson(model) << "\n";
  return 0;
}
