// vellumix-pdf COMMAND ...: the PDF finishing steps on their own.
//   colour --mode cmyk|gray|rgbx4|spot [--spot NAME=COLOUR] IN OUT
//       converts the colours of IN for one output target and writes OUT.
//       COLOUR is "rgb(r, g, b)" (0..255) or "#rrggbb"; NAME labels it.
//   sanitise IN OUT
//       gives every page without contents an empty content stream.
//
// Exit status: 0 when OUT was written and nothing was reported; 1 when a
// file could not be read or written, or when pages were left unconverted
// (OUT is still written, the pages named on the error output); 2 for a wrong
// command line.
#include <charconv>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "markweft/cmdline.h"
#include "markweft/errors.h"
#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/version.h"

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
  auto report = vellumix::fixpdffile(doc, std::filesystem::path(*args.get("out")), *mode, options);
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
  bool changed = vellumix::sanitise(*args.get("in"), std::filesystem::path(*args.get("out")), true);
  std::cout << (changed ? "pages without contents were given empty contents\n" : "nothing to mend\n");
  return 0;
}

const std::map<std::string, std::function<int(const std::vector<std::string>&)>> commands = {
    {"colour", colour},
    {"color", colour},
    {"sanitise", sanitiseCommand},
};

const char* const help =
    "usage: vellumix-pdf [-h] [--version] COMMAND ...\n\n"
    "The PDF finishing steps of Vellumix on their own.\n\n"
    "commands:\n"
    "  colour    convert the colours of a PDF (cmyk, gray, rgbx4, spot)\n"
    "  sanitise  give pages without contents an empty content stream\n\n"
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
  }
  return 1;
}
