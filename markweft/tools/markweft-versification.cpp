// markweft-versification: renumbers books from one versification to another.
//
//   markweft-versification -f eng.vrs -t org.vrs -o out/ BOOKS/
//
// Inputs are files, or folders whose files ending in "sfm" (any case) are
// taken.  With one input the output (-o, default ".") may be a file or a
// folder; with several it must be a folder.  The output name's extension picks
// the format written.  An output that is the input itself is refused.
//
// Exit status: 0 when every book was renumbered and written, 1 when something
// could not be done, 2 for a wrong command line.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "markweft/cmdline.h"
#include "markweft/errors.h"
#include "markweft/ustring.h"
#include "markweft/usxmodel.h"
#include "markweft/utils.h"
#include "markweft/versification.h"

namespace {

namespace fs = std::filesystem;
using namespace markweft;

ArgumentParser arguments() {
  using A = ArgumentParser::Action;
  ArgumentParser p("markweft-versification", "Renumber books from one versification to another");
  p.setVersion(std::string(packageVersion));
  p.addPositional("infile", "Input files or directory", ArgumentParser::Arity::OneOrMore);
  p.addOption({"-o", "--outfile"}, A::Store, "Output file or directory");
  p.addOption({"-f", "--from"}, A::Store, "from versification file");
  p.addOption({"-t", "--to"}, A::Store, "to versification file");
  p.addOption({"-k", "--keep"}, A::StoreTrue, "Add vp for change verse numbers");
  p.addOption({"-C", "--withcnums"}, A::StoreTrue, "with --keep include chapter numbers if different");
  return p;
}

VrsPtr readVersification(const std::optional<std::string>& path) {
  if (!path) return nullptr;
  return std::make_shared<Versification>(Source::path(*path));
}

// The files to renumber; arguments that name nothing are reported.
std::vector<std::string> collectInputs(const std::vector<std::string>& args, bool& failed) {
  std::vector<std::string> out;
  for (auto& a : args) {
    if (isDir(a)) {
      std::vector<std::string> found;
      for (auto& f : fs::directory_iterator(a))
        if (f.is_regular_file() && lowerAscii(f.path().filename().string()).ends_with("sfm"))
          found.push_back(f.path().string());
      std::sort(found.begin(), found.end());
      out.insert(out.end(), found.begin(), found.end());
    } else if (isFile(a)) {
      out.push_back(a);
    } else {
      std::cerr << messages::fileNotFound(a) << "\n";
      failed = true;
    }
  }
  return out;
}

// Renumbers one book; false after a message when that could not be done.
bool renumber(const std::string& input, const std::string& output, const VrsPtr& from, const VrsPtr& to,
              const ReversifyOptions& opts) {
  if (sameFile(input, output)) {
    std::cerr << "Will not write over the input " << input << "; name another output with -o\n";
    return false;
  }
  try {
    auto doc = readFile(Source::path(input));
    if (!doc) {
      std::cerr << "Unable to read in " << input << ": unknown format\n";
      return false;
    }
    doc->reversify(from, to, opts);
    if (!doc->saveAs(Sink::path(output))) {
      std::cerr << "Cannot tell the format to write from " << output << "\n";
      return false;
    }
  } catch (const Error& e) {
    std::cerr << input << ": " << e.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ArgumentParser parser = arguments();
  ParsedArgs args;
  if (auto code = parser.parseForTool(std::vector<std::string>(argv + 1, argv + argc), args, std::cout, std::cerr)) return *code;
  VrsPtr from, to;
  try {
    from = readVersification(args.get("from"));
    to = readVersification(args.get("to"));
  } catch (const Error& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  if (!from && !to) {
    std::cerr << "Give a versification to map from (-f) or to (-t)\n";
    return 1;
  }
  bool failed = false;
  auto inputs = collectInputs(args.list("infile"), failed);
  if (inputs.empty()) {
    std::cerr << "No input files found\n";
    return 1;
  }
  std::string outfile = args.get("outfile").value_or(".");
  bool toFolder = isDir(outfile);
  if (inputs.size() > 1 && !toFolder) {
    std::cerr << "Can't map multiples files onto one\n";
    return 1;
  }
  ReversifyOptions opts;
  opts.keep = args.flag("keep");
  opts.chnums = args.flag("withcnums");
  for (auto& input : inputs) {
    std::string output = toFolder ? (fs::path(outfile) / fs::path(input).filename()).string() : outfile;
    if (!renumber(input, output, from, to, opts)) failed = true;
  }
  return failed ? 1 : 0;
}
