// markweft-parse FILE: reads a USFM book and prints it as USX on standard
// output; the markup problems found go to the error output, one a line, as
// "<ref> (<line>:<column>): <message>" with lines and columns from 1.  A
// "markers.ext" beside the book extends the marker grammar.
//
// Exit status: 0 when the book was read (whatever problems it has), 1 when it
// could not be read, 2 for a wrong command line.
#include <filesystem>
#include <iostream>

#include "markweft/cmdline.h"
#include "markweft/errors.h"
#include "markweft/grammar.h"
#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "markweft/usxmodel.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"

int main(int argc, char** argv) {
  using namespace markweft;
  ArgumentParser parser("markweft-parse", "Reads a USFM book and prints it as USX; markup problems go to the error output");
  parser.setVersion(std::string(packageVersion));
  parser.addPositional("file", "the USFM book (UTF-8)");
  ParsedArgs args;
  if (auto code = parser.parseForTool(std::vector<std::string>(argv + 1, argv + argc), args, std::cout, std::cerr)) return *code;
  std::string path = *args.get("file");
  try {
    std::string text = readsrc(Source::path(path));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark is no text
    Grammar grammar;
    auto ext = std::filesystem::path(path).parent_path() / "markers.ext";
    if (std::filesystem::exists(ext)) grammar.readmrkrs(Source::path(ext.string()));
    USFMParser usfm(std::move(text), {.grammar = &grammar});
    auto root = usfm.parse();
    cleanup(root);
    prettyxml(root);
    writexml(std::cout, *root);
    for (auto& e : usfm.errors())
      std::cerr << e.ref << " (" << e.pos.l + 1 << ":" << e.pos.c + 1 << "): " << e.message << "\n";
  } catch (const Error& e) {
    std::cerr << "markweft-parse: " << path << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
