#include "markweft/convert.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <glob.h>

#include "markweft/logging.h"
#include "markweft/regex.h"
#include "markweft/textdecode.h"
#include "markweft/reference.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"

namespace markweft {

namespace {

namespace fs = std::filesystem;

// Stops the run after a message: the status to exit with.
struct Fatal {
  int status = 1;
};

// What converting one book says, kept until the books before it have spoken,
// so that several books converted at once still report in input order.
struct BookMessages {
  enum class Kind { Progress, Problem, Failure, Data };
  struct Entry {
    Kind kind;
    std::string text;
    bool dataOnStdout = false;
  };
  std::vector<Entry> entries;
  bool fatal = false;              // the run ends after this book
  std::exception_ptr thrown;       // an unexpected error, raised again in order

  void progress(const std::string& msg, bool dataOnStdout) { entries.push_back({Kind::Progress, msg, dataOnStdout}); }
  void problem(const std::string& msg) { entries.push_back({Kind::Problem, msg}); }
  void failure(const std::string& msg) { entries.push_back({Kind::Failure, msg}); }
  void data(std::string bytes) { entries.push_back({Kind::Data, std::move(bytes)}); }
};

// Says what happens: progress lines and failures to the user (failures always,
// the rest unless quiet), failures and markup problems to the log when it is
// on.  Progress goes to the error output when the data goes to the standard
// output, so the two never mix.
class Reporter {
 public:
  Reporter(ConsoleStreams io, bool quiet, bool logging) : io_(io), quiet_(quiet), logging_(logging) {}

  void progress(const std::string& msg, bool dataOnStdout) {
    if (!quiet_) (dataOnStdout ? io_.err : io_.out) << msg << "\n";
  }
  // A markup problem of a book that was read.
  void problem(const std::string& msg) {
    log(msg);
    if (!quiet_) io_.err << msg << "\n";
  }
  // Something that could not be done: the run ends with status 1.
  void failure(const std::string& msg) {
    log(msg);
    io_.err << msg << "\n";
    failed_ = true;
  }
  [[noreturn]] void fatal(const std::string& msg) {
    failure(msg);
    throw Fatal{};
  }
  bool failed() const { return failed_; }

  // Says what a book recorded; ends the run where the book asked to.
  void replay(const BookMessages& m) {
    for (auto& e : m.entries) {
      switch (e.kind) {
        case BookMessages::Kind::Progress: progress(e.text, e.dataOnStdout); break;
        case BookMessages::Kind::Problem: problem(e.text); break;
        case BookMessages::Kind::Failure: failure(e.text); break;
        case BookMessages::Kind::Data: io_.out << e.text; break;
      }
    }
    if (m.thrown) std::rethrow_exception(m.thrown);
    if (m.fatal) throw Fatal{};
  }

 private:
  void log(const std::string& msg) {
    if (logging_) MW_ERROR(getLogger("usfmconv"), msg);
  }
  ConsoleStreams io_;
  bool quiet_, logging_;
  bool failed_ = false;
};

const std::map<std::string, std::string, std::less<>>& outputExtensions() {
  static const std::map<std::string, std::string, std::less<>> exts{
      {"usx", ".usx"}, {"usfm", ".usfm"}, {"usj", ".json"}};
  return exts;
}

// The files an argument names, sorted; "-" stays itself.
std::vector<std::string> expand(const std::string& pattern) {
  if (pattern == "-") return {pattern};
  glob_t g{};
  std::vector<std::string> out;
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  return out;
}

std::optional<int> logLevel(const std::string& v) {
  if (auto n = parseInt(v)) return static_cast<int>(*n);
  return levelFromName(v);
}

// What a failure of the schema-driven parser says to a user: where (line
// and column from 1), which marker the grammar expected there, and the text
// it found.  The parser's own message names the pattern it tried.
std::string parseFailureText(const NoParseError& e, std::string_view text) {
  std::string msg = e.what();
  if (!e.offset || *e.offset > text.size()) return msg;
  TextPlace at = placeOfByte(text, *e.offset);
  std::string where = "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": ";
  static const Regex stringFail("^String \\((.*)\\) not found(?:: (.*))?$", Regex::DotAll);
  static const Regex backrefFail("^String from backref \\((.*)\\) not found(?:: (.*))?$", Regex::DotAll);
  // A marker in a pattern: "\\" then a name or a group of names.
  static const Regex markerRe("\\\\\\\\\\(?((?:[A-Za-z][A-Za-z0-9_-]*\\*?\\|?)+)\\)?");
  std::optional<std::string> expected, found;
  if (auto m = stringFail.match(msg)) {
    std::vector<std::string> names;
    std::string pattern = m->group(1);
    markerRe.finditer(pattern, [&](const Match& mk) {
      for (auto& n : split(mk.group(1), "|"))
        if (!n.empty() && std::find(names.begin(), names.end(), "\\" + n) == names.end()) names.push_back("\\" + n);
      return true;
    });
    if (names.size() == 1) expected = names.front();
    else if (!names.empty()) expected = "one of " + join(names, ", ");
    else expected = "other text here";
    found = m->group(2);
  } else if (auto b = backrefFail.match(msg)) {
    expected = "the end of \\" + b->group(1);
    found = b->group(2);
  }
  if (!expected) return where + msg;
  return where + "expected " + *expected + (found && !found->empty() ? ", found: " + *found : std::string(", found the end of the text"));
}

// The passages of `refs` that belong to the document's book.
USX cutPassages(const USX& doc, const std::vector<ItemPtr>& refs, bool addintro) {
  GetRefsOptions o;
  o.addintro = addintro;
  o.headers = true;
  return doc.getrefs(refs, o);
}

class Converter {
 public:
  Converter(const ParsedArgs& a, const ConvertUsxHook& hook, ConsoleStreams io)
      : args_(a), hook_(hook), io_(io), report_(io, a.flag("quiet"), startLogging()) {}

  int run() {
    try {
      collectInputs();
      decideFormats();
      readReferences();
      convertAll();
    } catch (const Fatal& f) {
      return f.status;
    }
    return report_.failed() ? 1 : 0;
  }

 private:
  bool startLogging() {
    auto v = args_.get("logging");
    if (!v) return false;
    auto level = logLevel(*v);
    if (!level) {
      io_.err << "Unknown logging level " << *v << "\n";
      return false;
    }
    try {
      configureLogging(*level, fs::path("usfmconv.log"));
    } catch (const Error& e) {
      io_.err << "Exception " << e.what() << "\n";
      return false;
    }
    return true;
  }

  void collectInputs() {
    const auto& pats = args_.list("infile");
    std::vector<std::string> missing;
    for (auto& p : pats) {
      auto found = expand(p);
      if (found.empty()) missing.push_back(p);
      inputs_.insert(inputs_.end(), found.begin(), found.end());
    }
    if (inputs_.empty()) report_.fatal("No files found in " + listRepr(pats));
    if (!missing.empty()) report_.failure("No files found in " + listRepr(missing));
    if (std::count(inputs_.begin(), inputs_.end(), "-") > 1) report_.fatal("Standard input can be read only once");
  }

  // The format an input is read in: -I, else its own extension's.
  std::optional<std::string> inputFormat(const std::string& input) const {
    if (informat_) return informat_;
    if (input == "-") return std::nullopt;
    return formatOfName(input);
  }
  static bool isUsfm(const std::optional<std::string>& format) { return format && format->starts_with("usfm"); }

  void decideFormats() {
    outfile_ = args_.get("outfile");
    outIsFolder_ = outfile_ && *outfile_ != "-" && isDir(*outfile_);
    informat_ = args_.get("informat");
    outformat_ = args_.get("outformat");
    if (!outformat_ && outfile_ && !outIsFolder_ && *outfile_ != "-") outformat_ = formatOfName(*outfile_);
    if (auto v = args_.get("version")) {
      version_ = parseVersion(*v);
      if (!version_) {
        io_.err << "Unusable USFM version '" << *v << "' for -v: give numbers such as 3.1\n";
        throw Fatal{2};
      }
    }

    jobs_ = std::max(1u, std::thread::hardware_concurrency());
    if (auto v = args_.get("jobs")) {
      auto n = parseInteger(*v);
      if (!n || *n < 1) {
        io_.err << "Unusable number of books at once '" << *v << "' for -j: give a whole number from 1\n";
        throw Fatal{2};
      }
      jobs_ = static_cast<std::size_t>(*n);
    }

    bool validate = args_.flag("validate");
    bool usfmIn = std::any_of(inputs_.begin(), inputs_.end(), [&](auto& i) { return isUsfm(inputFormat(i)); });
    bool usfmOut = isUsfm(outformat_);
    gramfile_ = args_.get("grammar");
    if ((usfmIn || usfmOut) && validate && !gramfile_) {
      // The grammar that ships with the library.
      std::string shipped = defaultGrammarFile();
      if (!isFile(shipped))
        report_.fatal("A validating parser generator requires a --grammar RNG file (the shipped " + shipped +
                      " is missing)");
      gramfile_ = shipped;
    }
    if (gramfile_ && !fs::exists(*gramfile_)) report_.fatal("No such grammar file: " + *gramfile_);
    if (usfmIn) buildInputGrammar(validate);
    if (usfmOut && validate) buildOutputGrammar();

    if (outfile_ && !outIsFolder_ && inputs_.size() > 1)
      report_.fatal("Cannot write " + std::to_string(inputs_.size()) + " inputs into one file: " + *outfile_);
    if (outfile_ == "-" && !args_.get("outformat"))
      report_.fatal("Writing to standard output needs an output format (-F)");
  }

  // The -x files and the "markers.ext" beside the first book read as USFM.
  std::vector<Source> markerFiles() {
    std::vector<Source> exts;
    for (auto& x : args_.list("extfiles")) {
      if (!isFile(x)) report_.fatal("No such markers file: " + x);
      exts.push_back(Source::path(x));
    }
    // The marker file beside the first book read as USFM.
    auto first = std::find_if(inputs_.begin(), inputs_.end(),
                              [&](auto& i) { return i != "-" && isUsfm(inputFormat(i)); });
    if (first != inputs_.end()) {
      auto beside = fs::path(*first).parent_path() / "markers.ext";
      if (isFile(beside)) exts.push_back(Source::path(beside.string()));
    }
    return exts;
  }

  // The grammar the schema-driven writer walks, with the same marker files.
  void buildOutputGrammar() {
    auto exts = markerFiles();
    try {
      outSchema_ = _grammarDoc(Source::path(*gramfile_), exts);
    } catch (const Error& e) {
      report_.fatal(e.what());
    }
  }

  void buildInputGrammar(bool validate) {
    auto exts = markerFiles();
    try {
      grammar_ = usfmGrammar(gramfile_, exts, validate);
      if (validate) schema_ = schemaGrammar(gramfile_, exts);
    } catch (const Error& e) {
      report_.fatal(e.what());
    }
  }

  void readReferences() {
    for (auto& text : args_.list("refs")) {
      try {
        RefList l(text);
        refs_.insert(refs_.end(), l.begin(), l.end());
      } catch (const Error& e) {
        report_.fatal("Bad reference list '" + text + "': " + e.what());
      }
    }
  }

  // The output name of an input, or no value when it is not written.  A name
  // that cannot be made ends the run after this book (`m.fatal`).
  std::optional<std::string> outputName(const std::string& input, BookMessages& m) {
    auto stop = [&](const std::string& msg) -> std::optional<std::string> {
      m.failure(msg);
      m.fatal = true;
      return std::nullopt;
    };
    auto replaced = [&]() -> std::optional<std::string> {
      if (!outformat_) return std::nullopt;
      auto ext = outputExtensions().find(*outformat_);
      if (ext == outputExtensions().end()) return std::nullopt;
      return fs::path(input).replace_extension(ext->second).string();
    };
    if (!outfile_) {
      // A book from standard input goes to standard output.
      if (input == "-") return outformat_ && outputExtensions().contains(*outformat_) ? std::optional("-") : std::nullopt;
      return replaced();
    }
    if (outIsFolder_) {
      if (!outformat_ || !outputExtensions().contains(*outformat_))
        return stop("invalid output format " + outformat_.value_or("None") + " in " + *outfile_);
      if (input == "-") return stop("A book from standard input needs an output file name, not a folder");
      return (fs::path(*outfile_) / fs::path(*replaced()).filename()).string();
    }
    return outfile_;
  }

  // Converts the inputs, several at once when -j allows, and says what each
  // book said in input order, as soon as the books before it are done.
  void convertAll() {
    std::size_t n = inputs_.size();
    std::vector<BookMessages> books(n);
    std::vector<std::optional<std::string>> outnames(n);
    std::size_t count = n;  // the books converted: those before a name that stops the run
    for (std::size_t i = 0; i < n && count == n; ++i) {
      outnames[i] = outputName(inputs_[i], books[i]);
      if (books[i].fatal) count = i;
    }
    auto convert = [&](std::size_t i) {
      try {
        convertOne(inputs_[i], outnames[i], books[i]);
      } catch (...) {
        books[i].thrown = std::current_exception();
      }
    };
    // A caller's hook sees the books one at a time, on this thread.
    std::size_t threads = hook_ ? 1 : std::min(jobs_, count);
    if (threads <= 1) {
      for (std::size_t i = 0; i < count; ++i) {
        convert(i);
        report_.replay(std::exchange(books[i], {}));
      }
    } else {
      std::mutex mu;
      std::condition_variable cv;
      std::vector<char> done(count, 0);
      std::atomic<std::size_t> next{0};
      std::atomic<bool> stop{false};
      std::vector<std::thread> pool;
      auto work = [&] {
        for (std::size_t i; !stop && (i = next++) < count;) {
          convert(i);
          std::lock_guard lock(mu);
          done[i] = 1;
          cv.notify_all();
        }
      };
      try {
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
        for (std::size_t i = 0; i < count; ++i) {
          {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return done[i] != 0; });
          }
          report_.replay(std::exchange(books[i], {}));
        }
      } catch (...) {
        stop = true;
        for (auto& t : pool) t.join();
        throw;
      }
      for (auto& t : pool) t.join();
    }
    if (count < n) report_.replay(books[count]);
  }

  void convertOne(const std::string& input, const std::optional<std::string>& outname, BookMessages& m) {
    if (outname && input != "-" && sameFile(input, *outname)) {
      m.failure("Will not write over the input " + input + "; name another output with -o");
      return;
    }
    bool toStdout = outname == "-";
    m.progress(outname ? input + " -> " + *outname : input, toStdout);

    auto doc = read(input, m);
    if (!doc) {
      if (inputs_.size() == 1) {
        m.failure("Unable to read in " + listRepr(args_.list("infile")));
        m.fatal = true;
      }
      return;
    }
    if (doc->errors)
      for (auto& e : *doc->errors) m.problem(e.str());

    if (!refs_.empty()) {
      try {
        doc = cutPassages(*doc, refs_, args_.flag("intro"));
      } catch (const Error& e) {
        m.failure(named(input, e.what()));
        return;
      }
    }
    if (hook_) hook_(*doc, args_);
    if (args_.flag("nooutput") || !outname) return;
    write(*doc, input, *outname, m);
  }

  std::optional<USX> read(const std::string& input, BookMessages& m) {
    ReadOptions o;
    o.informat = inputFormat(input);
    if (isUsfm(o.informat)) {
      o.grammar = grammar_;
      o.schema = schema_;
    }
    o.altparser = args_.flag("validate");
    o.strict = args_.flag("strict");
    if (gramfile_) o.gramfile = *gramfile_;
    std::string decoded;
    try {
      std::optional<USX> doc;
      if (isUsfm(o.informat)) {
        // USFM is decoded here, in its own encoding, so that a byte that does
        // not decode stops the book rather than becoming U+FFFD unasked.
        decoded = decodedUsfm(input);
        std::istringstream text(decoded);
        doc = readFile(Source::stream(text, input == "-" ? "<stdin>" : input), o);
      } else {
        doc = input == "-" ? readFile(Source::stream(io_.in, "<stdin>"), o) : readFile(Source::path(input), o);
      }
      if (!doc) m.failure("Cannot tell the format of " + input + ": give it with -I");
      return doc;
    } catch (const DecodeError& e) {
      m.failure(input + ":" + e.what() +
                      "; name the book's encoding with --encoding, or ask for --replace");
    } catch (const NoParseError& e) {
      m.failure("Failed to parse " + input + ": " + parseFailureText(e, decoded));
    } catch (const ParseError& e) {
      m.failure(e.what());
    } catch (const Error& e) {
      m.failure(named(input, e.what()));
    }
    return std::nullopt;
  }

  // The bytes of a USFM input as UTF-8: in the encoding of --encoding, else
  // of the host project's settings beside the book, else UTF-8.
  std::string decodedUsfm(const std::string& input) {
    std::string bytes;
    if (input == "-") {
      std::ostringstream all;
      all << io_.in.rdbuf();
      bytes = all.str();
    } else {
      bytes = readsrcBytes(Source::path(input));
    }
    std::string encoding = args_.get("encoding").value_or("");
    if (encoding.empty() && input != "-") encoding = hostEncoding(fs::path(input).parent_path()).value_or("");
    if (encoding.empty()) encoding = "UTF-8";
    return decodeBytes(bytes, encoding, args_.flag("replace") ? DecodeErrorMode::Replace : DecodeErrorMode::Strict);
  }

  // The code page a host project keeps in its Settings.xml (<Encoding>).
  static std::optional<std::string> hostEncoding(const fs::path& folder) {
    fs::path settings = folder / "Settings.xml";
    if (!isFile(settings)) return std::nullopt;
    static const Regex encodingRe("<Encoding>\\s*([^<\\s]+)\\s*</Encoding>");
    std::optional<std::string> found;
    try {
      std::string text = readsrcBytes(Source::path(settings.string()));
      encodingRe.finditer(text, [&](const Match& m) {
        found = m.group(1);
        return false;
      });
    } catch (const Error&) {
      return std::nullopt;
    }
    return found;
  }

  // The message with the input's name in front, unless it names it there
  // already (the XML and JSON readers do).
  static std::string named(const std::string& input, std::string_view msg) {
    std::string prefix = input + ": ";
    if (msg.starts_with(prefix)) return std::string(msg);
    return prefix + std::string(msg);
  }

  // Writes the book; what goes to the standard output is kept with the
  // book's messages.
  void write(USX& doc, const std::string& input, const std::string& outname, BookMessages& m) {
    std::ostringstream toStdout;
    auto keepData = [&] {
      if (outname == "-" && !toStdout.str().empty()) m.data(toStdout.str());
    };
    try {
      if (version_)
        doc.setVersion(*version_);
      else if (!doc.version())
        doc.setVersion(Version{3, 1});
      if (!args_.flag("canonical")) doc.canonicalise();
      SaveOptions so;
      so.outformat = outformat_;
      so.addesids = args_.flag("esids");
      so.ensure_ascii = args_.flag("ascii");
      so.usfm.altparser = args_.flag("validate");
      so.usfm.schemaDoc = outSchema_;
      so.gramfile = gramfile_;
      Sink sink = outname == "-" ? Sink::stream(toStdout) : Sink::path(outname);
      bool saved = doc.saveAs(sink, so);
      keepData();
      if (!saved) m.failure("Unknown output format for " + outname + ": give it with -F");
    } catch (const Error& e) {
      keepData();
      m.failure("Cannot write " + outname + " from " + input + ": " + e.what());
    }
  }

  const ParsedArgs& args_;
  const ConvertUsxHook& hook_;
  ConsoleStreams io_;
  Reporter report_;
  std::vector<std::string> inputs_;
  std::optional<std::string> outfile_, informat_, outformat_;
  std::optional<std::string> gramfile_;  // -g, else the shipped grammar when validating
  std::optional<Version> version_;  // -v
  bool outIsFolder_ = false;
  std::size_t jobs_ = 1;  // -j: books converted at once
  std::shared_ptr<Grammar> grammar_;
  std::shared_ptr<const validating::CompiledGrammar> schema_;
  ElementPtr outSchema_;
  std::vector<ItemPtr> refs_;
};

}  // namespace

ArgumentParser converterArguments() {
  using A = ArgumentParser::Action;
  ArgumentParser p("markweft", "Convert scripture books between USFM, USX and USJ");
  p.setVersion(std::string(packageVersion));
  p.addPositional("infile", "Input file(s) supports wildcards", ArgumentParser::Arity::OneOrMore);
  p.addOption({"-o", "--outfile"}, A::Store, "Output file or directory, with inferred format");
  p.addOption({"-F", "--outformat"}, A::Store, "Output format [usfm, usx, usj, usfm3.0] if not inferrable");
  p.addOption({"-I", "--informat"}, A::Store, "Input format [usfm, usx, usj] if not inferrable");
  p.addOption({"-x", "--extfiles"}, A::Append, "markers.ext files to include (repeatable)");
  p.addOption({"-g", "--grammar"}, A::Store, "Grammar file to use, if needed (default: the shipped usx.rng)");
  p.addOption({"-R", "--refs"}, A::Append, "Extract a reference list (repeatable)");
  p.addOption({"--intro"}, A::StoreTrue, "Include intro material before references output");
  p.addOption({"-e", "--esids"}, A::StoreTrue, "Add esids, vids, sids, etc. to USX output");
  p.addOption({"-S", "--strict"}, A::StoreTrue, "Be strict in parsing");
  p.addOption({"--encoding"}, A::Store,
              "Encoding of USFM input (default: the <Encoding> of the host project's Settings.xml beside the book, "
              "else UTF-8)",
              "encoding", "NAME");
  p.addOption({"--replace"}, A::StoreTrue, "Put U+FFFD for bytes that do not decode instead of stopping");
  p.addOption({"-v", "--usfmversion"}, A::Store, "Set USFM version (default: the book's own; 3.0 for USFM without \\usfm)", "version");
  p.addOption({"-V", "--validate"}, A::StoreTrue, "Use validating parser for USFM");
  p.addOption({"-C", "--canonical"}, A::StoreTrue, "Do not canonicalise");
  p.addOption({"-A", "--ascii"}, A::StoreTrue, "Output as ASCII only in json");
  p.addOption({"-j", "--jobs"}, A::Store, "Books converted at once (default: one per core)");
  p.requireInteger("jobs");
  p.addOption({"-l", "--logging"}, A::Store, "Set logging level to usfmconv.log");
  p.addOption({"-q", "--quiet"}, A::StoreTrue, "Don't say much");
  p.addOption({"--nooutput"}, A::StoreTrue, "Don't output any data");
  p.setEpilog(
      "Each input is read in the format of its own extension unless -I names one.\n"
      "A lone - reads standard input (give its format with -I); without -o, or\n"
      "with -o -, its output goes to standard output in the format -F names, and\n"
      "the progress lines go to standard error.");
  return p;
}

int convertMain(const std::vector<std::string>& args, const ConvertCliHook& hookcli, const ConvertUsxHook& hookusx,
                ConsoleStreams io) {
  ArgumentParser parser = converterArguments();
  if (hookcli) hookcli(parser);
  ParsedArgs parsed;
  try {
    parsed = parser.parse(args);
  } catch (const ArgumentError& e) {
    io.err << parser.errorText(e);
    return 2;
  }
  if (parsed.help) {
    io.out << parser.help();
    return 0;
  }
  if (parsed.version) {
    io.out << parser.versionText();
    return 0;
  }
  return Converter(parsed, hookusx, io).run();
}

}  // namespace markweft
