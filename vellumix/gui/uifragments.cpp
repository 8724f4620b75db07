/*
 * Cuts a GtkBuilder definition into byte ranges in one pass, then joins chosen ranges into a
 * smaller definition. The constructor walks from '<' to '<', counting depth, and readTag and
 * attribute give it names and ids as views into the text. Lookups depend on the offsets and the
 * kept text staying together, so neither may change alone. Text the scan can't follow leaves the
 * index empty, and a request for an id then gets the whole text back.
 */
#include "vellumix/gui/uifragments.h"

#include <algorithm>
#include <optional>

namespace vellumix {
namespace {

// A start or end tag, from its '<' to after its '>'.
struct Tag {
  std::string_view name;
  std::string_view attributes;  // the text after the name, without the closing "/>" or ">"
  bool end = false;             // "</name>"
  bool empty = false;           // "<name/>"
  std::size_t next = 0;         // the byte after its '>'
};

bool isNameChar(char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '/' && c != '>'; }

// The tag that starts at `at` (a '<' that opens no comment, declaration or
// section), or none when the text ends inside it.
std::optional<Tag> readTag(std::string_view xml, std::size_t at) {
  Tag t;
  std::size_t i = at + 1;
  t.end = i < xml.size() && xml[i] == '/';
  if (t.end) ++i;
  const std::size_t nameAt = i;
  while (i < xml.size() && isNameChar(xml[i])) ++i;
  t.name = xml.substr(nameAt, i - nameAt);
  const std::size_t attrsAt = i;
  char quote = 0;
  // A '>' inside a quoted value does not end the tag, so quotes are tracked up to the closing one
  // of the same kind.
  for (; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= xml.size() || t.name.empty()) return std::nullopt;
  t.empty = xml[i - 1] == '/';
  // For <object id="adj"/> the name ends at 7 and '>' is at 17, so 17 - 7 - 1 = 9 bytes remain:
  // the leading space and id="adj".
  t.attributes = xml.substr(attrsAt, i - attrsAt - (t.empty ? 1 : 0));
  t.next = i + 1;
  return t;
}

// The value of the attribute `name`, none when missing or written with a
// reference (an id to be compared as written).
std::optional<std::string_view> attribute(std::string_view attrs, std::string_view name) {
  std::size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && !isNameChar(attrs[i])) ++i;
    const std::size_t nameAt = i;
    while (i < attrs.size() && attrs[i] != '=' && isNameChar(attrs[i])) ++i;
    const std::string_view n = attrs.substr(nameAt, i - nameAt);
    while (i < attrs.size() && (attrs[i] == ' ' || attrs[i] == '=')) ++i;
    if (i >= attrs.size()) break;
    const char quote = attrs[i];
    if (quote != '"' && quote != '\'') break;
    const std::size_t close = attrs.find(quote, i + 1);
    if (close == std::string_view::npos) break;
    const std::string_view v = attrs.substr(i + 1, close - i - 1);
    i = close + 1;
    // The first attribute of that name decides. A value with '&' gives none, which leaves its
    // object out of the index.
    if (n == name) return v.find('&') == std::string_view::npos ? std::optional(v) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

UiFragments::UiFragments(std::string xml) : xml_(std::move(xml)) {
  // Views the member, since the parameter has been moved from.
  const std::string_view x = xml_;
  std::size_t depth = 0, childAt = 0, interfaceEnd = 0;
  std::string_view childName, childId;
  std::string requirements;
  bool ok = true;
  for (std::size_t at = x.find('<'); ok && at != std::string_view::npos; at = x.find('<', at)) {
    auto skipTo = [&](std::string_view close) {
      const std::size_t end = x.find(close, at);
      ok = end != std::string_view::npos;
      at = ok ? end + close.size() : x.size();
    };
    const std::string_view rest = x.substr(at);
    if (rest.starts_with("<?")) {
      skipTo("?>");
    } else if (rest.starts_with("<!--")) {
      // Tested before the plain "<!" case, which would stop at the first '>' inside the comment.
      skipTo("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skipTo("]]>");
    } else if (rest.starts_with("<!")) {
      skipTo(">");
    } else if (auto tag = readTag(x, at)) {
      if (tag->end) {
        ok = depth > 0;
        if (ok) --depth;
      } else if (depth == 0) {
        ok = tag->name == "interface" && head_.empty() && !tag->empty;
        // Starts at byte 0, so an XML declaration before the interface is kept too.
        head_ = std::string(x.substr(0, tag->next));
        interfaceEnd = tag->next;
      } else if (depth == 1) {
        childAt = at;
        childName = tag->name;
        childId = attribute(tag->attributes, "id").value_or(std::string_view());
      }
      // Counted after the depth checks above: <object> at depth 1 is recorded as a child and
      // raises the depth to 2, and its end tag brings it back to 1, which closes the span below.
      // An empty element stays at 1 and closes at once.
      if (!tag->end && !tag->empty) ++depth;
      // A child of the interface just ended.
      if (depth == 1 && (tag->end || tag->empty) && at >= childAt && childAt > 0) {
        if (childName == "requires") requirements += x.substr(childAt, tag->next - childAt);
        // With a repeated id the first object stays, as emplace does not overwrite.
        if (childName == "object" && !childId.empty()) spans_.emplace(std::string(childId), std::pair(childAt, tag->next));
        childAt = 0;
      }
      if (depth == 0 && tag->end) {
        tail_ = std::string(x.substr(at, tag->next - at));
        break;
      }
      at = tag->next;
    } else {
      ok = false;
    }
  }
  if (!ok || tail_.empty() || interfaceEnd == 0) {
    spans_.clear();
    head_.clear();
    tail_.clear();
    return;
  }
  // Joined after the scan because a requirement may follow objects in the text.
  head_ += requirements;
}

std::string UiFragments::definitionOf(const std::vector<std::string>& ids) const {
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  for (const auto& id : ids) {
    auto span = spans_.find(id);
    if (span == spans_.end()) return xml_;
    parts.push_back(span->second);
  }
  // Spans sort by their start, which restores the text's order and puts repeats side by side for
  // unique; a repeated object would define its id twice.
  std::sort(parts.begin(), parts.end());
  parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
  std::size_t size = head_.size() + tail_.size();
  for (const auto& [b, e] : parts) size += e - b;
  std::string out;
  out.reserve(size);
  out += head_;
  for (const auto& [b, e] : parts) out.append(xml_, b, e - b);
  out += tail_;
  return out;
}

// Text and spans go together, as offsets into an emptied text would be out of range.
void UiFragments::clear() {
  xml_.clear();
  head_.clear();
  tail_.clear();
  spans_.clear();
}

}  // namespace vellumix
