// vellumix-pdf COMMAND ...: the PDF finishing steps on their own.
//   colour --mode cmyk|gray|rgbx4|spot [--spot NAME=COLOUR] IN OUT
//       converts the colours of IN for one output target and writes OUT.
//       COLOUR is "rgb(r, g, b)" (0..255) or "#rrggbb"; NAME labels it.
//   sanitise IN OUT
//       gives every page without contents an empty content stream.
//   impose --per-side N [--sheets K] [--sheet SIZE] [--fold MM] [--rtl]
//          [--foldfirst] [--crops] IN OUT
//       places the pages of IN onto folding sheets, N (2, 4 or 8) a side,
//       K sheets a signature (0: one signature), on the sheet SIZE
//       ("210mm, 297mm", the default A4).
//   finish -p TREE PROJECT [-c CONFIGURATION] IN OUT
//       finishes IN as a print of that configuration would (inserts and
//       cover, colours, imposition, embedded settings) and writes OUT.  The
//       project is only read: a configuration it lacks is refused.
//
// IN is read whole and OUT replaced in one step, so OUT may be IN and a
// failure leaves an existing OUT as it was.
// Exit status: 0 when OUT was written and nothing was reported; 1 when a
// file could not be read or written or is a PDF that cannot be worked
// through, when the configuration is not there, or when pages were left
// unconverted (OUT is still written, the pages named on the error output);
// 2 for a wrong command line.
#include <charconv>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "markweft/cmdline.h"
#include "markweft/errors.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/output/finishing.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/pdf/pdfsig.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/heapreserve.h"
#include "vellumix/services/project.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/services/version.h"
#include "vellumix/startup/startup.h"

namespace {

using vellumix::ColourMode;

// "rgb(r, g, b)" with values 0..255, or "#rrggbb": three values 0..1 (255
// is full intensity).
std::optional<std::array<double, 3>> parseColour(std::string text) {
  std::array<double, 3> out{};
  if (text.size() == 7 && text[0] == '#') {
    for (int i = 0; i < 3; ++i) {
      unsigned v = 0;
      auto r = std::from_chars(text.data() + 1 + 2 * i, text.data() + 3 + 2 * i, v, 16);
      if (r.ec != std::errc() || r.ptr != text.data() + 3 + 2 * i) return std::nullopt;
      out[i] = v / 255.0;
    }
    return out;
  }
  if (text.rfind("rgb(", 0) != 0 || text.back() != ')') return std::nullopt;
  std::string body = text.substr(4, text.size() - 5);
  std::size_t from = 0;
  for (int i = 0; i < 3; ++i) {
    auto comma = body.find(',', from);
    if ((i < 2) != (comma != std::string::npos)) return std::nullopt;
    std::string part = body.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    auto b = part.find_first_not_of(' '), e = part.find_last_not_of(' ');
    if (b == std::string::npos) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(part.data() + b, part.data() + e + 1, v);
    if (r.ec != std::errc() || r.ptr != part.data() + e + 1 || v < 0 || v > 255) return std::nullopt;
    out[i] = v / 255.0;
    from = comma + 1;
  }
  return out;
}

int usageError(const markweft::ArgumentParser& p, const std::string& msg) {
  std::cerr << p.errorText(markweft::ArgumentError(msg));
  return 2;
}

int colour(const std::vector<std::string>& argv) {
  markweft::ArgumentParser parser("vellumix-pdf colour", "Converts the colours of a PDF for one output target.");
  parser.addOption({"-m", "--mode"}, markweft::ArgumentParser::Action::Store, "cmyk, gray, rgbx4 or spot", "mode",
                   "MODE");
  parser.addOption({"-s", "--spot"}, markweft::ArgumentParser::Action::Store,
                   "the spot colour, NAME=rgb(r, g, b) or NAME=#rrggbb (spot mode)", "spot", "NAME=COLOUR");
  parser.addOption({"-r", "--range"}, markweft::ArgumentParser::Action::Store,
                   "hue tolerance of the spot in percent of the colour circle (default 1)", "range", "PERCENT");
  parser.addOption({"-p", "--parlocs"}, markweft::ArgumentParser::Action::Store,
                   "the paragraph-location file for highlight stretches", "parlocs", "FILE");
  parser.addPositional("in", "the PDF to convert");
  parser.addPositional("out", "the PDF to write");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(argv, args, std::cout, std::cerr)) return *code;
  auto modeName = args.get("mode");
  auto mode = modeName ? vellumix::colourModeByName(*modeName) : std::nullopt;
  if (!mode || *mode == ColourMode::None)
    return usageError(parser, "argument -m/--mode: expected one of cmyk, gray, rgbx4, spot");
  vellumix::ColourOptions options;
  if (auto spot = args.get("spot")) {
    auto eq = spot->find('=');
    auto c = parseColour(eq == std::string::npos ? *spot : spot->substr(eq + 1));
    if (!c) return usageError(parser, "argument -s/--spot: not a colour: '" + *spot + "'");
    options.spot = *c;
  } else if (*mode == ColourMode::Spot) {
    return usageError(parser, "spot mode needs --spot NAME=COLOUR");
  }
  if (auto range = args.get("range")) {
    double v = 0;
    auto r = std::from_chars(range->data(), range->data() + range->size(), v);
    if (r.ec != std::errc() || r.ptr != range->data() + range->size() || v < 0)
      return usageError(parser, "argument -r/--range: not a percentage: '" + *range + "'");
    options.range = v / 100;
  }
  if (auto parlocs = args.get("parlocs")) options.parlocs = *parlocs;
  auto doc = vellumix::PdfDocument::open(*args.get("in"));
  vellumix::ColourReport report;
  markweft::replaceFile(*args.get("out"), [&](const std::filesystem::path& tmp) {
    report = vellumix::fixpdffile(doc, tmp, *mode, options);
  });
  for (auto& p : report.problems) std::cerr << "vellumix-pdf: " << p << "\n";
  return report.problems.empty() ? 0 : 1;
}

int sanitiseCommand(const std::vector<std::string>& argv) {
  markweft::ArgumentParser parser("vellumix-pdf sanitise",
                                  "Gives every page without contents an empty content stream.");
  parser.addPositional("in", "the PDF to read");
  parser.addPositional("out", "the PDF to write");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(argv, args, std::cout, std::cerr)) return *code;
  auto doc = vellumix::PdfDocument::open(*args.get("in"));
  bool changed = vellumix::sanitise(doc, std::nullopt, true);
  markweft::writeFileAtomically(*args.get("out"), vellumix::outpdf(doc));
  std::cout << (changed ? "pages without contents were given empty contents\n" : "nothing to mend\n");
  return 0;
}

// A whole number option; no value when it does not read.
std::optional<int> wholeOption(const std::optional<std::string>& text, int dflt) {
  if (!text) return dflt;
  int v = 0;
  auto r = std::from_chars(text->data(), text->data() + text->size(), v);
  if (r.ec != std::errc() || r.ptr != text->data() + text->size()) return std::nullopt;
  return v;
}

int impose(const std::vector<std::string>& argv) {
  using A = markweft::ArgumentParser::Action;
  markweft::ArgumentParser parser("vellumix-pdf impose", "Places the pages of a PDF onto folding sheets.");
  parser.addOption({"-n", "--per-side"}, A::Store, "pages on each side of a sheet: 2, 4 or 8", "perside", "N");
  parser.addOption({"-k", "--sheets"}, A::Store, "sheets a signature (default 0: one signature)", "sheets", "K");
  parser.addOption({"-s", "--sheet"}, A::Store, "the sheet, width and height (default \"210mm, 297mm\")", "sheet",
                   "SIZE");
  parser.addOption({"-f", "--fold"}, A::Store, "the fold-and-cut margin in whole millimetres (default 0)", "fold", "MM");
  parser.addOption({"--rtl"}, A::StoreTrue, "bind on the right (right-to-left books)", "rtl");
  parser.addOption({"--foldfirst"}, A::StoreTrue, "the sheets are folded before they are cut", "foldfirst");
  parser.addOption({"--crops"}, A::StoreTrue, "draw crop marks at the pages' outer corners", "crops");
  parser.addPositional("in", "the PDF to impose");
  parser.addPositional("out", "the PDF to write");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(argv, args, std::cout, std::cerr)) return *code;
  auto perside = wholeOption(args.get("perside"), 0);
  if (!perside || (*perside != 2 && *perside != 4 && *perside != 8))
    return usageError(parser, "argument -n/--per-side: expected 2, 4 or 8");
  auto sheets = wholeOption(args.get("sheets"), 0);
  if (!sheets || *sheets < 0) return usageError(parser, "argument -k/--sheets: expected a whole number from 0");
  auto fold = wholeOption(args.get("fold"), 0);
  if (!fold || *fold < 0) return usageError(parser, "argument -f/--fold: expected whole millimetres");
  auto [w, h] = vellumix::sheetSize(args.get("sheet").value_or("210mm, 297mm"));
  if (w <= 0 || h <= 0) return usageError(parser, "argument -s/--sheet: expected a width and height such as 210mm, 297mm");
  // The PDF's objects are read and written in many small pieces: the heap
  // they take is reserved at once, on huge pages where the kernel allows
  // (a page fault per 2 MB instead of per 4 kB).
  vellumix::reserveHeap(std::size_t{64} << 20);
  vellumix::impose_file(*args.get("in"), *args.get("out"),
                        {.sheetw = w, .sheeth = h, .perside = *perside, .sigsheets = *sheets,
                         .fold = *fold * 72 / 25.4, .crops = args.flag("crops"), .rtl = args.flag("rtl"),
                         .foldfirst = args.flag("foldfirst")});
  return 0;
}

// Why the configuration cannot be used, or no value.  A print started from
// the command line makes a configuration the project lacks; an output tool
// must not, so a named configuration has to be there ("Default" may be
// missing: its defaults are used).
std::optional<std::string> configurationMissing(const std::string& projects, const std::string& prjid,
                                                const std::optional<std::string>& config) {
  vellumix::ProjectList trees;
  trees.saveGuids = false;
  trees.addTreedir(projects);
  std::optional<vellumix::Project> project = trees.findProject(prjid);
  if (!project) return "cannot open the project " + prjid;
  if (!config || *config == "Default" || project->configs.contains(*config)) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [name, dir] : project->configs) names.push_back(name);
  return "project " + prjid + " has no configuration " + *config + " (" +
         (names.empty() ? std::string("it has none") : "its configurations: " + markweft::join(names, ", ")) + ")";
}

int finishCommand(const std::vector<std::string>& argv) {
  using A = markweft::ArgumentParser::Action;
  markweft::ArgumentParser parser("vellumix-pdf finish",
                                  "Finishes a PDF with the finishing settings of a configuration.");
  parser.addOption({"-p", "--projects"}, A::Store, "the folder of the host's projects", "projects", "TREE");
  parser.addOption({"-c", "--config"}, A::Store, "the configuration (default Default)", "config", "CONFIGURATION");
  parser.addPositional("project", "the project's id");
  parser.addPositional("in", "the PDF to finish");
  parser.addPositional("out", "the finished PDF to write");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(argv, args, std::cout, std::cerr)) return *code;
  if (!args.get("projects")) return usageError(parser, "argument -p/--projects is required");
  if (auto why = configurationMissing(*args.get("projects"), *args.get("project"), args.get("config"))) {
    std::cerr << "vellumix-pdf: " << *why << "\n";
    return 1;
  }
  vellumix::MainHooks hooks;
  hooks.retview = true;
  hooks.readOnly = true;  // finishing reads the project; it never writes into it
  hooks.out = &std::cerr;
  hooks.err = &std::cerr;
  hooks.argsline = "";
  hooks.parts = [] { return vellumix::withPrintJob(vellumix::withOutput()); };
  std::vector<std::string> mainArgs{"-p", *args.get("projects"), "-c", args.get("config").value_or("Default"),
                                    *args.get("project")};
  vellumix::MainResult opened = vellumix::main(mainArgs, hooks);
  if (!opened.view || !opened.view->project) {
    std::cerr << "vellumix-pdf: cannot open the project " << *args.get("project") << "\n";
    return 1;
  }
  vellumix::ViewModel& view = *opened.view;
  view.setDate();
  vellumix::TexModel info(&view, view.lmosettings, view.project->prjid);
  vellumix::FinishingRequest req = vellumix::finishingRequest(info);
  std::filesystem::path in = *args.get("in"), out = *args.get("out");
  req.pdffile = in;
  req.outfname = std::filesystem::path(in).replace_extension(".tex");  // its ".parlocs", when there is one
  req.output = out;
  req.settingsZip = [&view] { return view.createSettingsZip()->closeToBytes(); };
  req.doError = [](const std::string& text, const std::string& secondary, const std::string&) {
    std::cerr << "vellumix-pdf: " << text << "\n" << secondary << "\n";
  };
  // (pieces the TeX run recorded are merged and painted whatever the
  // configuration asks for)
  if (!req.anyStep() && !vellumix::marksStretches(std::filesystem::path(in).replace_extension(".parlocs"))) {
    std::cout << "the configuration asks for no finishing: " << out.string() << " is a copy\n";
    markweft::writeFileAtomically(out, markweft::readFileBytes(in.string()));
    return 0;
  }
  vellumix::FinishingResult r = vellumix::procpdf(req);
  if (r.failure) {
    std::cerr << "vellumix-pdf: " << *r.failure << "\n";
    return 1;
  }
  for (const auto& [label, file] : r.files) std::cout << markweft::strip(label) << ": " << file.string() << "\n";
  return 0;
}

const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
    {"colour", colour},
    {"color", colour},
    {"sanitise", sanitiseCommand},
    {"impose", impose},
    {"finish", finishCommand},
};

const char* const help =
    "usage: vellumix-pdf [-h] [--version] COMMAND ...\n\n"
    "The PDF finishing steps of Vellumix on their own.\n\n"
    "commands:\n"
    "  colour    convert the colours of a PDF (cmyk, gray, rgbx4, spot)\n"
    "  sanitise  give pages without contents an empty content stream\n"
    "  impose    place the pages onto folding sheets (2, 4 or 8 a side)\n"
    "  finish    finish a PDF with a configuration's finishing settings\n\n"
    "options:\n"
    "  -h, --help  show this help message and exit\n"
    "  --version   show the program's version and exit\n\n"
    "'vellumix-pdf COMMAND -h' shows the options of a command.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    std::cout << help;
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::cout << "vellumix-pdf " << vellumix::VersionStr << " (" << vellumix::GitVersionStr << ")\n";
    return 0;
  }
  auto it = commands.find(args[0]);
  if (it == commands.end()) {
    std::cerr << "usage: vellumix-pdf [-h] [--version] COMMAND ...\nvellumix-pdf: error: unknown command '" << args[0]
              << "'\n";
    return 2;
  }
  try {
    return it->second(std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const vellumix::Error& e) {
    std::cerr << "vellumix-pdf: " << e.what() << "\n";
  } catch (const markweft::Error& e) {
    std::cerr << "vellumix-pdf: " << e.what() << "\n";
  } catch (const std::exception& e) {
    // A library's own failure (qpdf's on a damaged file, the file system's):
    // a message and status 1, never an abort.
    std::cerr << "vellumix-pdf: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "vellumix-pdf: failed for an unknown reason\n";
  }
  return 1;
}
