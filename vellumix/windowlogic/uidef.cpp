#include "vellumix/windowlogic/uidef.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/errors.h"

namespace vellumix {

std::string_view idPrefix(std::string_view id) {
  auto cut = id.find('_');
  return cut == std::string_view::npos ? std::string_view() : id.substr(0, cut);
}

UiProperties::UiProperties(std::initializer_list<value_type> items) {
  for (const auto& [name, text] : items) (*this)[name] = text;
}

std::string& UiProperties::operator[](std::string_view name) {
  auto at = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const value_type& item, std::string_view n) { return item.first < n; });
  if (at == items_.end() || at->first != name) at = items_.emplace(at, std::string(name), std::string());
  return at->second;
}

UiProperties::const_iterator UiProperties::find(std::string_view name) const {
  auto at = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const value_type& item, std::string_view n) { return item.first < n; });
  return at != items_.end() && at->first == name ? at : items_.end();
}

const std::string& UiProperties::at(std::string_view name) const {
  auto it = find(name);
  if (it == end()) throw std::out_of_range("no property " + std::string(name));
  return it->second;
}

FindEntry& SearchIndex::operator[](std::string_view text) {
  std::string key(text);
  auto [it, fresh] = slot_.try_emplace(key, entries_.size());
  if (fresh) entries_.emplace_back(std::move(key), FindEntry{});
  return entries_[it->second].second;
}

const FindEntry* SearchIndex::find(std::string_view text) const {
  auto it = slot_.find(std::string(text));
  return it == slot_.end() ? nullptr : &entries_[it->second].second;
}

void SearchIndex::clear() {
  entries_.clear();
  slot_.clear();
}

namespace {

void escapeInto(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

bool isControlId(std::string_view id) {
  std::string_view prefix = idPrefix(id);
  if (prefix.empty()) return false;
  for (auto p : ControlPrefixes)
    if (p == prefix) return true;
  return false;
}

// The class an object must have whatever the file says, or none.
std::optional<std::string_view> forcedClass(std::string_view id) {
  if (id == "txbf_copyright" || id == "txbf_colophon") return "GtkSourceBuffer";
  if (id == "textv_copyright" || id == "textv_colophon") return "GtkSourceView";
  return std::nullopt;
}

// One open element whose text is held back until it ends.
struct Held {
  enum class Use { Translate, Image, Plain };
  Use use = Use::Plain;
  std::string property;  // name of a `property` element, else empty
  std::string text;
  bool viewportContent = false;  // an `object` element right inside a viewport
  bool item = false;             // an `item` element (its text is kept)
  std::string itemId;            // and its id
  bool hasChildren = false;      // an element has begun inside it
};

// XML's white space: the text between the elements of a container.
bool isSpace(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

bool builderTrue(std::string_view text) {
  const std::string t = markweft::lower(markweft::strip(text));
  return t == "true" || t == "yes" || t == "1";
}

class Rewriter {
 public:
  Rewriter(const UiRewriteOptions& opts, UiDefinition& out) : opts_(opts), out_(out) {}

  void start(const char* name, const char** attrs) {
    flushPendingStart(false);
    // White space before an element is the layout of its parent: the
    // builder reads no text of an element that holds elements.
    pendingSpace_.clear();
    if (!held_.empty()) held_.back().hasChildren = true;
    std::string_view el = name;
    std::vector<std::pair<std::string, std::string>> kept;
    bool translatable = false;
    std::string nameAttr;
    for (int i = 0; attrs[i]; i += 2) {
      std::string_view a = attrs[i];
      if (a == "translatable") {
        translatable = true;
        continue;
      }
      if (a == "name") nameAttr = attrs[i + 1];
      kept.emplace_back(attrs[i], attrs[i + 1]);
    }
    Held held;
    if (translatable || nameAttr == "name") held.use = Held::Use::Translate;
    else if (nameAttr == "pixbuf" || nameAttr == "icon" || nameAttr == "logo") held.use = Held::Use::Image;
    if (el == "property") held.property = nameAttr;
    if (el == "item") {
      held.item = true;
      for (const auto& [k, v] : kept)
        if (k == "id") held.itemId = v;
    }
    if (el == "object") {
      // <object class="GtkViewport"><child><object>: the viewport is two
      // elements up.
      held.viewportContent = objectClasses_.size() >= 1 && objectClasses_.back() == "GtkViewport" &&
                             !names_.empty() && names_.back() == "child";
      startObject(kept);
      objectClasses_.push_back(out_.objects.back().cls);
      openObjects_.push_back(out_.objects.size() - 1);
    }
    if (el == "child") {
      std::string type;
      bool internal = false;
      for (const auto& [k, v] : kept) {
        if (k == "type") type = v;
        if (k == "internal-child") internal = true;
      }
      if (!internal && type.empty()) startDetachedChild();
      childTypes_.push_back(std::move(type));
    }
    if (el == "packing" && detaching_ && names_.size() == detachDepth_ + 1) detachPacked_ = true;
    if (el == "signal" && !names_.empty() && names_.back() == "object" && !openObjects_.empty())
      out_.objects[openObjects_.back()].hasSignals = true;
    if (el == "signal") {
      UiSignal sig{currentId_, {}, {}};
      for (const auto& [k, v] : kept) {
        if (k == "name") sig.name = v;
        if (k == "handler") sig.handler = v;
      }
      out_.signals.push_back(std::move(sig));
    }
    pendingStart_ = "<" + std::string(el);
    for (const auto& [k, v] : kept) {
      pendingStart_ += ' ';
      pendingStart_ += k;
      pendingStart_ += "=\"";
      escapeInto(pendingStart_, v, true);
      pendingStart_ += '"';
    }
    held_.push_back(std::move(held));
    names_.emplace_back(el);
  }

  void text(std::string_view s) {
    Held& h = held_.back();
    bool holds = h.use != Held::Use::Plain || !h.property.empty() || h.item;
    if (holds) {
      h.text += s;
      return;
    }
    if (isSpace(s)) {
      pendingSpace_ += s;
      return;
    }
    flushPendingStart(false);
    out_.xml += std::exchange(pendingSpace_, {});
    escapeInto(out_.xml, s, false);
  }

  void end() {
    const bool closesDetached = detaching_ && names_.size() == detachDepth_ + 1;
    if (names_.size() == 1) {
      // The contents moved out of the pages close the file.
      flushPendingStart(false);
      out_.xml += detachedXml_;
    }
    endElement();
    if (closesDetached) finishDetachedChild();
  }

 private:
  void endElement() {
    Held h = std::move(held_.back());
    held_.pop_back();
    // The white space of an element without elements is its text (a list
    // store's cell of one space); of one with elements, its layout.
    if (std::string space = std::exchange(pendingSpace_, {}); !space.empty() && !h.hasChildren) {
      flushPendingStart(false);
      out_.xml += space;
    }
    std::string el = std::move(names_.back());
    names_.pop_back();
    std::string text = std::move(h.text);
    if (el == "object") {
      objectClasses_.pop_back();
      out_.objects[openObjects_.back()].properties.shrink_to_fit();
      openObjects_.pop_back();
    }
    if (el == "child") childTypes_.pop_back();
    bool showAfterBuild = false;
    if (h.property == "visible" && held_.size() >= 1 && held_.back().viewportContent && builderTrue(text)) {
      text = "False";
      showAfterBuild = true;
    }
    if (h.use == Held::Use::Translate && opts_.translate && !text.empty()) text = opts_.translate(text);
    if (!h.property.empty()) index(h.property, text);
    if (!h.property.empty() && !names_.empty() && names_.back() == "object" && !openObjects_.empty()) {
      UiObject& o = out_.objects[openObjects_.back()];
      if (h.property == "group" && o.properties.contains("active")) o.activeBeforeGroup = true;
      o.properties[h.property] = text;
    }
    if (h.item && names_.size() >= 2 && names_.back() == "items" && names_[names_.size() - 2] == "object" &&
        !openObjects_.empty())
      out_.objects[openObjects_.back()].items.emplace_back(h.itemId, text);
    if (h.use == Held::Use::Image && !text.empty()) text = (opts_.codeFolder / text).string();
    if (!pendingStart_.empty() && text.empty()) {
      flushPendingStart(true);
      return;
    }
    flushPendingStart(false);
    escapeInto(out_.xml, text, false);
    out_.xml += "</" + el + ">";
    if (showAfterBuild) {
      out_.xml += "<signal name=\"show\" handler=\"";
      escapeInto(out_.xml, ShowAfterBuildHandler, true);
      out_.xml += "\"/>";
    }
  }

  // A `child` element about to start: one of a page of the notebook
  // `detachPagesOf` is written apart until it ends.
  void startDetachedChild() {
    if (opts_.detachPagesOf.empty() || detaching_ || names_.empty() || names_.back() != "object" ||
        openObjects_.empty())
      return;
    const UiObject& page = out_.objects[openObjects_.back()];
    if (page.id.empty() || page.parent != opts_.detachPagesOf || !page.childType.empty() ||
        opts_.keepPagesWhole.contains(page.id))
      return;
    flushPendingStart(false);
    mainXml_ = std::exchange(out_.xml, {});
    detaching_ = true;
    detachPacked_ = false;
    detachDepth_ = names_.size();
    detachPage_ = page.id;
    detachBody_.clear();
    detachFirst_ = out_.objects.size();
    savedToplevel_ = toplevel_;
  }

  // Its `child` element has ended: the content goes to the end of the file
  // as a top-level object, or back where it was when it has packing.
  void finishDetachedChild() {
    std::string body = std::exchange(out_.xml, std::move(mainXml_));
    detaching_ = false;
    toplevel_ = savedToplevel_;
    const auto open = body.find('>');
    const std::string_view close = "</child>";
    if (detachPacked_ || detachBody_.empty() || open == std::string::npos || !body.ends_with(close)) {
      out_.xml += body;
      for (std::size_t i = detachFirst_; i < out_.objects.size(); ++i) out_.objects[i].toplevel = savedToplevel_;
      return;
    }
    detachedXml_.append(body, open + 1, body.size() - open - 1 - close.size());
    out_.detached.emplace_back(detachBody_, detachPage_);
  }

  void startObject(std::vector<std::pair<std::string, std::string>>& attrs) {
    std::string id, cls;
    for (const auto& [k, v] : attrs) {
      if (k == "id") id = v;
      if (k == "class") cls = v;
    }
    if (detaching_ && names_.size() == detachDepth_ + 1) {
      // The content of a page: a top-level object of its own, found by id.
      if (id.empty()) {
        const int n = ++bodies_[detachPage_];
        id = (n == 1 ? "body_" : "body" + std::to_string(n) + "_") + detachPage_;
        attrs.emplace_back("id", id);
      }
      detachBody_ = id;
      toplevel_ = id;
    }
    if (auto forced = forcedClass(id)) {
      cls = *forced;
      for (auto& [k, v] : attrs)
        if (k == "class") v = cls;
    }
    currentId_ = id;
    // The element itself is not on the stack yet: only <interface> above it
    // makes it a top-level object.
    if (std::find(names_.begin(), names_.end(), "object") == names_.end()) toplevel_ = id;
    UiObject obj;
    obj.id = id;
    obj.cls = cls;
    obj.toplevel = toplevel_;
    // The element is not on the stack yet: the one above it is its `child`.
    if (!names_.empty() && names_.back() == "child") {
      if (!openObjects_.empty()) obj.parent = out_.objects[openObjects_.back()].id;
      if (!childTypes_.empty()) obj.childType = childTypes_.back();
    }
    out_.objects.push_back(std::move(obj));
    if (auto radio = radioMember(id)) out_.radios[radio->group].insert(radio->member);
    if (isControlId(id)) {
      out_.allControls.push_back(id);
      if (idPrefix(id) == "btn" && !opts_.settingButtons.contains(id)) out_.btnControls.push_back(id);
    }
  }

  void index(std::string_view property, const std::string& text) {
    if (currentId_.empty() || currentId_.starts_with("lb_") || currentId_.starts_with("l_")) return;
    if (property != "name" && property != "label" && property != "tooltip-text") return;
    out_.finddata[markweft::lower(text)] = FindEntry{currentId_, property == "tooltip-text" ? 1 : 4};
    if (property == "name") out_.widgetnames[currentId_] = text;
  }

  void flushPendingStart(bool selfClosing) {
    if (pendingStart_.empty()) return;
    out_.xml += pendingStart_;
    out_.xml += selfClosing ? "/>" : ">";
    pendingStart_.clear();
  }

  const UiRewriteOptions& opts_;
  UiDefinition& out_;
  std::string currentId_;
  std::string toplevel_;
  std::vector<Held> held_;
  std::vector<std::string> names_;
  std::vector<std::string> objectClasses_;  // of the open `object` elements
  std::vector<std::size_t> openObjects_;     // their places in out_.objects
  std::vector<std::string> childTypes_;      // of the open `child` elements
  std::string pendingStart_;  // a start tag not yet closed: it may end as "<x/>"
  std::string pendingSpace_;  // white space read since the last tag, not yet written
  // A page's `child` element being written apart (detachPagesOf): its
  // depth, page, content object, first object's place, whether it has
  // packing; the file written so far and the top-level object before it.
  bool detaching_ = false;
  bool detachPacked_ = false;
  std::size_t detachDepth_ = 0;
  std::string detachPage_;
  std::string detachBody_;
  std::size_t detachFirst_ = 0;
  std::string mainXml_;
  std::string savedToplevel_;
  std::string detachedXml_;               // the contents moved out so far
  std::map<std::string, int> bodies_;     // per page: the contents named so far
};

}  // namespace

UiDefinition rewriteUiDefinition(std::string_view xml, const UiRewriteOptions& opts, std::string_view name) {
  UiDefinition out;
  out.xml.reserve(xml.size() + xml.size() / 8);
  out.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Rewriter rw(opts, out);
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                                      &XML_ParserFree);
  XML_SetUserData(parser.get(), &rw);
  XML_SetElementHandler(
      parser.get(),
      [](void* ud, const XML_Char* el, const XML_Char** attrs) { static_cast<Rewriter*>(ud)->start(el, attrs); },
      [](void* ud, const XML_Char*) { static_cast<Rewriter*>(ud)->end(); });
  XML_SetCharacterDataHandler(parser.get(), [](void* ud, const XML_Char* s, int len) {
    static_cast<Rewriter*>(ud)->text(std::string_view(s, static_cast<std::size_t>(len)));
  });
  // Whatever the input, no text is fetched from elsewhere.
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  constexpr std::size_t chunk = 1 << 20;
  std::size_t pos = 0;
  do {
    std::size_t n = std::min(chunk, xml.size() - pos);
    bool last = pos + n == xml.size();
    if (XML_Parse(parser.get(), xml.data() + pos, static_cast<int>(n), last) == XML_STATUS_ERROR) {
      throw SyntaxError(std::string(name) + ": " + XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
                        std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                        std::to_string(XML_GetCurrentColumnNumber(parser.get())));
    }
    pos += n;
  } while (pos < xml.size());
  out.xml += '\n';
  // The window keeps the text and the objects to build its dialogs and pages
  // from, for as long as it runs.
  out.xml.shrink_to_fit();
  out.objects.shrink_to_fit();
  return out;
}

HandlerRoute routeHandler(std::string_view handler) {
  if (handler.find('/') == std::string_view::npos) return {HandlerRoute::Kind::View, {}, std::string(handler)};
  auto parts = markweft::split(handler, "/");
  if (parts.size() >= 3 && parts[0] == "printers")
    return {HandlerRoute::Kind::Printer, std::string(parts[1]), std::string(parts[2])};
  return {};
}

std::string missingHandlerMessage(std::string_view handler, std::string_view signal) {
  return "No method " + std::string(handler) + " found for signal " + std::string(signal);
}

}  // namespace vellumix
