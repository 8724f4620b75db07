// Internal to the USFM reader: the parser behind USFMParser, with its lexer,
// its stack of open nodes and its marker handlers.
//
// The parser keeps a stack of open nodes (the root first).  Every change to
// the stack goes through addNode, removeTag, removeType, removeParser or the
// end-of-text close in parse(), so the rule "an element is attached before its
// node is pushed" holds in one place: openNode.
//
// The elements and positions of the tree being built live in one arena, the
// nodes of a parse in another; each arena lives as long as anything made in it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/detail/usfmlexer.h"
#include "markweft/usfmparser.h"

namespace markweft::detail {

class Arena;
class Node;
using NodePtr = std::shared_ptr<Node>;

class ParserImpl {
 public:
  ParserImpl(std::string text, USFMParserOptions options);
  ~ParserImpl();
  ParserImpl(const ParserImpl&) = delete;
  ParserImpl& operator=(const ParserImpl&) = delete;

  // Parses the whole text and returns the root ("usx") element.
  ElementPtr parse();

  // Records a problem; in strict mode then throws ParseError with
  // "<ref>: <msg> at line <l+1>, char <c+1>".
  void error(const std::string& msg, const std::optional<Pos>& pos);
  // "<book> <chapter>:<verse>", each part empty while unknown.
  std::string cvref() const;

  // Pushes a node, first handing it the attributes of a waiting \vid.
  NodePtr addNode(const NodePtr& node);
  // ParseError when the node would be one open marker too many.
  void checkDepth();
  // Closes open nodes down to and including the one opened by `tag` (the
  // bare "\*": down to a milestone or a waiting \vid).  When there is none,
  // the stack is put back (the nodes have been closed all the same) and,
  // unless `absentok`, "Closing '<tag>' with no corresponding opening" is
  // recorded.  Returns the top of the stack.
  NodePtr removeTag(std::string_view tag, bool absentok = false);
  // Closes open nodes down to a level: the depth of the USX element `node`
  // (4 when empty).  Stops before an element shallower than the level or
  // whose tag is in `tags`, and after one whose style's category is in
  // `categories`.  Returns the top of the stack.
  NodePtr removeType(const std::vector<std::string>& categories, const std::vector<std::string>& tags,
                     std::string_view node = {});
  // Takes `n` off the stack wherever it is.
  void removeParser(const NodePtr& n);
  // The marker's category, "" when it has none.
  std::string _getcategory(std::string_view tag) const;

  // Called with the text of a \usfm line: sets the version from its leading
  // dotted number.
  void usfmVersion(std::string_view text);

  ElementFactory factory;
  // To share a grammar instead of copying it, assign ParserGrammar(ptr)
  // before parsing; the owner must not change that grammar while the parser
  // may read it.
  ParserGrammar grammar;
  Lexer lexer;
  bool strict;
  Version version;
  std::vector<NodePtr> stack;
  NodePtr parent;
  // The current book code ("id"), chapter ("c") and verse ("v"), for messages.
  std::map<std::string, std::string> numbers;
  std::vector<UsfmError> errors;
  // The `index` option, kept as given: the parser indexes nothing itself.
  bool doindexing;

  // ---- used by the nodes ----
  ElementPtr makeElement(const std::string& tag, Attributes attrib, const ElementPtr& parent, const Pos& pos);
  // A new position object of the tree being built.
  PosPtr makePos(long l, long c);
  PosPtr makePos(const Pos& p) { return makePos(p.l, p.c); }
  // A new node of type T (made with this parser and `args`).
  template <typename T, typename... Args>
  std::shared_ptr<T> makeNode(Args&&... args);
  NodePtr top() const { return stack.empty() ? nullptr : stack.back(); }
  void closeNode(const NodePtr& n);
  bool isExpanded() const { return lexer.expanded; }

 private:
  friend class Node;
  using Handler = NodePtr (ParserImpl::*)(const Tag&, std::string_view name);
  NodePtr dispatch(const Tag& t);
  NodePtr openNode(const NodePtr& node);
  // Makes the element `elTag` (attributes `attrib`, position `pos`) as a child
  // of what is open, attaches it, and pushes a node of type T made with
  // (`nodeTag`, the element, `extra`...).  Every handler opens elements so.
  template <typename T = Node, typename... Extra>
  NodePtr openElement(const std::string& nodeTag, const std::string& elTag, Attributes attrib, const Pos& pos,
                      Extra&&... extra);
  // The attributes a tagger read off the marker.
  static Attributes taggerAttribs(const Tag& t);
  static Attributes numbered(const std::string& style);
  // "style" set to `style`, then the attributes a tagger read off the marker.
  // `room`: the attributes to make room for besides the tagger's.
  static Attributes styledAttribs(const Tag& t, const std::string& style, std::size_t room = 1);
  // Opens the element `elTag` styled as the marker.
  NodePtr openStyled(const Tag& t, const std::string& elTag);
  // Opens a paragraph styled `style`, with the marker's attributes (and its
  // expansion in expanded mode).
  NodePtr openPara(const Tag& t, const std::string& style);
  void dropWaitingVid();
  NodePtr attribMarker(const Tag& t, const std::vector<std::string>& allowed);

  NodePtr h_para(const Tag& t, std::string_view name);
  NodePtr h_c(const Tag& t, std::string_view name);
  NodePtr h_v(const Tag& t, std::string_view name);
  NodePtr h_id(const Tag& t, std::string_view name);
  NodePtr h_attrib(const Tag& t, std::string_view name);
  NodePtr h_ca(const Tag& t, std::string_view name);
  NodePtr h_va(const Tag& t, std::string_view name);
  NodePtr h_cp(const Tag& t, std::string_view name);
  NodePtr h_vp(const Tag& t, std::string_view name);
  NodePtr h_vid(const Tag& t, std::string_view name);
  NodePtr h_periph(const Tag& t, std::string_view name);
  NodePtr h_esb(const Tag& t, std::string_view name);
  NodePtr h_esbe(const Tag& t, std::string_view name);
  NodePtr h_ref(const Tag& t, std::string_view name);
  NodePtr h_rem(const Tag& t, std::string_view name);
  NodePtr h_tr(const Tag& t, std::string_view name);
  NodePtr h_cell(const Tag& t, std::string_view name);
  NodePtr h_char(const Tag& t, std::string_view name);
  NodePtr h_introchar(const Tag& t, std::string_view name);
  NodePtr h_fig(const Tag& t, std::string_view name);
  NodePtr h_note(const Tag& t, std::string_view name);
  NodePtr h_notechar(const Tag& t, std::string_view name);
  NodePtr h_xt(const Tag& t, std::string_view name);
  NodePtr h_milestone(const Tag& t, std::string_view name);
  NodePtr h_standalone(const Tag& t, std::string_view name);
  NodePtr h_unknown(const Tag& t, std::string_view name);

  static const StringMap<Handler>& markerHandlers();
  static const StringMap<Handler>& categoryHandlers();
  // The handler of a marker looked up as `name`; `bare` for the bare "\*".
  Handler handlerFor(std::string_view name, bool bare) const;

  // Where the positions and plain elements of the tree being built live, and
  // where the nodes live; each is shared with the objects made in it.
  Arena* treeArena_ = nullptr;
  Arena* nodeArena_ = nullptr;
  // The block the next position goes into (never grown: full, a new one).
  std::shared_ptr<std::vector<Pos>> posBlock_;
  static constexpr std::size_t kPosBlock = 1024;
  // Open markers at most; one more is a ParseError.
  static constexpr std::size_t kMaxOpenMarkers = 1000;
  // True when `factory` makes plain ParentElements, so it can be bypassed.
  bool plainFactory_ = false;
  // Marker name (as cut by parsetag) to its handler, filled while parsing.
  StringMap<Handler> handlers_;
  // The entry of handlers_ found last (none when lastHandler_ is null).
  std::string_view lastName_;
  Handler lastHandler_ = nullptr;
};
}  // namespace markweft::detail
