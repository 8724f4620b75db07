// The program's command line: one optional positional argument (a project
// id, a path to a vellumix.cfg or a publication archive) and 35 options,
// read from the argument line of VELLUMIX_OPTS first and the real command
// line on top of it.
//
// An option given on both lines takes the real command line's value; the
// repeatable options (-p, -f, -D) keep the values of both, the argument
// line's first; flags given on either count; the positional argument is
// always the real command line's (none when it has none).
//
// A CommandArgs is a plain value made once at start-up and then shared,
// read-only, by the view model and the print jobs; any thread may read it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "markweft/cmdline.h"
#include "markweft/orderedmap.h"

namespace vellumix {

// Bits of -z (--extras).
namespace extrasbits {
inline constexpr int XdvipdfmxVerbosity = 7;  // 1 to 7: that many "-v" for xdvipdfmx
inline constexpr int AskProjectsFolder = 8;
inline constexpr int NoUserSettings = 16;
}  // namespace extrasbits

// Bits of -E (--experimental).
namespace experimentalbits {
inline constexpr int UiExtensions = 1;
}  // namespace experimentalbits

struct CommandArgs {
  std::optional<std::string> pid;         // positional: project id, vellumix.cfg path or archive
  std::optional<std::string> books;       // -b
  std::optional<std::string> config;      // -c
  int runs = 0;                           // -R: 0 lets the job choose
  bool print = false;                     // -P
  std::vector<std::string> projects;      // -p, repeatable
  std::optional<std::string> directory;   // -d
  std::optional<std::string> lang;        // -L
  std::optional<std::string> zip;         // -Z
  std::optional<std::string> action;      // -A
  std::optional<std::string> macros;      // -m
  std::optional<std::string> module;      // -M
  bool testing = false;                   // -T (no effect)
  std::optional<std::string> capture;     // -C
  std::optional<std::string> test;        // -t
  bool testwithgui = false;               // --testwithgui
  bool quiet = false;                     // -q
  std::optional<std::string> logging;     // -l
  std::string logfile = "vellumix.log";   // --logfile ("none": the error output)
  // -to: the seconds one XeTeX pass (and xdvipdfmx) of a print may take; the
  // print job ends a child that runs longer (0: no limit).
  int timeout = 1200;
  bool debug = false;                     // --debug
  std::vector<std::string> fontpath;      // -f, repeatable
  bool nofontcache = false;               // --nofontcache
  bool testsuite = false;                 // --testsuite
  std::optional<std::string> difffile;    // -F: a PDF or "last"
  int diffpages = 0;                      // --diffpages
  std::optional<std::string> diffoutfile;  // --diffoutfile
  int diffdpi = 0;                        // --diffdpi
  int pdfversion = 14;                    // -V: 14 is PDF 1.4
  bool nointernet = false;                // -N
  bool allowscripts = false;              // --allowscripts: batch prints may run a project's conversion script
  std::optional<int> port;                // -n
  bool nox11 = false;                     // --nox11
  // -D, repeatable: widget id to value, in order of first mention (a later
  // value for the same id replaces the earlier one).
  markweft::OrderedMap<std::string, std::string> define;
  int extras = 0;                         // -z (extrasbits)
  bool identify = false;                  // -I
  int experimental = 0;                   // -E (experimentalbits)

  // Everything read, also the options a caller added (CommandLineOptions::argsfn).
  markweft::ParsedArgs parsed;

  // The PDF version xdvipdfmx gets: `pdfversion` divided by 10 in the
  // shortest decimal form with at least one decimal ("1.4", "1.7", "2.0").
  std::string xdvipdfmxVersion() const;
  // The text the start-up logs at debug level: every option with its value.
  std::string str() const;
};

// What the parser is built with.
struct CommandLineOptions {
  // Adds options to the parser before parsing.
  std::function<void(markweft::ArgumentParser&)> argsfn;
};

// The parser of the program's options, with their help texts.
markweft::ArgumentParser commandLineParser(const CommandLineOptions& opts = {});

// The result of reading the command line: the arguments, or the help text
// when -h was given on either line, or that --version was.
struct ParsedCommandLine {
  CommandArgs args;
  std::optional<std::string> help;
  bool version = false;  // --version was given: the program prints its version
};

// Reads `argsline` (split like a shell command line; none or empty: nothing)
// and then `argv` (without the program name) on top of it.  Throws
// markweft::ArgumentError for a line that does not fit.  A -D value is split
// at its first "=" into the widget id and the value ("t_a=b=c" sets t_a to
// "b=c"); one without "=" is the error "argument -D/--define: expected
// ID=VALUE, got '<value>'".
ParsedCommandLine parseCommandLine(const markweft::ArgumentParser& parser, const std::optional<std::string>& argsline,
                                   const std::vector<std::string>& argv);

}  // namespace vellumix
