// markweft-reference: reads its arguments, joined with blanks, as one list
// of scripture references and prints it back in compact form.
//
//   markweft-reference "GEN 1:1-3; 1:5"   prints   GEN 1:1-3,5
//
// Exit status: 0 when the list was read (or none was given), 1 when it is no
// reference list, 2 for a wrong command line.
#include <iostream>
#include <string>
#include <vector>

#include "markweft/cmdline.h"
#include "markweft/errors.h"
#include "markweft/reference.h"
#include "markweft/ustring.h"
#include "markweft/usxmodel.h"

int main(int argc, char** argv) {
  markweft::ArgumentParser parser("markweft-reference",
                                  "Reads the arguments, joined with blanks, as one reference list and prints it in "
                                  "compact form");
  parser.setVersion(std::string(markweft::packageVersion));
  parser.addPositional("refs", "references (\"GEN 1:1-3; 1:5\")", markweft::ArgumentParser::Arity::Optional);
  std::vector<std::string> args(argv + 1, argv + argc);
  // A reference list may hold words that start with "-" ("-3"); only the
  // help and version options are options here.
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
    std::cout << parser.help();
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << parser.versionText();
    return 0;
  }
  if (args.empty()) return 0;
  try {
    markweft::RefList refs(markweft::join(args, " "));
    markweft::StrOptions opts;
    opts.force = 1;
    std::cout << refs.str(opts) << "\n";
  } catch (const markweft::Error& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
