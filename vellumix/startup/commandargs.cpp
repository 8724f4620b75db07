/*
 * Declares the program's options on a markweft parser and turns what was parsed into a
 * CommandArgs. commandLineParser builds the parser and lets the caller's hook extend it;
 * parseCommandLine then runs it over an optional line of arguments and over argv, and copies the
 * results field by field. The two functions meet only through the option names given as text, so a
 * renamed option must be changed in both. Numbers stay text until `integer` converts them, and
 * defaults are filled in during the copying, not by the parser.
 */
#include "vellumix/startup/commandargs.h"

#include <limits>

#include "markweft/numtext.h"
#include "vellumix/services/version.h"

namespace vellumix {

namespace {

using markweft::ArgumentError;
using markweft::ArgumentParser;
using markweft::ParsedArgs;

// Gives `dflt` only when the option is absent. The range is checked before the cast, which would
// otherwise change the number: "--runs 3000000000" lies above the int maximum of 2147483647 and
// ends in an ArgumentError that quotes the text as typed.
int integer(const ParsedArgs& p, const std::string& dest, int dflt) {
  auto v = p.get(dest);
  if (!v) return dflt;
  auto n = markweft::parseInteger(*v);  // the parser checked the form
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
    throw ArgumentError("argument --" + dest + ": invalid int value: '" + *v + "'");
  return static_cast<int>(*n);
}

// None stands without quotes, so a missing value can be told from the text 'None'.
std::string quotedOrNone(const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "None"; }

}  // namespace

// pdfversion holds ten times the version: 14 gives "1.4". Dividing by 10.0 and not 10 keeps the
// fraction.
std::string CommandArgs::xdvipdfmxVersion() const { return markweft::floatRepr(pdfversion / 10.0); }

// Writes the arguments in the style of a Python Namespace, name=value pairs in a fixed order, with
// True, False and None for flags and missing values.
std::string CommandArgs::str() const {
  std::string out = "Namespace(";
  auto add = [&](const char* name, const std::string& value) {
    // "Namespace(" is 10 characters long, so anything longer already holds a field and needs a
    // comma. A change to the opening text must change this number too.
    if (out.size() > 10) out += ", ";
    out += name;
    out += '=';
    out += value;
  };
  auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
  std::string defs = "{";
  // The same trick with the single "{": the first pair adds only its quote, later ones a comma as
  // well, as in {'a': '1', 'b': '2'}.
  for (const auto& [k, v] : define) defs += (defs.size() > 1 ? ", '" : "'") + k + "': '" + v + "'";
  defs += "}";
  add("pid", quotedOrNone(pid));
  add("books", quotedOrNone(books));
  add("config", quotedOrNone(config));
  add("runs", std::to_string(runs));
  add("print", flag(print));
  add("projects", markweft::listRepr(projects));
  add("directory", quotedOrNone(directory));
  add("lang", quotedOrNone(lang));
  add("zip", quotedOrNone(zip));
  add("action", quotedOrNone(action));
  add("macros", quotedOrNone(macros));
  add("module", quotedOrNone(module));
  add("testing", flag(testing));
  add("capture", quotedOrNone(capture));
  add("test", quotedOrNone(test));
  add("testwithgui", flag(testwithgui));
  add("quiet", flag(quiet));
  add("logging", quotedOrNone(logging));
  // Quoted directly, since the log file is a plain string that parseCommandLine fills with a
  // default.
  add("logfile", "'" + logfile + "'");
  add("timeout", std::to_string(timeout));
  add("debug", flag(debug));
  add("fontpath", markweft::listRepr(fontpath));
  add("nofontcache", flag(nofontcache));
  add("testsuite", flag(testsuite));
  add("difffile", quotedOrNone(difffile));
  add("diffpages", std::to_string(diffpages));
  add("diffoutfile", quotedOrNone(diffoutfile));
  add("diffdpi", std::to_string(diffdpi));
  add("pdfversion", std::to_string(pdfversion));
  add("nointernet", flag(nointernet));
  add("port", port ? std::to_string(*port) : "None");
  add("nox11", flag(nox11));
  add("define", defs);
  add("extras", std::to_string(extras));
  add("identify", flag(identify));
  add("experimental", std::to_string(experimental));
  return out + ")";
}

// The options take their values as text, and the defaults named in the help texts are set in
// parseCommandLine, so the two must be kept in step.
ArgumentParser commandLineParser(const CommandLineOptions& opts) {
  using A = ArgumentParser::Action;
  ArgumentParser p("vellumix", "Vellumix command-line interface");
  p.setVersion(VersionStr);
  p.addPositional("pid", "Project ID or full path to a vellumix.cfg file", ArgumentParser::Arity::Optional);
  p.addOption({"-b", "--books"}, A::Store, "List of books to print");
  p.addOption({"-c", "--config"}, A::Store, "Name of the configuration to open (default: Default)");
  p.addOption({"-R", "--runs"}, A::Store, "Limit XeTeX runs");
  p.addOption({"-P", "--print"}, A::StoreTrue, "Run print operation");
  p.addOption({"-p", "--projects"}, A::Append, "Path(s) to project directories (repeatable)");
  p.addOption({"-d", "--directory"}, A::Store, "Accepted and not used: print files go into the configuration's print folder (local/vellumix/<configuration>)");
  p.addOption({"-L", "--lang"}, A::Store, "Set UI language code");
  p.addOption({"-Z", "--zip"}, A::Store, "Unpack a publication archive into the first project directory");
  p.addOption({"-A", "--action"}, A::Store,
              "Perform a specific action instead of printing (-A help lists them)");
  p.addOption({"-m", "--macros"}, A::Store, "Folder of the TeX macro package to use in place of the one installed with the program "
              "(a folder without lumora2.tex is passed over for the installed package)");
  p.addOption({"-M", "--module"}, A::Store, "Specify module to print");
  p.addOption({"-T", "--testing"}, A::StoreTrue, "Run in testing, output xdv. And don't clear zip trees");
  p.addOption({"-C", "--capture"}, A::Store, "Capture interaction events (not yet used)");
  p.addOption({"-t", "--test"}, A::Store, "test file to run interactive test against");
  p.addOption({"--testwithgui"}, A::StoreTrue, "Run test with visible gui and don't exit");
  p.addOption({"-q", "--quiet"}, A::StoreTrue, "Open the window without its splash screen; output is not changed");
  p.addOption({"-l", "--logging"}, A::Store, "Logging level [DEBUG, INFO, WARN, ERROR, number]");
  p.addOption({"--logfile"}, A::Store, "Set log file (default: vellumix.log) or \"none\"");
  p.addOption({"-to", "--timeout"}, A::Store, "XeTeX runtime timeout (seconds)");
  p.addOption({"--debug"}, A::StoreTrue, "Enable debug output");
  p.addOption({"-f", "--fontpath"}, A::Append, "Specify directories containing fonts (repeatable)");
  p.addOption({"--nofontcache"}, A::StoreTrue, "Disable font cache updates");
  p.addOption({"--testsuite"}, A::StoreTrue, "Use only fonts from project and test suite");
  p.addOption({"-F", "--difffile"}, A::Store, "Generate difference PDF against another file");
  p.addOption({"--diffpages"}, A::Store, "Max pages to insert in diff file");
  p.addOption({"--diffoutfile"}, A::Store, "Output filename for difference PDF");
  p.addOption({"--diffdpi"}, A::Store, "DPI for PDF differencing");
  p.addOption({"-V", "--pdfversion"}, A::Store, "PDF version to read/write (default: 14)");
  p.addOption({"-N", "--nointernet"}, A::StoreTrue, "Disable all internet access");
  p.addOption({"--allowscripts"}, A::StoreTrue,
              "Let a batch print run conversion scripts that lie in the project folder");
  p.addOption({"-n", "--port"}, A::Store, "Port to listen on");
  p.addOption({"--nox11"}, A::StoreTrue, "Don't switch to X11");
  p.addOption({"-D", "--define"}, A::Append, "Set a setting for this run: ID=VALUE with an id of docs/settings.md (repeatable; not saved; in a diglot it sets the primary text's column only)");
  p.addOption({"-z", "--extras"}, A::Store, "Special flags (verbosity of xdvipdfmx, request LMOdir, no config)");
  p.addOption({"-I", "--identify"}, A::StoreTrue, "Add widget names to tooltips");
  p.addOption({"-E", "--experimental"}, A::Store, "Enable experimental features (0 = UI extensions)");
  // These are the options that parseCommandLine reads through `integer`, which counts on the
  // parser having checked their form. A new numeric option belongs in both places.
  for (const char* dest : {"runs", "timeout", "diffpages", "diffdpi", "pdfversion", "port", "extras", "experimental"})
    p.requireInteger(dest);
  // The hook runs last, when the built-in options are already declared; an empty function is
  // skipped.
  if (opts.argsfn) opts.argsfn(p);
  return p;
}

// Reads `argsline`, split into words as a shell would, and then argv. A request for help or the
// version returns at once with default arguments, and help wins when both are asked for. Throws
// ArgumentError for a number out of int range or a definition without "=".
ParsedCommandLine parseCommandLine(const ArgumentParser& parser, const std::optional<std::string>& argsline,
                                   const std::vector<std::string>& argv) {
  ParsedCommandLine out;
  ParsedArgs first;
  // With no line, or an empty one, `first` stays empty and argv is parsed on top of nothing.
  if (argsline && !argsline->empty()) {
    first = parser.parse(markweft::splitShellWords(*argsline));
    // Returning here means argv is not parsed at all, so mistakes in it go unreported when the
    // line itself asks for help.
    if (first.help) return {{}, parser.help()};
    if (first.version) return {{}, std::nullopt, true};
  }
  ParsedArgs p = parser.parseOnTop(first, argv);
  if (p.help) return {{}, parser.help()};
  if (p.version) return {{}, std::nullopt, true};

  CommandArgs& a = out.args;
  a.pid = p.get("pid");
  a.books = p.get("books");
  a.config = p.get("config");
  a.runs = integer(p, "runs", 0);
  a.print = p.flag("print");
  a.projects = p.list("projects");
  a.directory = p.get("directory");
  a.lang = p.get("lang");
  a.zip = p.get("zip");
  a.action = p.get("action");
  a.macros = p.get("macros");
  a.module = p.get("module");
  a.testing = p.flag("testing");
  a.capture = p.get("capture");
  a.test = p.get("test");
  a.testwithgui = p.flag("testwithgui");
  a.quiet = p.flag("quiet");
  a.logging = p.get("logging");
  a.logfile = p.get("logfile").value_or("vellumix.log");
  // The option counts seconds, so the default is 20 minutes.
  a.timeout = integer(p, "timeout", 1200);
  a.debug = p.flag("debug");
  a.fontpath = p.list("fontpath");
  a.nofontcache = p.flag("nofontcache");
  a.testsuite = p.flag("testsuite");
  a.difffile = p.get("difffile");
  a.diffpages = integer(p, "diffpages", 0);
  a.diffoutfile = p.get("diffoutfile");
  a.diffdpi = integer(p, "diffdpi", 0);
  a.pdfversion = integer(p, "pdfversion", 14);
  a.nointernet = p.flag("nointernet");
  a.allowscripts = p.flag("allowscripts");
  // Left without a value when the option is absent, so "no port given" stays distinct from port 0;
  // the default of 0 passed here is therefore never used.
  if (p.get("port")) a.port = integer(p, "port", 0);
  a.nox11 = p.flag("nox11");
  for (const auto& d : p.list("define")) {
    // Splits at the first "=" only, so the value may contain more of them: "a=b=c" sets "a" to
    // "b=c", and "a=" sets it to an empty text.
    auto eq = d.find('=');
    if (eq == std::string::npos) throw ArgumentError("argument -D/--define: expected ID=VALUE, got '" + d + "'");
    a.define.set(d.substr(0, eq), d.substr(eq + 1));
  }
  a.extras = integer(p, "extras", 0);
  a.identify = p.flag("identify");
  a.experimental = integer(p, "experimental", 0);
  // Must stay the last use of `p`, which is moved from here. The kept results also carry options
  // that the hook declared and that have no field of their own.
  a.parsed = std::move(p);
  return out;
}

}  // namespace vellumix
