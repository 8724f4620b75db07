// markweft: converts scripture books between USFM, USX and USJ, optionally
// cutting out passages by reference.  Run "markweft -h" for the options.
//
// Exit status: 0 when everything asked was done, 1 when something could not
// be (an input not read, an output not written), 2 for a wrong command line.
#include <string>
#include <vector>

#include "markweft/convert.h"

int main(int argc, char** argv) {
  return markweft::convertMain(std::vector<std::string>(argv + 1, argv + argc));
}
