/*
 * Turns the snippet file into plain sets and carries out one chosen snippet on an editor text.
 * readCodelets checks the JSON level by level and stops at the first fault with an exception that
 * names the place. codeletSetFor gives the name by which a page's set is found among them.
 * applyCodelet picks its action from the beginning of the snippet's type and reports trouble in
 * the outcome instead of throwing, so a bad rule ends as a message. Cursor and line positions
 * count UTF-32 units while the regex works on UTF-8, hence the conversions around each
 * substitution.
 */
#include "vellumix/windowlogic/codelets.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "markweft/errors.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {

namespace {

using Json = nlohmann::ordered_json;

// The caller builds `where` from file, set and category, so a fault reads like "codelets.json:
// Front/A: the snippet has no text ...". A value of another JSON type, null included, is refused
// like a missing key.
std::string field(const Json& snippet, const char* key, const std::string& where, bool required = true) {
  auto it = snippet.find(key);
  if (it == snippet.end() || !it->is_string()) {
    if (!required && it == snippet.end()) return {};
    throw InvalidValueError(f_("{where}: the snippet has no text \"{key}\"", {{"where", where}, {"key", key}}));
  }
  return it->get<std::string>();
}

// The code split at " > " into pattern and replacement.
std::optional<std::pair<std::string, std::string>> splitRule(const std::string& code) {
  // The first " > " divides the rule, so a pattern cannot contain that sequence itself; a later
  // one belongs to the replacement. "--(.) > -\1" gives the pattern "--(.)" and the replacement
  // "-\1".
  std::size_t at = code.find(" > ");
  if (at == std::string::npos) return std::nullopt;
  return std::make_pair(code.substr(0, at), code.substr(at + 3));
}

void insertAtCursor(EditorText& t, const std::string& text) {
  std::u32string in = markweft::toU32(text);
  // insert() throws for a position past the end, so a cursor left over from a longer text is
  // pulled back first. Selected text is not replaced: only the selection mark is dropped.
  std::size_t at = std::min(t.cursor, t.text.size());
  t.text.insert(at, in);
  t.cursor = at + in.size();
  t.selection.reset();
}

}  // namespace

std::vector<CodeletSet> readCodelets(std::string_view json, std::string_view fileName) {
  // With exceptions switched off, broken JSON comes back as a discarded value, so it gets the same
  // message as JSON that is no object.
  Json doc = Json::parse(json, nullptr, false);
  std::string file(fileName);
  if (doc.is_discarded() || !doc.is_object())
    throw InvalidValueError(f_("{file}: not a JSON object of snippet sets", {{"file", file}}));
  std::vector<CodeletSet> sets;
  // The ordered JSON type keeps keys as the file has them; the default one would sort them and so
  // reorder buttons and menus.
  for (const auto& [setName, categories] : doc.items()) {
    if (!categories.is_object())
      throw InvalidValueError(f_("{file}: set {set} is not an object of categories", {{"file", file}, {"set", setName}}));
    CodeletSet set{setName, {}};
    for (const auto& [catName, snippets] : categories.items()) {
      std::string where = file + ": " + setName + "/" + catName;
      if (!snippets.is_array()) throw InvalidValueError(f_("{where}: not a list of snippets", {{"where", where}}));
      CodeletCategory cat{catName, {}};
      for (const Json& s : snippets) {
        if (!s.is_object()) throw InvalidValueError(f_("{where}: a snippet is not an object", {{"where", where}}));
        Codelet c{field(s, "Label", where), field(s, "Description", where), field(s, "Type", where), std::nullopt};
        // An absent key leaves the code unset, so the label serves as code. A key that is there
        // must hold a text, or field throws.
        if (s.contains("CodeSnippet")) c.code = field(s, "CodeSnippet", where);
        cat.snippets.push_back(std::move(c));
      }
      set.categories.push_back(std::move(cat));
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

std::optional<std::string> codeletSetFor(int page, const std::filesystem::path& path) {
  if (page == viewerpage::FrontMatter) return "Front";
  // The range test relies on the editor pages having consecutive numbers from Settings1 to
  // Settings3.
  if (page < viewerpage::Settings1 || page > viewerpage::Settings3) return std::nullopt;
  std::string ext = path.extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of a non-ASCII extension can have. A file without extension gives "", which is still a
  // set name and not none.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

const std::vector<std::string>& codeletMethods() {
  static const std::vector<std::string> methods = {"showMakeTatweelRuleDialog"};
  return methods;
}

CodeletOutcome applyCodelet(EditorText& t, const Codelet& snippet) {
  CodeletOutcome out;
  const std::string& code = snippet.text();
  const std::string& type = snippet.type;
  // A method snippet returns before the text or the change mark is touched. The name is only
  // handed back, and only when codeletMethods lists it; calling it is left to the window.
  if (type.starts_with("method")) {
    if (std::find(codeletMethods().begin(), codeletMethods().end(), code) != codeletMethods().end())
      out.method = code;
    else
      out.problem = f_("The snippet {label} asks for {method}, which snippets cannot call",
                       {{"label", snippet.label}, {"method", code}});
    return out;
  }
  if (type.starts_with("comment")) {
    // What follows the 7 letters of "comment" in the type is the comment sign: "comment%" with the
    // label "Greek" writes "% Greek", then the code on its own line. The change mark stays off.
    insertAtCursor(t, type.substr(std::min<std::size_t>(7, type.size())) + " " + snippet.label + "\n" + code + "\n");
    return out;
  }
  // Set before the rule runs, so a pattern that matches nothing also counts as a change.
  out.markChanged = true;
  bool global = type.starts_with("global");
  bool line = type.starts_with("line");
  if (!global && !line) {
    insertAtCursor(t, code + "\n");
    return out;
  }
  std::optional<std::pair<std::string, std::string>> rule = splitRule(code);
  if (!rule) {
    out.problem = f_("The snippet {label} has no \" > \" between pattern and replacement", {{"label", snippet.label}});
    return out;
  }
  try {
    markweft::Regex re(rule->first);
    if (global) {
      // The new text is complete before it is assigned, so an exception in the substitution leaves
      // the old one. The cursor does not follow its surroundings, it is only kept inside: position
      // 10 in a text shrunk to 7 becomes 7.
      t.text = markweft::toU32(re.sub(markweft::toUtf8(t.text), rule->second));
      t.cursor = std::min(t.cursor, t.text.size());
      t.selection.reset();
      return out;
    }
    auto [from, to] = currentLine(t);
    std::string text = markweft::toUtf8(t.text.substr(from, to - from));
    // Only the exact type "line" runs once; a longer one such as "linerepeat" runs until a round
    // changes nothing. With "--(.) > -\1", "c----d" becomes "c---d", "c--d", "c-d", and the fourth
    // round ends the loop.
    bool repeat = type != "line";
    int rounds = 0;
    for (;;) {
      std::string next = re.sub(text, rule->second);
      bool same = next == text;
      text = std::move(next);
      if (!repeat || same) break;
      // Only rounds that changed the line are counted. A rule that keeps growing it, such as "^ >
      // y", would otherwise never end. The result so far is still written back, together with the
      // message.
      if (++rounds >= CodeletRounds) {
        out.problem = f_("The snippet {label} still changed the line after {n} rounds; it was stopped there",
                         {{"label", snippet.label}, {"n", std::to_string(CodeletRounds)}});
        break;
      }
    }
    // The line is written back once, after the last round, so an exception in an earlier round
    // leaves the text as it was. The cursor moves to the end of the new line text.
    std::u32string line32 = markweft::toU32(text);
    t.text.replace(from, to - from, line32);
    t.cursor = std::min(from + line32.size(), t.text.size());
    t.selection.reset();
  } catch (const markweft::Error& e) {
    out.problem = f_("The snippet {label} has a pattern that does not work: {why}",
                     {{"label", snippet.label}, {"why", e.what()}});
  }
  return out;
}

}  // namespace vellumix
