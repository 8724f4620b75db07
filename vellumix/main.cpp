// The vellumix executable: a thin entry that reads the command line and
// reports failures with an exit code.
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

#include "vellumix/services/version.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: vellumix [-h] [--version] [project]\n"
         "\n"
         "Lays out scripture for print.\n"
         "\n"
         "options:\n"
         "  -h, --help  show this help message and exit\n"
         "  --version   show the program's version and exit\n";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    for (int i = 1; i < argc; ++i) {
      std::string_view a = argv[i];
      if (a == "-h" || a == "--help") {
        usage(std::cout);
        return 0;
      }
      if (a == "--version") {
        std::cout << "vellumix " << vellumix::VersionStr << " (" << vellumix::GitVersionStr << ")\n";
        return 0;
      }
      std::cerr << "vellumix: error: unrecognized arguments: " << a << "\n";
      usage(std::cerr);
      return 2;
    }
    std::cout << "Vellumix " << vellumix::VersionStr << "\n";
    usage(std::cout);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vellumix: " << e.what() << "\n";
    return 1;
  }
}
