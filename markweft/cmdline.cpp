/*
 * Turns a list of argument words into named values and counts, and builds the usage, help and
 * error texts from the same table of options. Options and positionals are registered first.
 * Parsing then makes one pass over the words, sending options through a shared lambda and setting
 * plain words aside, and deals the plain words out to the positionals only after that pass.
 * Misfits surface as ArgumentError, which parseForTool turns into printed text and an exit code.
 * Parsing leaves the parser unchanged, so one configured parser can read several lines, and
 * parseOnTop layers one line over an earlier result.
 */
#include "markweft/cmdline.h"

#include <algorithm>
#include <limits>

namespace markweft {

namespace {

// ParsedArgs::list returns this by reference for a dest without values, so it must not be a local
// there.
const std::vector<std::string> kNone;

// Makes the default metavar from a dest: only ASCII letters change case, and "-" becomes "_", so
// "page-size" gives "PAGE_SIZE".
std::string upper(std::string s) {
  for (auto& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : (c == '-' ? '_' : c);
  return s;
}

// Prefers single quotes and switches to double quotes only when the text holds a single quote and
// no double quote. With both kinds present it stays with single quotes and escapes the inner ones.
std::string quoted(const std::string& s) {
  bool dq = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
  char q = dq ? '"' : '\'';
  std::string out(1, q);
  for (char c : s) {
    if (c == '\\' || c == q) out += '\\';
    out += c;
  }
  out += q;
  return out;
}

// "-5", "-2.5", "-.5": a value, not an option.
bool isNegativeNumber(const std::string& a) {
  if (a.size() < 2 || a[0] != '-') return false;
  std::size_t i = 1;
  while (i < a.size() && a[i] >= '0' && a[i] <= '9') ++i;
  if (i == a.size()) return true;
  // A point needs at least one digit after it, so "-5." is not a number here, while "-.5" is
  // because the digits before the point may be missing.
  if (a[i] != '.' || i + 1 == a.size()) return false;
  for (++i; i < a.size(); ++i)
    if (a[i] < '0' || a[i] > '9') return false;
  return true;
}

// A lone "-" is too short to count, so it passes as a value or plain argument. "--" does count,
// which stops it from being taken as an option's value.
bool looksLikeOption(const std::string& a) { return a.size() > 1 && a[0] == '-' && !isNegativeNumber(a); }

}  // namespace

std::optional<long long> parseInteger(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Reached for blank text and for a bare sign, neither of which has a digit to read.
  if (text.empty()) return std::nullopt;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, because signed overflow is undefined. The magnitude is built as a
    // positive number, so the accepted range is symmetric around zero.
    if (v > (std::numeric_limits<long long>::max() - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

std::vector<std::string> splitShellWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word at all: '' sets this without adding a character, so "a
  // '' b" gives three words.
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // The word is moved out, so the clear below is what gives it a known empty state again.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i == line.size()) throw ArgumentError("No escaped character");
      word += line[i];
    } else if (c == '\'') {
      auto end = line.find('\'', i + 1);
      if (end == std::string_view::npos) throw ArgumentError("No closing quotation");
      word.append(line.substr(i + 1, end - i - 1));
      // Leaves i on the closing quote, which the loop's own increment then steps over. The word
      // stays open, so a'b'c is the single word abc.
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) throw ArgumentError("No closing quotation");
        if (line[i] == '"') break;
        // Skips the backslash only before a quote or another backslash; before anything else it is
        // kept, so "a\b" in double quotes stays a\b.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::string listRepr(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + quoted(items[i]);
  return out + "]";
}

int ParsedArgs::count(const std::string& dest) const {
  auto it = counts.find(dest);
  return it == counts.end() ? 0 : it->second;
}

std::optional<std::string> ParsedArgs::get(const std::string& dest) const {
  auto it = values.find(dest);
  // The empty test guards back(), since values is public and may hold a dest with no entries.
  if (it == values.end() || it->second.empty()) return std::nullopt;
  return it->second.back();
}

const std::vector<std::string>& ParsedArgs::list(const std::string& dest) const {
  auto it = values.find(dest);
  return it == values.end() ? kNone : it->second;
}

ArgumentParser::ArgumentParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {
  // Registered in the constructor, so help comes first in the usage line and the option list.
  // parse recognises it by the dest "help".
  addOption({"-h", "--help"}, Action::StoreTrue, "show this help message and exit", "help");
}

void ArgumentParser::addOption(const std::vector<std::string>& names, Action action, const std::string& help,
                               std::string dest, std::string metavar) {
  if (dest.empty()) {
    for (auto& n : names)
      if (n.starts_with("--")) {
        dest = n.substr(2);
        break;
      }
    // Without a long name the first name loses its single dash, so "-x" gets the dest "x".
    if (dest.empty() && !names.empty()) dest = names.front().substr(1);
  }
  if (metavar.empty()) metavar = upper(dest);
  options_.push_back({names, action, help, dest, metavar, false});
}

void ArgumentParser::setVersion(std::string version) {
  version_ = std::move(version);
  // A leading blank keeps the name apart from any option's own.
  addOption({"--version"}, Action::StoreTrue, "show the program's version and exit", " version");
}

void ArgumentParser::addPositional(const std::string& dest, const std::string& help, Arity arity) {
  positionals_.push_back({dest, help, arity});
}

// Marks options that are already registered, so it must follow addOption; a dest that matches none
// changes nothing. The check runs while parsing, and the value is still stored as the text given.
void ArgumentParser::requireInteger(const std::string& dest) {
  for (auto& o : options_)
    if (o.dest == dest) o.integer = true;
}

// An exact name wins at once, even when it is also the start of a longer one. Otherwise a prefix
// must lead to a single option, and null means that nothing matched.
const ArgumentParser::Option* ArgumentParser::findLong(const std::string& name) const {
  const Option* prefixed = nullptr;
  std::vector<std::string> candidates;
  for (auto& o : options_)
    for (auto& n : o.names) {
      if (!n.starts_with("--")) continue;
      if (n == name) return &o;
      // Two long names of the same option that share the prefix count as one candidate, so they do
      // not make it ambiguous.
      if (n.starts_with(name) && prefixed != &o) {
        prefixed = &o;
        candidates.push_back(n);
      }
    }
  if (candidates.size() > 1) {
    std::string list;
    for (const auto& c : candidates) list += (list.empty() ? "" : ", ") + c;
    throw ArgumentError("ambiguous option: " + name + " could match " + list);
  }
  return prefixed;
}

const ArgumentParser::Option* ArgumentParser::findExact(const std::string& name) const {
  for (auto& o : options_)
    for (auto& n : o.names)
      if (n == name) return &o;
  return nullptr;
}

// Only two-character names qualify, so a name such as "-to" can't be found inside a cluster and
// has to match as a whole word in findExact.
const ArgumentParser::Option* ArgumentParser::findShort(char c) const {
  for (auto& o : options_)
    for (auto& n : o.names)
      if (n.size() == 2 && n[0] == '-' && n[1] == c) return &o;
  return nullptr;
}

std::string ArgumentParser::displayName(const Option& o) {
  std::string out;
  for (auto& n : o.names) out += (out.empty() ? "" : "/") + n;
  return out;
}

std::optional<int> ArgumentParser::parseForTool(const std::vector<std::string>& args, ParsedArgs& out,
                                                std::ostream& stdout_, std::ostream& stderr_) const {
  try {
    // When parse throws, the assignment does not happen and out keeps its earlier contents.
    out = parse(args);
  } catch (const ArgumentError& e) {
    stderr_ << errorText(e);
    return 2;
  }
  if (out.version) {
    stdout_ << versionText();
    return 0;
  }
  if (out.help) {
    stdout_ << help();
    return 0;
  }
  return std::nullopt;
}

ParsedArgs ArgumentParser::parse(const std::vector<std::string>& args) const {
  ParsedArgs out;
  std::vector<std::string> plain;
  std::vector<std::string> unknown;
  // Stores one occurrence of an option. The index is taken by reference because a value in the
  // next word is consumed here, and the caller's loop must then skip it.
  auto take = [&](const Option& o, std::optional<std::string> value, std::size_t& i) {
    if (o.action == Action::StoreTrue) {
      if (value) throw ArgumentError("argument " + displayName(o) + ": ignored explicit argument '" + *value + "'");
      ++out.counts[o.dest];
      if (o.dest == "help") out.help = true;
      if (o.dest == " version") out.version = true;
      return;
    }
    if (!value) {
      // A following word that looks like an option is not taken as the value, but "-3" is, so "-R
      // -3" works.
      if (i + 1 >= args.size() || looksLikeOption(args[i + 1]))
        throw ArgumentError("argument " + displayName(o) + ": expected one argument");
      value = args[++i];
    }
    if (o.integer && !parseInteger(*value))
      throw ArgumentError("argument " + displayName(o) + ": invalid int value: '" + *value + "'");
    auto& vals = out.values[o.dest];
    // Store keeps just the newest value, while the count below still grows with each occurrence.
    if (o.action == Action::Store) vals.clear();
    vals.push_back(*value);
    ++out.counts[o.dest];
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || !looksLikeOption(a)) {
      plain.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a.starts_with("--")) {
      auto eq = a.find('=');
      std::string name = a.substr(0, eq);
      const Option* o = findLong(name);
      if (!o) {
        // Collected rather than thrown, so that one message can name all of them. Whether it
        // wanted a value is unknown, so a word after it is treated as plain.
        unknown.push_back(a);
        continue;
      }
      take(*o, eq == std::string::npos ? std::nullopt : std::optional<std::string>(a.substr(eq + 1)), i);
    } else if (auto eq = a.find('='); const Option* o = findExact(a.substr(0, eq))) {
      // The whole word names an option ("-to", "-to=5", "-q").
      take(*o, eq == std::string::npos ? std::nullopt : std::optional<std::string>(a.substr(eq + 1)), i);
    } else {
      // Walks a cluster letter by letter: flags continue the walk, and the first option that takes
      // a value claims the rest. "-qox" sets q and gives o the value "x".
      for (std::size_t k = 1; k < a.size(); ++k) {
        const Option* o = findShort(a[k]);
        if (!o) {
          std::string rest(1, '-');
          rest.append(a, k, std::string::npos);
          // Flags before the bad letter have already been counted, so only the remainder is
          // reported: "-qz" with z unknown names "-z".
          unknown.push_back(k == 1 ? a : rest);
          break;
        }
        if (o->action != Action::StoreTrue) {
          take(*o, k + 1 < a.size() ? std::optional<std::string>(a.substr(k + 1)) : std::nullopt, i);
          break;
        }
        take(*o, std::nullopt, i);
      }
    }
  }
  // Leaves before the positional and unknown-option checks, so "-h" alone works on a tool with
  // required arguments.
  if (out.help || out.version) return out;
  std::size_t p = 0;
  for (auto& pos : positionals_) {
    std::size_t left = plain.size() - p;
    if (left == 0 && pos.arity != Arity::Optional)
      throw ArgumentError("the following arguments are required: " + pos.dest);
    // Positionals are filled in the order they were added. OneOrMore takes all that is left, so a
    // required one added after it would find nothing.
    std::size_t n = pos.arity == Arity::OneOrMore ? left : std::min<std::size_t>(left, 1);
    // Skipping here keeps an absent optional argument out of values and counts.
    if (n == 0) continue;
    auto& vals = out.values[pos.dest];
    vals.insert(vals.end(), plain.begin() + static_cast<long>(p), plain.begin() + static_cast<long>(p + n));
    out.counts[pos.dest] += static_cast<int>(n);
    p += n;
  }
  unknown.insert(unknown.end(), plain.begin() + static_cast<long>(p), plain.end());
  if (!unknown.empty()) {
    std::string msg = "unrecognized arguments:";
    for (auto& u : unknown) msg += " " + u;
    throw ArgumentError(msg);
  }
  return out;
}

// The second line is parsed by itself first, so it must supply any required positionals on its
// own.
ParsedArgs ArgumentParser::parseOnTop(const ParsedArgs& base, const std::vector<std::string>& args) const {
  ParsedArgs top = parse(args);
  if (top.help || top.version) return top;
  ParsedArgs out = top;
  // Walks options only, which is why positionals of the first line are not carried over.
  for (const auto& o : options_) {
    auto b = base.values.find(o.dest);
    if (b != base.values.end()) {
      auto& vals = out.values[o.dest];
      if (o.action == Action::Append)
        vals.insert(vals.begin(), b->second.begin(), b->second.end());
      else if (vals.empty())
        vals = b->second;
    }
    if (int n = base.count(o.dest)) out.counts[o.dest] += n;
  }
  return out;
}

std::string ArgumentParser::usage() const {
  std::string out = "usage: " + prog_;
  for (auto& o : options_) {
    out += " [" + o.names.front();
    if (o.action != Action::StoreTrue) out += " " + o.metavar;
    out += "]";
  }
  for (auto& p : positionals_) {
    if (p.arity == Arity::Optional)
      out += " [" + p.dest + "]";
    else
      out += " " + p.dest + (p.arity == Arity::OneOrMore ? " [" + p.dest + " ...]" : "");
  }
  return out;
}

std::string ArgumentParser::errorText(const ArgumentError& e) const {
  return usage() + "\n" + prog_ + ": error: " + e.what() + "\n";
}

std::string ArgumentParser::help() const {
  auto row = [](std::string left, const std::string& text) {
    left = "  " + left;
    // The text column starts at 24, leaving at least two blanks after the names. "  -q, --quiet"
    // has 13 characters and gets 11 blanks; anything over 22 puts its text on the next line.
    if (left.size() <= 22) return left + std::string(24 - left.size(), ' ') + text + "\n";
    return left + "\n" + std::string(24, ' ') + text + "\n";
  };
  std::string out = usage() + "\n";
  if (!description_.empty()) out += "\n" + description_ + "\n";
  if (!positionals_.empty()) {
    out += "\npositional arguments:\n";
    for (auto& p : positionals_) out += row(p.dest, p.help);
  }
  out += "\noptions:\n";
  for (auto& o : options_) {
    std::string left;
    for (auto& n : o.names) {
      if (!left.empty()) left += ", ";
      left += n;
      if (o.action != Action::StoreTrue) left += " " + o.metavar;
    }
    out += row(left, o.help);
  }
  if (!epilog_.empty()) out += "\n" + epilog_ + "\n";
  return out;
}

}  // namespace markweft
