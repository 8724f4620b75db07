// A small command-line reader for the library's tools and the application, in
// the manner users know from most tools: "-o FILE", "-oFILE", "--outfile FILE",
// "--outfile=FILE", clustered short flags ("-qS"), unambiguous prefixes of long
// names ("--out"), "--" to end the options and "-" as an ordinary argument.
// A single-dash name may have more than one letter ("-to"): the whole word is
// that option, while "-tx" still gives "-t" the value "x".  A negative number
// ("-5") is a value or an argument, never an option.
//
// A reader is set up once and then reads one command line; it is not
// synchronised.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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
  // True when --version was given (a parser with setVersion): nothing else
  // was checked.
  bool version = false;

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

  // An option with its names ("-o", "--outfile", "-to"); `dest` defaults to
  // the first long name without its dashes.  `metavar` names the value in the
  // help.
  void addOption(const std::vector<std::string>& names, Action action, const std::string& help,
                 std::string dest = {}, std::string metavar = {});
  // How many plain arguments a positional argument takes.
  enum class Arity {
    One,        // exactly one
    OneOrMore,  // every remaining one, at least one
    Optional,   // one when there is one
  };

  // A positional argument.
  void addPositional(const std::string& dest, const std::string& help, Arity arity = Arity::One);
  // The option's values must be whole numbers (parseInteger); any other
  // value is the ArgumentError "argument -R/--runs: invalid int value: 'x'".
  void requireInteger(const std::string& dest);

  // Reads a command line (without the program name).  ArgumentError for an
  // unknown option, a missing value or a missing positional argument.
  ParsedArgs parse(const std::vector<std::string>& args) const;
  // Reads a second command line on top of the values of a first: an option
  // given here replaces the first line's value, except that Append options
  // keep the values of both (the first line's first); flags given in either
  // count; positional arguments are this line's only.
  ParsedArgs parseOnTop(const ParsedArgs& base, const std::vector<std::string>& args) const;

  // Text printed at the end of the help, after the options.
  void setEpilog(std::string text) { epilog_ = std::move(text); }
  // Adds "--version", which makes parse answer ParsedArgs::version; the tool
  // then prints versionText().
  void setVersion(std::string version);
  // "<prog> <version>" and a newline.
  std::string versionText() const { return prog_ + " " + version_ + "\n"; }

  const std::string& prog() const { return prog_; }
  std::string usage() const;
  std::string help() const;
  // What a tool prints for a command line that does not fit: the usage line
  // and "<prog>: error: <message>", each ending in a newline.
  std::string errorText(const ArgumentError& e) const;

  // The start every command-line tool shares: reads `args` into `out` and
  // answers the exit code when the tool should end at once — 2 after
  // printing errorText for a line that does not fit, 0 after printing the
  // help or the version — or no value when the tool goes on.
  std::optional<int> parseForTool(const std::vector<std::string>& args, ParsedArgs& out,
                                  std::ostream& stdout_, std::ostream& stderr_) const;

 private:
  struct Option {
    std::vector<std::string> names;
    Action action;
    std::string help, dest, metavar;
    bool integer = false;
  };
  struct Positional {
    std::string dest, help;
    Arity arity;
  };
  const Option* findLong(const std::string& name) const;
  const Option* findShort(char c) const;
  const Option* findExact(const std::string& name) const;
  static std::string displayName(const Option& o);

  std::string prog_, description_, epilog_, version_;
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
};

// A whole number as command lines write it: optional blanks around an
// optional sign and decimal digits ("12", "-3", " +4 "); no value otherwise.
std::optional<long long> parseInteger(std::string_view text);

// Splits an argument line as a POSIX shell does, without expanding anything:
// blanks separate words; single quotes keep everything up to the next single
// quote; double quotes keep everything up to the next double quote, except
// that a backslash before '"' or '\\' escapes it; outside quotes a backslash
// escapes any character.  "#" is an ordinary character.  ArgumentError "No
// closing quotation" or "No escaped character" for a line cut short.
std::vector<std::string> splitShellWords(std::string_view line);

// Python's printed form of a list of texts, as messages show it:
// ['a.usfm', 'b.usfm'].
std::string listRepr(const std::vector<std::string>& items);

}  // namespace markweft
