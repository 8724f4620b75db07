// The library's converter, `markweft`: reads books in one format, optionally
// cuts passages out of them by reference, and writes them in another.
//
// The command line is run by convertMain, so a program can embed the
// converter, add options of its own (`hookcli`) and see each document before
// it is written (`hookusx`).  Standard input, output and error are passed in;
// the real ones by default.  One call at a time per process (logging set-up
// is process-wide).
//
// Exit status: 0 when every input was read and every output written (markup
// problems found in a book are reported and do not count as failures); 1 when
// something could not be done; 2 for a command line that does not fit.
#pragma once

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "markweft/cmdline.h"
#include "markweft/usxmodel.h"

namespace markweft {

struct ConsoleStreams {
  std::istream& in = std::cin;
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
};

using ConvertCliHook = std::function<void(ArgumentParser&)>;
using ConvertUsxHook = std::function<void(USX&, const ParsedArgs&)>;

// Runs the converter on `args` (the command line without the program name).
int convertMain(const std::vector<std::string>& args, const ConvertCliHook& hookcli = nullptr,
                const ConvertUsxHook& hookusx = nullptr, ConsoleStreams io = {});

// The converter's options and help texts.
ArgumentParser converterArguments();

}  // namespace markweft
