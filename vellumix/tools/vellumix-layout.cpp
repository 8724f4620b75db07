// vellumix-layout JOB.parlocs [--pdf JOB.pdf] [--xdv JOB.xdv] [--rtl]:
// reads the paragraph-location file of a print into the page model and
// writes it to standard output as JSON: pages with their folios and
// columns, and the paragraphs and pictures of each column with their
// rectangles in PDF points (y up from the page bottom).  With --pdf each
// paragraph rectangle also lists the named destinations (verse references)
// that fall into it.  With --xdv the lines are rebuilt from the XDV file
// and the layout findings are added: over-wide spaces, glyph collisions and
// whitespace rivers, each with its page and the reference its line began
// in, and the pages that have each.  Records that cannot be read are
// reported on the error output.
//
// Exit status: 0 when the model was written; 1 when a file could not be
// read; 2 for a wrong command line.
#include <filesystem>
#include <iostream>

#include "markweft/cmdline.h"
#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/output/spacing_oddities.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/version.h"

namespace {

// A number option given in the command line; nullopt and a message when it
// is no number.
std::optional<double> number(const markweft::ParsedArgs& args, const std::string& name, double fallback) {
  auto text = args.get(name);
  if (!text) return fallback;
  auto v = markweft::parseFloat(*text);
  if (!v || *v < 0) std::cerr << "vellumix-layout: --" << name << " needs a number of 0 or more, not '" << *text << "'\n";
  return v && *v >= 0 ? v : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) try {
  using Action = markweft::ArgumentParser::Action;
  markweft::ArgumentParser parser("vellumix-layout", "Writes the page model of a print, and its layout findings, as JSON.");
  parser.setVersion(vellumix::VersionStr);
  parser.addPositional("parlocs", "the paragraph-location file of the print");
  parser.addOption({"--pdf"}, Action::Store, "the print's PDF, for its named destinations", "pdf", "PDF");
  parser.addOption({"--xdv"}, Action::Store, "the print's XDV file: analyse its lines (wide spaces, collisions, rivers)",
                   "xdv", "XDV");
  parser.addOption({"--rtl"}, Action::StoreTrue, "the book reads right to left", "rtl");
  parser.addOption({"--space"}, Action::Store, "a space wider than this many ems is wide (default 3)", "space", "EMS");
  parser.addOption({"--letterspacing"}, Action::Store,
                   "find runs of even gaps wider than this many ems (letter-spacing; default 0: off)", "letterspacing",
                   "EMS");
  parser.addOption({"--padding"}, Action::Store, "glyphs closer than this many points collide (default 0.5)", "padding",
                   "PT");
  parser.addOption({"--fontsize"}, Action::Store, "the body text's size in points (default 10)", "fontsize", "PT");
  parser.addOption({"--precise"}, Action::StoreTrue, "test collisions on the glyphs' outlines", "precise");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(std::vector<std::string>(argv + 1, argv + argc), args, std::cout, std::cerr))
    return *code;
  auto space = number(args, "space", 3.0), letters = number(args, "letterspacing", 0),
       padding = number(args, "padding", 0.5), fontsize = number(args, "fontsize", 10);
  if (!space || !letters || !padding || !fontsize) return 2;
  markweft::configureLogging(markweft::loglevel::WARNING);
  std::filesystem::path parlocs = *args.get("parlocs");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(parlocs, ec)) {
    std::cerr << "vellumix-layout: cannot read " << parlocs.string() << "\n";
    return 1;
  }
  vellumix::Paragraphs model;
  model.readParlocs(parlocs, args.flag("rtl"));
  std::optional<vellumix::FindingsOptions> findings;
  try {
    if (auto pdf = args.get("pdf")) {
      model.load_dests(*pdf);
      for (int p = 1; p <= model.numPages(); ++p) model.load_page(p);
    }
    if (auto xdv = args.get("xdv")) {
      vellumix::analyseLayout(*xdv, model, *padding, *fontsize, args.flag("precise"));
      findings = vellumix::FindingsOptions{*space, *letters, {}};
    }
  } catch (const vellumix::Error& e) {
    std::cerr << "vellumix-layout: " << e.what() << "\n";
    return 1;
  }
  std::cout << vellumix::pageModelJson(model, findings) << "\n";
  return 0;
} catch (const std::exception& e) {
  // Whatever a library throws (a damaged file, the file system) ends the run
  // with a message, never an abort.
  std::cerr << "vellumix-layout: " << e.what() << "\n";
  return 1;
} catch (...) {
  std::cerr << "vellumix-layout: failed for an unknown reason\n";
  return 1;
}
