// A small command-line reader for the library's tools, in the manner users
// know from most tools: "-o FILE", "-oFILE", "--outfile FILE",
// "--outfile=FILE", clustered short flags ("-qS"), unambiguous prefixes of long
// names ("--out"), "--" to end the options and "-" as an ordinary argument.
//
// A reader is set up once and then reads one command line; it is not
// synchronised.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "markweft/errors.h"

namespace markweft {

// A command line that does not fit the options; the message is meant for the
// user (the tool prints its usage line before it and exits with status 2).
class ArgumentError : public Error {
 public:
  using Error::Error;
};

// The values read from one command line.
class ParsedArgs {
 public:
  // Whether a flag was given (or how often).
  bool flag(const std::string& dest) const { return count(dest) > 0; }
  int count(const std::string& dest) const;
  // The last value given, or no value.
  std::optional<std::string> get(const std::string& dest) const;
  // Every value given, in order.
  const std::vector<std::string>& list(const std::string& dest) const;
  // True when -h/--help was given: nothing else was checked.
  bool help = false;

  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, int> counts;
};

class ArgumentParser {
 public:
  enum class Action {
    Store,      // takes a value; the last one counts
    Append,     // takes a value; repeatable, every value kept
    StoreTrue,  // a flag
  };

  explicit ArgumentParser(std::string prog, std::string description = {});

  // An option with its names ("-o", "--outfile"); `dest` defaults to the first
  // long name without its dashes.  `metavar` names the value in the help.
  void addOption(const std::vector<std::string>& names, Action action, const std::string& help,
                 std::string dest = {}, std::string metavar = {});
  // A positional argument; with `oneOrMore`, it takes every remaining one.
  void addPositional(const std::string& dest, const std::string& help, bool oneOrMore = false);

  // Reads a command line (without the program name).  ArgumentError for an
  // unknown option, a missing value or a missing positional argument.
  ParsedArgs parse(const std::vector<std::string>& args) const;

  // Text printed at the end of the help, after the options.
  void setEpilog(std::string text) { epilog_ = std::move(text); }

  const std::string& prog() const { return prog_; }
  std::string usage() const;
  std::string help() const;
  // What a tool prints for a command line that does not fit: the usage line
  // and "<prog>: error: <message>", each ending in a newline.
  std::string errorText(const ArgumentError& e) const;

 private:
  struct Option {
    std::vector<std::string> names;
    Action action;
    std::string help, dest, metavar;
  };
  struct Positional {
    std::string dest, help;
    bool oneOrMore;
  };
  const Option* findLong(const std::string& name) const;
  const Option* findShort(char c) const;
  static std::string displayName(const Option& o);

  std::string prog_, description_, epilog_;
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
};

// Python's printed form of a list of texts, as messages show it:
// ['a.usfm', 'b.usfm'].
std::string listRepr(const std::vector<std::string>& items);

}  // namespace markweft
