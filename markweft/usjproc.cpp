#include "markweft/usjproc.h"

#include <nlohmann/json.hpp>

#include "markweft/errors.h"

namespace markweft {

using nlohmann::ordered_json;

namespace {

// Keys an element object has of its own.
bool isOwnKey(std::string_view k) { return k == "type" || k == "marker" || k == "content"; }

// Elements that lay out blocks: white space next to them is not content.
bool isBlock(std::string_view tag) {
  return tag == "usx" || tag == "book" || tag == "chapter" || tag == "para" || tag == "table" || tag == "row" ||
         tag == "sidebar" || tag == "periph";
}

bool isLayoutSpace(const std::string& s) { return s.find_first_not_of(" \t\n\r") == std::string::npos; }

// Whether the tail of `parent`'s child `i` goes into the content.
bool keepTail(const ParentElement& parent, std::size_t i) {
  const auto& kid = *parent[i];
  if (!kid.tail || kid.tail->empty()) return false;
  if (!isLayoutSpace(*kid.tail)) return true;
  if (isBlock(kid.tag)) return false;
  if (i + 1 < parent.size()) return !isBlock(parent[i + 1]->tag);
  return !isBlock(parent.tag);
}

// Attributes as USJ keys, in the element's order.
void putAttributes(ordered_json& obj, const Attributes& attrib) {
  for (auto& [k, v] : attrib) {
    if (!v || k.empty() || k[0] == ' ') continue;  // internal or valueless: never written
    if (k == "style" || k == "vid" || k == "closed" || k == "status") continue;
    obj[isOwnKey(k) ? "@" + k : k] = *v;
  }
}

// An attribute from a USJ key and value.
void setAttribute(ParentElement& el, const std::string& key, const ordered_json& value) {
  std::string name = key.size() > 1 && key[0] == '@' ? key.substr(1) : key;
  if (value.is_null()) return;
  el.set(name, value.is_string() ? value.get<std::string>() : value.dump());
}

void appendText(std::optional<std::string>& to, const std::string& s) {
  if (to)
    *to += s;
  else
    to = s;
}

// Adds the items of a "content" list under `el`: texts to its text while it
// has no children, else to the tail of its last child.
ElementPtr convertAt(const ordered_json& json_node, const ElementPtr& usx_head, const ElementFactory& elfactory,
                     std::size_t depth);

// Elements nested deeper than this are refused, as the XML reader refuses
// them: every later pass over the tree recurses.
constexpr std::size_t kMaxDepth = 1000;

void addContent(const ElementPtr& el, const ordered_json& content, const ElementFactory& factory, std::size_t depth) {
  if (!content.is_array()) throw WrongTypeError("USJ \"content\" is not a list");
  for (const auto& item : content) {
    if (item.is_string()) {
      const auto& s = item.get_ref<const std::string&>();
      if (el->hasChildren())
        appendText(el->child(-1)->tail, s);
      else
        appendText(el->text, s);
    } else if (item.is_object()) {
      convertAt(item, el, factory, depth + 1);
    } else {
      throw WrongTypeError("USJ content item is neither a text nor an object: " + item.dump());
    }
  }
}

ElementPtr makeElement(const ElementFactory& factory, const std::string& tag, const ElementPtr& parent) {
  return factory ? factory(tag, {}, parent, nullptr) : ParentElement::make(tag, {}, parent);
}

}  // namespace

std::pair<ordered_json, UsjAction> convert_usx(const ParentElement& element) {
  ordered_json obj = ordered_json::object();
  const std::string& tag = element.tag;
  obj["type"] = tag == "row" || tag == "cell" ? "table:" + tag : tag;
  std::string marker = element.get("style", "");
  if (!marker.empty()) obj["marker"] = marker;
  putAttributes(obj, element.attrib);

  ordered_json content = ordered_json::array();
  if (element.text && !element.text->empty()) content.push_back(*element.text);
  for (std::size_t i = 0; i < element.size(); ++i) {
    auto [kid, action] = convert_usx(*element[i]);
    if (action != UsjAction::Ignore) content.push_back(std::move(kid));
    if (keepTail(element, i)) content.push_back(*element[i]->tail);
  }
  bool noContent = tag == "chapter" || tag == "verse" || tag == "optbreak" || tag == "ms" || marker == "va" ||
                   marker == "ca" || marker == "b";
  if (!content.empty() || !noContent) obj["content"] = std::move(content);

  bool endMilestone = (tag == "chapter" || tag == "verse") && element.has("eid");
  return {std::move(obj), endMilestone ? UsjAction::Ignore : UsjAction::Append};
}

ordered_json usxtousj(const ParentElement& input_usx) {
  // The root is converted as any element; its type is then set in place, so
  // "type" stays the first key.
  ordered_json obj = convert_usx(input_usx).first;
  obj["type"] = SPEC_NAME;
  if (!input_usx.has("version")) obj["version"] = VERSION_NUM;
  return obj;
}

ElementPtr convert_usj(const ordered_json& json_node, const ElementPtr& usx_head, const ElementFactory& elfactory) {
  return convertAt(json_node, usx_head, elfactory, 1);
}

namespace {

ElementPtr convertAt(const ordered_json& json_node, const ElementPtr& usx_head, const ElementFactory& elfactory,
                     std::size_t depth) {
  if (depth > kMaxDepth) throw InvalidValueError("USJ elements nested more than " + std::to_string(kMaxDepth) + " deep");
  if (!json_node.is_object()) throw WrongTypeError("USJ element is not an object: " + json_node.dump());
  auto type = json_node.find("type");
  if (type == json_node.end()) throw MissingKeyError("USJ element without \"type\"");
  if (!type->is_string()) throw WrongTypeError("USJ \"type\" is not a text: " + type->dump());
  std::string tag = type->get<std::string>();
  if (tag.starts_with("table:")) tag.erase(0, 6);

  ElementPtr el = makeElement(elfactory, tag, usx_head);
  usx_head->append(el);
  if (auto m = json_node.find("marker"); m != json_node.end()) setAttribute(*el, "style", *m);
  for (auto it = json_node.begin(); it != json_node.end(); ++it)
    if (!isOwnKey(it.key())) setAttribute(*el, it.key(), it.value());
  if (auto c = json_node.find("content"); c != json_node.end()) addContent(el, *c, elfactory, depth);
  return el;
}

}  // namespace

ElementPtr usjtousx(const ordered_json& adict, const ElementFactory& elfactory) {
  if (!adict.is_object()) throw WrongTypeError("USJ document is not an object");
  auto content = adict.find("content");
  if (content == adict.end()) throw MissingKeyError("USJ document without \"content\"");
  ElementPtr root = makeElement(elfactory, "usx", nullptr);
  // The document's own keys, its "version" above all, stay on the root.
  for (auto it = adict.begin(); it != adict.end(); ++it)
    if (it.key() != "type" && it.key() != "content") setAttribute(*root, it.key(), it.value());
  addContent(root, *content, elfactory, 0);
  return root;
}

}  // namespace markweft
