// Internal to the USFM parser: the nodes of its stack of open nodes.
//
// Each node builds one element (attribute nodes build none) and knows how
// text, attributes and child elements that reach it are placed.  A node
// belongs to one parser and lives in that parser's node arena.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "markweft/detail/arena.h"
#include "markweft/detail/usfmparser_impl.h"

namespace markweft::detail {

enum class NodeKind { General, Id, Number, Note, Periph, Ms, Attrib, FwdAttrib };

class Node : public std::enable_shared_from_this<Node> {
 public:
  Node(ParserImpl& p, std::string t, ElementPtr el, bool para = false)
      : parser(p), tag(std::move(t)), element(std::move(el)), ispara(para) {}
  virtual ~Node() = default;
  virtual NodeKind kind() const { return NodeKind::General; }

  ParserImpl& parser;
  std::string tag;
  ElementPtr element;  // null for attribute nodes
  bool ispara = false;
  std::vector<NodePtr> attribnodes;

  virtual void appendText(std::string_view text, const Pos& pos);
  virtual void addAttribs(const Attributes& a);
  virtual void addAttribText(const std::string& v);
  void addOptBreak(const Pos& pos);
  // Adds an element made while this node is on top.
  virtual void addChild(const ElementPtr& e);
  virtual void close();
  void closeAttribNodes();

 protected:
  static std::string styleOf(const ParentElement& e) { return e.get("style", ""); }
  bool holdsText(const ParentElement& e) const;
  // Text placement of a general node.
  void placeText(std::string_view text, const Pos& pos);
};

// The book element of \id: the first three characters of its line are the
// book code, the rest of the line its text.
class IdNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Id; }
  void appendText(std::string_view text, const Pos& pos) override;

 private:
  bool done_ = false;
};

// \c and \v: the first word of their text is the number.
class NumberNode : public Node {
 public:
  NumberNode(ParserImpl& p, std::string t, ElementPtr el, bool para, std::string key)
      : Node(p, std::move(t), std::move(el), para), key_(std::move(key)) {}
  NodeKind kind() const override { return NodeKind::Number; }
  bool hasarg = false;

  void appendText(std::string_view text, const Pos& pos) override;
  void addChild(const ElementPtr& e) override;
  void close() override;

 private:
  // Closes the number and hands the text to what is open below it (a chapter
  // opens an implicit paragraph first).
  void passOn(std::string_view text, const Pos& pos);
  std::string key_;
  bool reported_ = false;
};

class NoteNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Note; }
  bool hascaller = false;
  void appendText(std::string_view text, const Pos& pos) override;
};

class PeriphNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Periph; }
  void appendText(std::string_view text, const Pos&) override;
};

// A milestone holds no text: text or anything else that arrives ends it.
class MsNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::Ms; }
  void appendText(std::string_view text, const Pos& pos) override;
  void addChild(const ElementPtr& e) override;
};

// \ca, \va, \cp, \vp, \cat, \usfm: its text sets an attribute of its owner.
class AttribNode : public Node {
 public:
  AttribNode(ParserImpl& p, std::string t, const NodePtr& owner, std::string attrib)
      : Node(p, std::move(t), nullptr), owner_(owner), attrib_(std::move(attrib)) {}
  NodeKind kind() const override { return NodeKind::Attrib; }
  NodePtr owner() const { return owner_.lock(); }
  const std::string& attrib() const { return attrib_; }

  void appendText(std::string_view text, const Pos&) override;
  void addAttribs(const Attributes& a) override;
  void addAttribText(const std::string&) override {}
  void addChild(const ElementPtr& e) override;

 private:
  std::weak_ptr<Node> owner_;
  std::string attrib_;
};

// \vid: gathers attributes for the next node opened.
class FwdAttribNode : public Node {
 public:
  using Node::Node;
  NodeKind kind() const override { return NodeKind::FwdAttrib; }
  Attributes attribs;
  void appendText(std::string_view text, const Pos& pos) override;
  void addAttribs(const Attributes& a) override;
  void addAttribText(const std::string& v) override;
  void addChild(const ElementPtr& e) override;

 private:
  NodePtr below() const;
};

inline bool isKind(const NodePtr& n, NodeKind k) { return n && n->kind() == k; }
inline bool isElem(const NodePtr& n, std::string_view tag) { return n && n->element && n->element->tag == tag; }

template <typename T, typename... Args>
std::shared_ptr<T> ParserImpl::makeNode(Args&&... args) {
  if (!nodeArena_) nodeArena_ = Arena::create(Arena::Reuse::Recycle);
  return std::allocate_shared<T>(ArenaAllocator<T>(nodeArena_), *this, std::forward<Args>(args)...);
}

}  // namespace markweft::detail
