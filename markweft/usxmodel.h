// The front door of the library: one scripture book as a USX element tree.
//
// `readFile` reads a book given as USFM, USX or USJ (a path, an open stream
// or the text itself) into a `USX` document; the document writes itself back
// in any of the three forms, saves itself under a name whose extension picks
// the format and forwards the library's tree operations to its root.
//
// A document owns its tree; the grammar is shared with the documents made
// from it (`copy`).  A document is not synchronised: one thread at a time.
//
// The schema-driven road reads USFM with a parser compiled from an annotated
// RELAX NG grammar of USX (markweft/validating, the shipped grammar being
// data/markweft/usx.rng) and writes USFM by walking the tree against that
// grammar.  It is reached only when asked for (`altparser`).
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "markweft/grammar.h"
#include "markweft/orderedmap.h"
#include "markweft/reference.h"
#include "markweft/usfmgenerate.h"
#include "markweft/usfmparser.h"  // Tagger
#include "markweft/usxcursor.h"
#include "markweft/usxlinkage.h"  // ReversifyOptions
#include "markweft/usxmilestones.h"
#include "markweft/usxwalk.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"

namespace markweft {

namespace validating {
class CompiledGrammar;
}

// The library's own version text.
inline constexpr std::string_view packageVersion = "0.4.6";

// Lower-case file extension with its full stop to format name: "usx", "usj",
// "usfm" or "usfm3.0".  Any format beginning with "usfm" is read as USFM.
const OrderedMap<std::string, std::string>& _filetypes();
// The format of a file name by its extension (any case), or no value.
std::optional<std::string> formatOfName(std::string_view name);

// Where output goes: gathered as text (none), a file (created or truncated,
// written as UTF-8), or an open stream (left open).
class Sink {
 public:
  enum class Kind { None, Path, Stream };
  Sink() = default;
  static Sink path(std::string p) { return Sink(Kind::Path, std::move(p), nullptr); }
  // The stream must outlive the Sink.
  static Sink stream(std::ostream& s) { return Sink(Kind::Stream, {}, &s); }

  Kind kind() const { return kind_; }
  const std::string& value() const { return value_; }
  std::ostream* ostream() const { return stream_; }

  // Writes all of `text`: FileAccessError "Cannot write '<path>': <reason>" when
  // the file cannot be created or written, FileAccessError "cannot write to the
  // output stream" when a stream fails.  Nothing for Kind::None.
  void write(std::string_view text) const;
  // The same for what `fill` writes to the stream it is given (the file, or
  // the sink's stream), so that long output need not be held whole first.
  void write(const std::function<void(std::ostream&)>& fill) const;

 private:
  Sink(Kind k, std::string v, std::ostream* s) : kind_(k), value_(std::move(v)), stream_(s) {}
  Kind kind_ = Kind::None;
  std::string value_;
  std::ostream* stream_ = nullptr;
};

// One entry of a document's `errors`: a parse problem with its position
// (line and column from 0) and reference ("<book> <chapter>:<verse>"), or a
// message alone (a file that was not valid UTF-8 heads the list so).
struct ErrorEntry {
  std::string message;
  std::optional<Pos> pos;
  std::optional<std::string> ref;

  // "<ref> (<l>:<c>): <message>" with line and column from 1, as editors
  // show them, or the message alone.
  std::string str() const;
};

// How a book is read.  Everything has a working default.
struct ReadOptions {
  // "usfm", "usfm3.0", "usx" or "usj"; no value: by the name's extension.
  std::optional<std::string> informat;
  // A ready grammar; no value: a fresh one extended by `extfiles` and the
  // "markers.ext" beside the book.
  std::shared_ptr<Grammar> grammar;
  // Further marker files (paths, open streams or texts); paths that do not
  // exist are passed over.
  std::vector<Source> extfiles;
  // The RELAX NG grammar of the schema-driven road (a path); the shipped
  // "usx.rng" when none.
  std::optional<std::string> gramfile;
  // A ready parser of the schema-driven road; no value: compiled from
  // `gramfile` extended by the marker files (see schemaGrammar).
  std::shared_ptr<const validating::CompiledGrammar> schema;
  // The schema-driven road: NoParseError when the text does not fit the
  // grammar.  The document then has no `errors`; its `grammar` is the marker
  // grammar (with the marker files), for the operations that need one.
  bool altparser = false;
  // The USFM parser raises ParseError at its first problem.
  bool strict = false;
  // Keep the USFM parser in the document's `parser`.
  bool keepparser = false;
  // Makes every element; plain ParentElements when empty.
  ElementFactory elfactory;
  // Makes every marker token of the USFM lexer; plain Tags when empty.
  Tagger tagger;
  // Decode-error mode of USJ text.
  DecodeErrorMode errors = DecodeErrorMode::Replace;
  // Time limit in seconds of the schema-driven road (TimeLimitError); it
  // also stops after a number of steps that no well-formed book needs.
  double timeout = 60.0;
};

// How a document is written as USFM.
struct UsfmOutOptions {
  // The grammar to write with; the document's own when null.
  const Grammar* grammar = nullptr;
  // The book code; the document's own when none.
  std::optional<std::string> book;
  // The version to write; the root's "version" attribute when none.
  std::optional<Version> version;
  std::string escapes;
  bool forcevid = false;
  // The emitter class and the no-tilde flag.
  UsfmWriteOptions write;
  // The schema-driven road: the tree is walked against the grammar document
  // `schemaDoc` (the shipped "usx.rng" when null) and written as its
  // annotations say; nothing is written when the tree does not fit.
  bool altparser = false;
  ElementPtr schemaDoc;
  // The USFM version the schema-driven writer writes for (its annotations
  // may leave out what a version lacks); every form when none.
  std::optional<std::string> outversion;
};

// How a document is saved.
struct SaveOptions {
  // "usx", "usj", "usfm" or "usfm3.0"; no value: by the name's extension.
  std::optional<std::string> outformat;
  // Add verse and chapter milestone ids before writing USX.
  bool addesids = false;
  // USJ: escape every character outside ASCII.
  bool ensure_ascii = false;
  UsfmOutOptions usfm;
  std::optional<std::string> gramfile;
  std::optional<std::string> version;
};

// One book.  Copying the object shares the tree and the grammar; `copy`
// makes a new tree.
class USX {
 public:
  // Wraps an existing root; a fresh default grammar when none is given.
  explicit USX(ElementPtr xml, std::shared_ptr<Grammar> grammar = nullptr,
               std::optional<std::vector<ErrorEntry>> errors = std::nullopt);

  // ---- reading ----

  // USX XML.  A path or stream is read as UTF-8 (a byte-order mark is
  // allowed); a guessed source that names no file is the XML itself.
  // MissingFileError for a missing file, InvalidValueError "<name>: <XML
  // error>: line <l>, column <c>" (lines from 1) for text that is not
  // well-formed XML.  Elements carry their source positions.
  static USX fromUsx(const Source& src, const ReadOptions& opts = {});
  // USFM, parsed and cleaned up.  Text that is not valid UTF-8 is read with
  // the bad bytes replaced, and "In file <name>: <decoder message>" heads the
  // errors.  A byte-order mark at the start is no text and is dropped.
  static USX fromUsfm(const Source& src, const ReadOptions& opts = {});
  // USJ (JSON).  InvalidValueError "<name>: <JSON error>" for text that is not JSON;
  // MissingKeyError and WrongTypeError from the conversion.  `errors` has no value.
  static USX fromUsj(const Source& src, const ReadOptions& opts = {});

  // ---- fields ----

  // The root `usx` element.
  ElementPtr xml;
  std::shared_ptr<Grammar> grammar;
  // Parse problems in the order found; no value unless read from USFM.
  std::optional<std::vector<ErrorEntry>> errors;
  // The parser that read the book, when asked to keep it.
  std::shared_ptr<USFMParser> parser;

  // ---- operations ----

  const ElementPtr& getroot() const { return xml; }
  // A new document over a copy of the root (children copied when `deep`),
  // sharing the grammar; no errors, no parser.
  USX copy(bool deep = false) const;

  // Pretty-prints the tree in place and gives its XML text (no value when
  // there is no tree).
  std::optional<std::string> outUsx();
  // The same, written to `file`; false when there is no tree.
  bool outUsx(const Sink& file);
  // The USFM text.  On the schema-driven road a tree that does not fit the
  // grammar raises NoParseError "The book does not fit the grammar: <why>"
  // and nothing is written.
  std::string outUsfm(const UsfmOutOptions& opts = {}) const;
  bool outUsfm(const Sink& file, const UsfmOutOptions& opts = {}) const;
  // The USJ object, or its JSON text indented by 2 written to `file`.
  nlohmann::ordered_json outUsj() const;
  void outUsj(const Sink& file, bool ensure_ascii = false) const;

  // Writes the document in a format (see SaveOptions); false, writing
  // nothing, when the format is unknown.
  bool saveAs(const Sink& outfpath, const SaveOptions& opts = {});

  // Puts the tree into its white-space and note normal form, then, when a
  // version is given, stores it as the root's version.
  void canonicalise(const std::optional<std::string>& version = std::nullopt);
  // Lifts verses out of character styles and removes empty elements.
  void regularise(bool lmox = false);

  // The root's version ("3.1" is {3, 1}), or no value.
  std::optional<Version> version() const;
  void setVersion(const Version& v);
  void setVersion(const std::string& v);
  // The code of the first `book` element, or no value.
  std::optional<std::string> book() const;
  // Sets that code; nothing without a `book` element.
  void setBook(const std::string& code);

  // ---- passages, walks, milestones, renumbering ----

  // Set by addorncv: each verse inside a bridge to the bridge.
  Bridges bridges;
  bool addorned = false;
  // Set by addindexes.
  std::vector<ElementPtr> chapters;
  std::map<std::string, ElementPtr> ids;

  // A new document (same grammar) holding the passages of the references that
  // belong to this book, in order; `addintro` applies to the first reference
  // of the book, titles to the first reference only.
  USX getrefs(const std::vector<ItemPtr>& refs, const GetRefsOptions& opts = {}) const;
  USX getrefs(const RefList& refs, const GetRefsOptions& opts = {}) const { return getrefs(refs.items(), opts); }
  // The plain text of each reference of this book, one per line.
  std::string gettext(const std::vector<ItemPtr>& refs, const ElementTest& skiptest = nullptr) const;
  // The walks over the tree, with this document's grammar unless one is given.
  UsxWalker iterusx(WalkOptions opts = {}) const;
  UsxRefWalker iterusxref(RefWalkOptions opts = {}) const;
  // Renumbers the book from `srcvrs` to `tgtvrs` as `opts` says; without a
  // source, from the base scheme into `tgtvrs` read in reverse (`opts.reverse`
  // turned around).  InvalidValueError without either.
  void reversify(const VrsPtr& srcvrs, const VrsPtr& tgtvrs, const ReversifyOptions& opts = {});
  // Gives every chapter and verse a milestone id and adds the end milestones.
  void addesids();
  // Once per document: references on every element's position, and bridges.
  void addorncv();
  // Fills `chapters` and `ids`.
  void addindexes();
};

// The marker grammar: a fresh Grammar extended by each marker file in order.
// `gsrc` and `altparser` belong to the schema-driven road, whose parser is
// made by schemaGrammar; the marker grammar serves both roads.
std::shared_ptr<Grammar> usfmGrammar(const std::optional<std::string>& gsrc, const std::vector<Source>& extensions,
                                     bool altparser = false);

// The grammar file of the schema-driven road when none is named: "usx.rng"
// in the library's data folder.
std::string defaultGrammarFile();
// A RELAX NG grammar (path, stream or text) read into an element tree with
// namespaced names, each marker file applied to its style enumerations
// (Extensions::applyto).
ElementPtr _grammarDoc(const Source& gsrc, const std::vector<Source>& extensions = {},
                       const ElementFactory& factory = nullptr);
// The parser compiled from a grammar document for the start definition
// `start`.
std::shared_ptr<const validating::CompiledGrammar> _usfmGrammar(const ElementPtr& rdoc,
                                                                const std::string& start = "Scripture");
// Both steps: the grammar file (the shipped one when none) extended by the
// marker files, compiled for "Scripture".
std::shared_ptr<const validating::CompiledGrammar> schemaGrammar(const std::optional<std::string>& gsrc,
                                                                 const std::vector<Source>& extensions);

// Reads one book.  The format is `informat`, else the one of the source's
// name (the path, or the stream's name); no value for a format or extension
// that is not known.  Errors of reading propagate (see the USX readers).
std::optional<USX> readFile(const Source& infpath, const ReadOptions& opts = {});

}  // namespace markweft
