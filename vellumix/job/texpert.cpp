/*
 * Turns a JSON table of expert options into lines of TeX for a job. Parsing checks the table up
 * front and throws InvalidValueError on a fault, so the later steps can rely on unique keys, known
 * groups and patterns that fill. For the TeX, each option's value is fetched from the view by
 * widget id, passed through the option's value function if it has one, and compared with the
 * default; an option that does not differ leaves no line. The key lookup, the configuration calls
 * and the TeX writer all reach the same table through texpertTable().
 */
#include "vellumix/job/texpert.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/view.h"
#include "vellumix/services/datatable.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace {

using nlohmann::json;

markweft::Logger& logger() { return markweft::getLogger("vellumix.texpert"); }

// ---- value functions ----

// The value's number, or none: no value, a text that is no number, or
// infinity or NaN, which TeX cannot read.
std::optional<double> numberOf(const SettingValue& v) {
  if (v.isNone()) return std::nullopt;
  // A boolean counts as 1 or 0 and is settled before the text parse below.
  if (auto b = v.boolean()) return *b ? 1.0 : 0.0;
  auto number = markweft::parseFloat(settingText(v));
  if (number && !std::isfinite(*number)) return std::nullopt;
  return number;
}

// The value functions a data file may name; `fallback` stands in for a
// value that is no number.
std::function<SettingValue(const SettingValue&)> valueFunction(std::string_view name, double fallback) {
  // The unit, in fractions of the base line spacing, of the space around
  // paragraphs.
  if (name == "linespacing") return [](const SettingValue& v) { return SettingValue(truthy(v) ? "14" : "12"); };
  // A TeX switch for the job template: "%" comments its line out.
  if (name == "switch") return [](const SettingValue& v) { return SettingValue(truthy(v) ? "%" : ""); };
  // Both number functions return a text, not a number. The second multiplies the fallback as well:
  // a value of 0.5 becomes 6, and a value that is no number with a fallback of 1 becomes 12.
  if (name == "number")
    return [fallback](const SettingValue& v) { return SettingValue(f2s(numberOf(v).value_or(fallback))); };
  // The space in twelfths of the body text size.
  if (name == "twelfths")
    return [fallback](const SettingValue& v) { return SettingValue(f2s(numberOf(v).value_or(fallback) * 12)); };
  // An unknown name gives an empty function, which Reader::option tests for and reports as a
  // fault.
  return {};
}

// ---- TeX forms ----

// Fills a pattern's slots ({0} the backslash and key, {1} the value, {{ and
// }} braces); returns none when the pattern holds anything else in braces.
std::optional<std::string> fillPattern(std::string_view pattern, std::string_view key, std::string_view value) {
  std::string res;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    std::string_view rest = pattern.substr(i);
    // Doubled braces are tested before the slots, so "{{{1}}}" reads as "{{", "{1}", "}}" and
    // gives the value inside one pair of braces. Tested later, the first brace would count as a
    // stray one and the pattern would be refused.
    if (rest.starts_with("{{") || rest.starts_with("}}")) {
      res += c;
      ++i;
    } else if (rest.starts_with("{0}")) {
      res += '\\';
      res += key;
      // Together with the loop's own step this passes the three characters of the slot.
      i += 2;
    } else if (rest.starts_with("{1}")) {
      // The value goes straight to the result and is not scanned again, so braces or "{0}" inside
      // it stay as they are.
      res += value;
      i += 2;
    } else if (c == '{' || c == '}') {
      return std::nullopt;
    } else {
      res += c;
    }
  }
  return res;
}

// ---- the data file ----

[[noreturn]] void fault(std::string_view source, const std::string& problem) {
  throw InvalidValueError(std::string(source) + ": " + problem);
}

// Checks and converts the parsed JSON. It only views the source name, which must outlive it; the
// name starts each fault message.
struct Reader {
  std::string_view source;

  std::string text(const json& obj, const char* field, const std::string& where) const {
    auto it = obj.find(field);
    if (it == obj.end() || !it->is_string()) fault(source, where + ": \"" + field + "\" must be a text");
    return it->get<std::string>();
  }

  // Only a missing field gives none. A field that is present but not a string, null included, is a
  // fault.
  std::optional<std::string> optionalText(const json& obj, const char* field, const std::string& where) const {
    if (!obj.contains(field)) return std::nullopt;
    return text(obj, field, where);
  }

  std::vector<ExpertGroup> groups(const json& doc) const {
    auto it = doc.find("groups");
    if (it == doc.end() || !it->is_array()) fault(source, "\"groups\" must be a list");
    std::vector<ExpertGroup> res;
    for (const auto& g : *it) {
      if (!g.is_object()) fault(source, "a group must be an object");
      res.push_back({text(g, "code", "a group"), text(g, "title", "a group")});
    }
    return res;
  }

  // Sets the option's kind: exactly one of "check", "number", "choices".
  void kind(const json& obj, O& o, const std::string& where) const {
    // Each contains() adds 0 or 1, so both no kind and several kinds are refused. The branches
    // below rely on this.
    int kinds = obj.contains("check") + obj.contains("number") + obj.contains("choices");
    if (kinds != 1) fault(source, where + ": give exactly one of \"check\", \"number\" and \"choices\"");
    if (auto it = obj.find("check"); it != obj.end()) {
      if (!it->is_boolean()) fault(source, where + ": \"check\" must be true or false");
      o.dflt = it->get<bool>();
    } else if (auto it = obj.find("number"); it != obj.end()) {
      if (!it->is_array() || it->size() != 6 || !std::all_of(it->begin(), it->end(), [](auto& n) { return n.is_number(); }))
        fault(source, where + ": \"number\" must be six numbers");
      const json& n = *it;
      // The first number is the default and the other five fill the range in order. The last is
      // converted to int, which drops any fraction: 2.7 becomes 2.
      o.dflt = n[0].get<double>();
      o.range = ExpertRange{n[1].get<double>(), n[2].get<double>(), n[3].get<double>(), n[4].get<double>(),
                            n[5].get<int>()};
      if (o.range->lower > o.range->upper) fault(source, where + ": the lower bound is above the upper");
    } else {
      // Indexing a const object needs the key to exist. It does here, because exactly one kind is
      // present and the other two were not found.
      const json& c = obj["choices"];
      if (!c.is_array() || c.empty()) fault(source, where + ": \"choices\" must be a list of choices");
      for (const auto& pair : c) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
          fault(source, where + ": a choice must be a value and a label");
        o.choices.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
      // The first choice is the default, so reordering the list in the data file changes which
      // value writes no TeX line. The check for an empty list above makes front() valid.
      o.dflt = o.choices.front().first;
    }
  }

  O option(const json& obj, const std::set<std::string>& groupCodes) const {
    if (!obj.is_object()) fault(source, "an option must be an object");
    // The false is a placeholder; kind() sets the default in each of its branches or throws.
    O o{.ident = "", .dflt = false};
    // The key is read first so that later faults can name the option.
    o.key = text(obj, "key", "an option");
    const std::string where = "option " + o.key;
    o.ident = text(obj, "ident", where);
    if (o.key.empty() || o.ident.empty()) fault(source, where + ": key and ident must not be empty");
    o.group = text(obj, "group", where);
    if (!groupCodes.contains(o.group)) fault(source, where + ": unknown group \"" + o.group + "\"");
    kind(obj, o, where);
    o.output = optionalText(obj, "tex", where);
    // A trial fill with empty texts is enough, since whether a pattern is accepted does not depend
    // on the key or value. A bad pattern thus fails at load and not when a job is written.
    if (o.output && !fillPattern(*o.output, "", ""))
      fault(source, where + ": the TeX form may hold only {0}, {1}, {{ and }} in braces");
    if (auto name = optionalText(obj, "valfn", where)) {
      auto it = obj.find("fallback");
      // A missing fallback, or one that is not a number, counts as 0.
      double fallback = it != obj.end() && it->is_number() ? it->get<double>() : 0.0;
      o.valfn = valueFunction(*name, fallback);
      if (!o.valfn) fault(source, where + ": unknown value function \"" + *name + "\"");
    }
    o.name = text(obj, "label", where);
    o.descr = text(obj, "help", where);
    o.method = optionalText(obj, "method", where).value_or("");
    return o;
  }

  std::vector<O> options(const json& doc, const std::vector<ExpertGroup>& groups) const {
    std::set<std::string> codes;
    for (const auto& g : groups) codes.insert(g.code);
    auto it = doc.find("options");
    if (it == doc.end() || !it->is_array()) fault(source, "\"options\" must be a list");
    std::vector<O> res;
    std::set<std::string> keys, idents;
    for (const auto& obj : *it) {
      res.push_back(option(obj, codes));
      // insert() reports false for a key already seen. Keys are compared exactly, unlike the
      // idents below, where "Foo" and "foo" clash.
      if (!keys.insert(res.back().key).second) fault(source, "key " + res.back().key + " is given twice");
      // Configuration files compare option names without regard to case.
      if (!idents.insert(markweft::lowerAscii(res.back().ident)).second)
        fault(source, "ident " + res.back().ident + " is given twice");
    }
    return res;
  }
};

// Keys are unique in a parsed table, so the first match is the only one. The pointer refers into
// the shared table and is null for an unknown key.
const O* findByKey(std::string_view key) {
  for (const auto& o : texpertOptions())
    if (o.key == key) return &o;
  return nullptr;
}

// Whether the job value differs from the option's default, and so makes a
// TeX line (see TeXpert::generateTeX).
struct Differs {
  // Both members are references, so a Differs must not outlive the option and value it was built
  // from; generateTeX uses it within a single expression.
  const O& option;
  const SettingValue& value;

  bool operator()(bool dflt) const {
    if (value.text()) return true;  // made by a value function
    return truthy(value) != dflt;
  }
  bool operator()(double dflt) const {
    // The comparison is between numbers, not texts, so "12" and "12.0" both equal a default of 12
    // and write no line.
    auto number = numberOf(value);
    if (!number) {
      MW_WARNING(logger(), "Expert option " + option.ident + ": \"" + settingText(value) +
                               "\" is not a number; no TeX line written");
      return false;
    }
    return *number != dflt;
  }
  bool operator()(const std::string& dflt) const {
    std::string text = settingText(value);
    // The value tested is the one after the value function, so a function on an option with
    // choices must return one of the listed values, or the line is dropped with a warning.
    if (!option.choices.empty() &&
        std::none_of(option.choices.begin(), option.choices.end(), [&](auto& c) { return c.first == text; })) {
      MW_WARNING(logger(), "Expert option " + option.ident + ": \"" + text +
                               "\" is none of its choices; no TeX line written");
      return false;
    }
    return text != dflt;
  }
};

}  // namespace

TexpertTable parseTexpertTable(std::string_view text, std::string_view source) {
  // With exceptions turned off, a syntax error comes back as a discarded value, which the next
  // line turns into the same kind of fault as the others.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) fault(source, "not a JSON text");
  if (!doc.is_object()) fault(source, "not a JSON object");
  Reader reader{source};
  TexpertTable res;
  // The groups come first because each option is checked against their codes.
  res.groups = reader.groups(doc);
  res.options = std::make_shared<ExpertOptionTable>(reader.options(doc, res.groups));
  return res;
}

const TexpertTable& texpertTable() {
  return dataTableOnce(pycodedir() / "texpert.json", [](const std::string& text, const std::string& path) {
    return parseTexpertTable(text, path);
  });
}

const std::vector<O>& texpertOptions() { return texpertTable().options->options(); }

std::vector<TeXpert::Entry> TeXpert::opts() {
  std::vector<Entry> res;
  for (const auto& o : texpertOptions()) res.push_back({o.key, o, o.widgetId()});
  return res;
}

bool TeXpert::hasopt(std::string_view name) { return findByKey(name) != nullptr; }

void TeXpert::saveConfig(IniDocument& config, ViewModel& view) { texpertTable().options->saveConfig(config, view); }

void TeXpert::loadConfig(const IniDocument& config, ViewModel& view) {
  texpertTable().options->loadConfig(config, view, ExpertLoad::All);
}

// The value function also runs on a missing value. With "number" or "twelfths" the fallback then
// takes its place, so generateTeX does not skip the option as having no value.
SettingValue TeXpert::jobValue(const O& option, ViewModel& view) {
  SettingValue value = view.get(option.widgetId());
  return option.valfn ? option.valfn(value) : value;
}

// Lines follow the order of the table and are joined by line breaks, with none after the last. If
// no option differs, the result is empty.
std::string TeXpert::generateTeX(ViewModel& view) {
  std::string res;
  for (const auto& o : texpertOptions()) {
    SettingValue value = jobValue(o, view);
    MW_DEBUG(logger(), o.widgetId() + ": " + settingText(value) + " (default " +
                           std::visit([](const auto& d) { return settingText(SettingValue(d)); }, o.dflt) + ")");
    // The test for no value must come first: a number option without one would otherwise log a
    // warning that it is not a number.
    if (value.isNone() || !std::visit(Differs{o, value}, o.dflt)) continue;
    Form dflt;
    // Form used when the option has no pattern of its own. A text option with key "foo" and value
    // "bar" gives \def\foo{bar}; for a number option dflt stays as constructed.
    if (std::holds_alternative<bool>(o.dflt)) dflt = BoolForm{};
    else if (std::holds_alternative<std::string>(o.dflt)) dflt = std::string("\\def{0}{{{1}}}");
    std::string line = generateOutput(o, o.key, value, dflt);
    // Skipping empty results keeps blank lines out of the output, which TeX would read as the end
    // of a paragraph.
    if (line.empty()) continue;
    if (!res.empty()) res += '\n';
    res += line;
  }
  return res;
}

std::string TeXpert::generateOutput(const O& option, std::string_view key, const SettingValue& value,
                                    const Form& dflt) {
  // The option's own pattern wins over the default form, even for a true or false option.
  Form form = option.output ? Form(*option.output) : dflt;
  if (std::holds_alternative<BoolForm>(form)) {
    // Builds the call that sets a TeX switch: key "foo" gives \footrue or \foofalse.
    std::string line(1, '\\');
    line += key;
    line += truthy(value) ? "true" : "false";
    return line;
  }
  if (auto pattern = std::get_if<std::string>(&form))
    return fillPattern(*pattern, key, settingText(value)).value_or("");
  return "";
}

}  // namespace vellumix
