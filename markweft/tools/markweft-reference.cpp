// markweft-reference: reads its arguments, joined with blanks, as one list
// of scripture references and prints it back in compact form.
//
//   markweft-reference "GEN 1:1-3; 1:5"   prints   GEN 1:1-3,5
#include <iostream>
#include <string>
#include <vector>

#include "markweft/errors.h"
#include "markweft/reference.h"
#include "markweft/ustring.h"

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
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
