// vellumix-changes RULES FILE [-p PASS] [-b BOOK] [-o OUT]: applies the rules
// of one pass (default "default") of a change file to a text file and writes
// the result to standard output, or to OUT.  Problems of the rule file and
// rules that fail while running go to the error output, one a message, so
// that users can debug their rule files; patterns are those of the program's
// own dialect.  Marker classes (\p{mkr=...}) use the standard marker grammar.
//
// Exit status: 0 when the text was written and nothing was reported; 1 when
// the rule file or a rule had a problem (the text is still written), when
// the file has no such pass (nothing is written), when a file could not be
// read or written or a replacement function failed; 2 for a wrong command
// line.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "markweft/cmdline.h"
#include "markweft/errors.h"
#include "markweft/grammar.h"
#include "markweft/logging.h"
#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/version.h"
#include "vellumix/textprep/changes.h"

int main(int argc, char** argv) {
  markweft::ArgumentParser parser("vellumix-changes", "Applies one pass of a change file to a text file.");
  parser.setVersion(vellumix::VersionStr);
  parser.addPositional("rules", "the change file");
  parser.addPositional("file", "the text to change");
  parser.addOption({"-p", "--pass"}, markweft::ArgumentParser::Action::Store, "the pass to apply (default: default)",
                   "pass", "PASS");
  parser.addOption({"-b", "--book"}, markweft::ArgumentParser::Action::Store, "the book code of the text", "book",
                   "BOOK");
  parser.addOption({"-o", "--output"}, markweft::ArgumentParser::Action::Store, "write the result here", "output",
                   "OUT");
  markweft::ParsedArgs args;
  if (auto code = parser.parseForTool(std::vector<std::string>(argv + 1, argv + argc), args, std::cout, std::cerr)) return *code;
  std::string rulesPath = *args.get("rules");
  std::string filePath = *args.get("file");
  std::string pass = args.get("pass").value_or("default");
  std::optional<std::string> book = args.get("book");
  // Every rule problem reaches the user through `report`; the log would only
  // repeat them.
  markweft::configureLogging(markweft::loglevel::ERROR);
  bool reported = false;
  auto report = [&reported](const std::string& msg) {
    std::cerr << msg << "\n";
    reported = true;
  };
  std::error_code ec;
  if (!std::filesystem::is_regular_file(rulesPath, ec)) {
    std::cerr << "vellumix-changes: no such change file: " << rulesPath << "\n";
    return 1;
  }
  try {
    markweft::Grammar grammar;
    vellumix::ChangeSet rules = vellumix::readChanges(rulesPath, book, report, &grammar);
    std::string text = markweft::decodeUtf8(markweft::readFileBytes(filePath));
    const vellumix::ChangeRules* list = rules.getptr(pass);
    if (!list) {
      std::vector<std::string> names;
      for (const auto& [name, passRules] : rules) names.push_back(name);
      std::cerr << "vellumix-changes: no pass '" << pass << "' in " << rulesPath
                << " (its passes: " << (names.empty() ? "none" : markweft::join(names, ", ")) << ")\n";
      return 1;
    }
    std::optional<std::string> out = vellumix::ChangeRun(*list, text, book, report).res;
    if (auto o = args.get("output")) {
      std::ofstream f(*o, std::ios::binary);
      f << *out;
      if (!f) {
        std::cerr << "vellumix-changes: cannot write " << *o << "\n";
        return 1;
      }
    } else {
      std::cout << *out;
    }
  } catch (const markweft::Error& e) {
    std::cerr << "vellumix-changes: " << e.what() << "\n";
    return 1;
  } catch (const vellumix::Error& e) {
    std::cerr << "vellumix-changes: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    // A library's own failure: a message and status 1, never an abort.
    std::cerr << "vellumix-changes: " << e.what() << "\n";
    return 1;
  } catch (...) {
    std::cerr << "vellumix-changes: failed for an unknown reason\n";
    return 1;
  }
  return reported ? 1 : 0;
}
