// markweft-parse FILE: reads a USFM book and prints it as USX on standard
// output; the markup problems found go to the error output, one a line, as
// "<ref> (<line>:<column>): <message>" with lines and columns from 1.  A
// "markers.ext" beside the book extends the marker grammar.
//
// Exit status: 0 when the book was read (whatever problems it has), 1 when it
// could not be read, 2 for a wrong command line.
#include <filesystem>
#include <iostream>

#include "markweft/errors.h"
#include "markweft/grammar.h"
#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"

int main(int argc, char** argv) {
  using namespace markweft;
  if (argc != 2) {
    std::cerr << "usage: markweft-parse FILE\n";
    return 2;
  }
  std::string path = argv[1];
  try {
    std::string text = readsrc(Source::path(path));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark is no text
    Grammar grammar;
    auto ext = std::filesystem::path(path).parent_path() / "markers.ext";
    if (std::filesystem::exists(ext)) grammar.readmrkrs(Source::path(ext.string()));
    USFMParser parser(std::move(text), {.grammar = &grammar});
    auto root = parser.parse();
    cleanup(root);
    prettyxml(root);
    writexml(std::cout, *root);
    for (auto& e : parser.errors())
      std::cerr << e.ref << " (" << e.pos.l + 1 << ":" << e.pos.c + 1 << "): " << e.message << "\n";
  } catch (const Error& e) {
    std::cerr << "markweft-parse: " << path << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
