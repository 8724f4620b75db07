/*
 * Holds one scripture document as an element tree with its grammar, and moves it between USX, USFM
 * and USJ. readFile settles the format and the grammar and then hands over to fromUsx, fromUsfm or
 * fromUsj; saveAs makes the same choice of format for output and passes a Sink to the matching
 * writer. The remaining methods mostly forward to free functions that work on the document's own
 * tree, with its grammar as default. What addorncv and addindexes find is kept on the document and
 * is not updated by later edits to the tree.
 */
#include "markweft/usxmodel.h"

#include <filesystem>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "markweft/datadir.h"
#include "markweft/errors.h"
#include "markweft/extension.h"
#include "markweft/usfmcleanup.h"
#include "markweft/usjproc.h"
#include "markweft/usxlinkage.h"
#include "markweft/ustring.h"
#include "markweft/validating/usfmgrammar.h"
#include "markweft/validating/usxparser.h"
#include "markweft/versification.h"

namespace markweft {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Removes one mark at the very start. It compares UTF-8 bytes, so it must run after the text has
// been decoded.
void dropBom(std::string& s) {
  if (s.starts_with(kBom)) s.erase(0, kBom.size());
}

// The name of a source that tells its format: a path, a stream's name, or a
// guessed text that names an existing file.
std::string formatName(const Source& src) {
  // Text given directly has no name, so its format must come from the caller's options.
  switch (src.kind()) {
    case Source::Kind::Path:
      return src.value();
    case Source::Kind::Stream:
      return src.streamName();
    case Source::Kind::Guess:
      return getSrcName(src);
    case Source::Kind::Text:
      break;
  }
  return {};
}

// The folder whose "markers.ext" extends the grammar of a book, or no value
// for text given directly.
std::optional<std::filesystem::path> bookFolder(const Source& src) {
  std::string name = formatName(src);
  // A path always yields a folder, even an empty one: "x.usfm" leads to "markers.ext" in the
  // current directory, "a/b/x.usfm" to "a/b/markers.ext". Unnamed streams and guesses that name no
  // file yield none.
  if (src.kind() == Source::Kind::Text || (src.kind() != Source::Kind::Path && name.empty())) return std::nullopt;
  return std::filesystem::path(name).parent_path();
}

}  // namespace

// Keys are lower case and include the dot, as formatOfName looks them up. Readers take any type
// that starts with "usfm"; the "3.0" in some values matters when saveAs picks a version for the
// schema-driven writer.
const OrderedMap<std::string, std::string>& _filetypes() {
  static const OrderedMap<std::string, std::string> types = [] {
    OrderedMap<std::string, std::string> t;
    t.set(".xml", "usx");
    t.set(".usx", "usx");
    t.set(".usfm", "usfm");
    t.set(".sfm", "usfm3.0");
    t.set(".json", "usj");
    t.set(".usj", "usj");
    t.set(".txt", "usfm3.0");
    return t;
  }();
  return types;
}

// "GEN.USFM" gives ".usfm" and so "usfm". A name without an extension gives an empty key, which is
// not in the table, and so no value.
std::optional<std::string> formatOfName(std::string_view name) {
  std::string ext = lowerAscii(std::filesystem::path(name).extension().string());
  return _filetypes().get(ext);
}

// ---- Sink ----

void Sink::write(std::string_view text) const {
  write([text](std::ostream& out) { out.write(text.data(), static_cast<std::streamsize>(text.size())); });
}

void Sink::write(const std::function<void(std::ostream&)>& fill) const {
  switch (kind_) {
    case Kind::None:
      // `fill` is not called at all here, so nothing it would do takes place.
      return;
    case Kind::Stream:
      fill(*stream_);
      // Flushed before the test, because a failed write may stay hidden in the buffer until then.
      stream_->flush();
      if (!*stream_) throw FileAccessError("cannot write to the output stream");
      return;
    case Kind::Path:
      writeFileStream(value_, fill);
      return;
  }
}

std::string ErrorEntry::str() const {
  if (!pos) return message;
  // Shown from 1, as editors count.
  return ref.value_or("") + " (" + std::to_string(pos->l + 1) + ":" + std::to_string(pos->c + 1) + "): " + message;
}

// ---- reading ----

USX::USX(ElementPtr x, std::shared_ptr<Grammar> g, std::optional<std::vector<ErrorEntry>> errs)
    : xml(std::move(x)), grammar(g ? std::move(g) : std::make_shared<Grammar>()), errors(std::move(errs)) {}

USX USX::fromUsx(const Source& src, const ReadOptions& opts) {
  // A guess that names no file is the XML itself, however short.
  bool literal = src.kind() == Source::Kind::Guess && getSrcName(src).empty();
  std::string bytes = literal ? src.value() : readsrcBytes(src);
  XmlParseOptions xo;
  xo.factory = opts.elfactory;
  xo.positions = true;
  xo.srcname = getSrcName(src);
  // If the options carry no grammar, the constructor makes a default one, so `grammar` is set on
  // the document in either case.
  return USX(parseXmlText(bytes, xo), opts.grammar);
}

namespace {

// The tree of a USFM text read by the schema-driven parser.
ElementPtr schemaParse(std::string text, const ReadOptions& opts) {
  // A schema compiled here has no extensions. readFile compiles one with them beforehand and
  // passes it in the options.
  auto schema = opts.schema ? opts.schema : schemaGrammar(opts.gramfile, {});
  validating::ParseLimits limits;
  limits.timeout = opts.timeout;
  validating::ParseValue v = validating::parseusfm(std::move(text), schema->root(), limits);
  if (!v.isElement()) throw NoParseError("The grammar gave no element for the text");
  return v.element()->asEt(nullptr, opts.elfactory);
}

}  // namespace

USX USX::fromUsfm(const Source& src, const ReadOptions& opts) {
  std::string text = readsrcBytes(src);
  std::optional<std::string> decodeMsg;
  if (!isValidUtf8(text)) {  // (valid text, the rule, is taken as it is: no copy)
    try {
      // Run for its exception alone, which says what is wrong with the bytes; the decoded result
      // is dropped. The text used is the one decoded below with replacement characters.
      decodeUtf8(text, DecodeErrorMode::Strict);
    } catch (const DecodeError& e) {
      decodeMsg = "In file " + getSrcName(src) + ": " + e.what();
    }
    text = decodeUtf8(text, DecodeErrorMode::Replace);
  }
  // Done before the text is moved into either parser, since `text` must not be used after that.
  dropBom(text);
  auto grammar = opts.grammar ? opts.grammar : std::make_shared<Grammar>();
  if (opts.altparser) {
    ElementPtr root = schemaParse(std::move(text), opts);
    cleanup(root);
    return USX(root, grammar);
  }
  // A parser that dies here reads the document's grammar without a copy of
  // its own; one that is kept gets a copy, so later changes to the
  // document's grammar do not reach it.
  USFMParserOptions po;
  po.factory = opts.elfactory;
  po.grammar = opts.keepparser ? grammar.get() : nullptr;
  po.strict = opts.strict;
  po.tagger = opts.tagger;
  auto parser = std::make_shared<USFMParser>(std::move(text), std::move(po));
  // Has to come before parse(), which reads the grammar set here.
  if (!opts.keepparser) parser->grammar() = ParserGrammar(std::shared_ptr<const Grammar>(grammar));
  ElementPtr root = parser->parse();
  std::vector<ErrorEntry> errs;
  // The decoding problem concerns the source as a whole, so it comes first and has neither
  // position nor reference.
  if (decodeMsg) errs.push_back({*decodeMsg, std::nullopt, std::nullopt});
  for (auto& e : parser->errors()) errs.push_back({e.message, e.pos, e.ref});
  cleanup(root);
  USX doc(root, grammar, std::move(errs));
  // Moved only after the errors have been copied out of the parser.
  if (opts.keepparser) doc.parser = std::move(parser);
  return doc;
}

// Two kinds of failure are kept apart: text that is not JSON gives InvalidValueError with the
// source name in front, while JSON whose values have the wrong shape for the conversion gives
// WrongTypeError.
USX USX::fromUsj(const Source& src, const ReadOptions& opts) {
  std::string text = readsrc(src, opts.errors);
  dropBom(text);
  nlohmann::ordered_json j;
  try {
    j = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    std::string name = getSrcName(src);
    throw InvalidValueError((name.empty() ? std::string() : name + ": ") + e.what());
  }
  try {
    return USX(usjtousx(j, opts.elfactory), opts.grammar);
  } catch (const nlohmann::json::exception& e) {
    throw WrongTypeError(e.what());
  }
}

std::shared_ptr<Grammar> usfmGrammar(const std::optional<std::string>& /*gsrc: schema road only*/,
                                     const std::vector<Source>& extensions, bool /*altparser*/) {
  // Starts from the default tables and reads the extensions in list order; the other two
  // parameters have no effect here.
  auto g = std::make_shared<Grammar>();
  for (auto& e : extensions) g->readmrkrs(e);
  return g;
}

std::string defaultGrammarFile() { return dataPath("markweft/usx.rng").string(); }

// The extensions change the document just read, one after another, so their order can matter.
ElementPtr _grammarDoc(const Source& gsrc, const std::vector<Source>& extensions, const ElementFactory& factory) {
  ElementPtr doc = validating::readGrammarDoc(gsrc);
  for (auto& x : extensions) Extensions(x).applyto(doc, factory);
  return doc;
}

std::shared_ptr<const validating::CompiledGrammar> _usfmGrammar(const ElementPtr& rdoc, const std::string& start) {
  return validating::compileGrammar(rdoc, start);
}

// Reads, extends and compiles the schema anew on each call. To read several books with one schema,
// compile it once and pass it in ReadOptions.
std::shared_ptr<const validating::CompiledGrammar> schemaGrammar(const std::optional<std::string>& gsrc,
                                                                 const std::vector<Source>& extensions) {
  return _usfmGrammar(_grammarDoc(Source::path(gsrc.value_or(defaultGrammarFile())), extensions));
}

std::optional<USX> readFile(const Source& infpath, const ReadOptions& opts) {
  // A format given by the caller wins over the name. An unknown format gives no value before
  // anything is read.
  std::optional<std::string> fmt = opts.informat;
  if (!fmt) fmt = formatOfName(formatName(infpath));
  if (!fmt) return std::nullopt;
  bool usfm = fmt->starts_with("usfm");
  if (!usfm && *fmt != "usx" && *fmt != "usj") return std::nullopt;

  ReadOptions o = opts;
  // A grammar supplied by the caller is taken as it is: neither `extfiles` nor the folder's
  // "markers.ext" is looked at then.
  if (!o.grammar) {
    std::vector<Source> exts = o.extfiles;
    // Put last, so the file beside the book is applied after the extensions the caller listed.
    if (auto folder = bookFolder(infpath)) exts.push_back(Source::path((*folder / "markers.ext").string()));
    std::vector<Source> kept;
    // Extensions that name a missing file are dropped without an error, which lets "markers.ext"
    // be optional. Streams and direct text have no file to test and are kept.
    for (auto& e : exts)
      if (e.kind() == Source::Kind::Stream || e.kind() == Source::Kind::Text || isFile(e.value())) kept.push_back(e);
    o.grammar = usfmGrammar(o.gramfile, kept, o.altparser);
    // Needed for USFM with the schema-driven parser alone, so the cost of compiling is not paid
    // for other input.
    if (o.altparser && !o.schema && usfm) o.schema = schemaGrammar(o.gramfile, kept);
  }
  if (*fmt == "usx") return USX::fromUsx(infpath, o);
  if (*fmt == "usj") return USX::fromUsj(infpath, o);
  return USX::fromUsfm(infpath, o);
}

// ---- writing ----

USX USX::copy(bool deep) const { return USX(xml ? xml->copy({.deep = deep}) : nullptr, grammar); }

std::optional<std::string> USX::outUsx() {
  if (!xml) return std::nullopt;
  // Works on the document's own tree and not on a copy, so the layout it applies remains after
  // writing.
  prettyxml(xml);
  return writexml(*xml);
}

bool USX::outUsx(const Sink& file) {
  // Without a tree the sink is not touched, so an existing file is not emptied.
  if (!xml) return false;
  prettyxml(xml);
  file.write([this](std::ostream& out) { writexml(out, *xml); });
  return true;
}

std::string USX::outUsfm(const UsfmOutOptions& opts) const {
  if (opts.altparser) {
    ElementPtr g = opts.schemaDoc ? opts.schemaDoc : _grammarDoc(Source::path(defaultGrammarFile()));
    validating::ConverterOptions co;
    co.outversion = opts.outversion;
    auto [failure, text] = validating::usxtousfm(xml, g, co);
    if (!failure) throw NoParseError("The book does not fit the grammar: " + failure.message());
    return text;
  }
  std::ostringstream out;
  const Grammar& g = opts.grammar ? *opts.grammar : *grammar;
  // The book code from the options wins over the one found in the tree.
  usx2usfm(out, xml, GrammarTables(g), nullptr, opts.version, opts.escapes, opts.forcevid, nullptr,
           opts.book ? opts.book : book(), opts.write);
  return out.str();
}

bool USX::outUsfm(const Sink& file, const UsfmOutOptions& opts) const {
  if (opts.altparser) {
    // The whole text is built before the sink is opened, so a book that does not fit the grammar
    // throws without leaving a partly written file. The default writer below writes straight into
    // the stream instead.
    file.write(outUsfm(opts));
    return true;
  }
  const Grammar& g = opts.grammar ? *opts.grammar : *grammar;
  file.write([&](std::ostream& out) {
    usx2usfm(out, xml, GrammarTables(g), nullptr, opts.version, opts.escapes, opts.forcevid, nullptr,
             opts.book ? opts.book : book(), opts.write);
  });
  return true;
}

// Needs a tree; unlike outUsx it does not test for one.
nlohmann::ordered_json USX::outUsj() const { return usxtousj(*xml); }

void USX::outUsj(const Sink& file, bool ensure_ascii) const {
  // Indents by two. Bytes that are not valid UTF-8 are written as replacement characters, where
  // the library's default handler would throw.
  file.write(outUsj().dump(2, ' ', ensure_ascii, nlohmann::ordered_json::error_handler_t::replace));
}

bool USX::saveAs(const Sink& outfpath, const SaveOptions& opts) {
  std::optional<std::string> type = opts.outformat;
  // A stream has no file name to go by, so without `outformat` the result is false and nothing is
  // written.
  if (!type && outfpath.kind() == Sink::Kind::Path) type = formatOfName(outfpath.value());
  if (!type) return false;
  if (*type == "usx") {
    // Adds the milestones to the document itself, so they are still there after saving. Other
    // formats ignore this option.
    if (opts.addesids) addesids();
    return outUsx(outfpath);
  }
  if (*type == "usj") {
    outUsj(outfpath, opts.ensure_ascii);
    return true;
  }
  if (type->starts_with("usfm")) {
    // The version matters to the schema-driven writer only; the default writer
    // takes the root's version.
    UsfmOutOptions uo = opts.usfm;
    if (uo.altparser) {
      if (!uo.schemaDoc) uo.schemaDoc = _grammarDoc(Source::path(opts.gramfile.value_or(defaultGrammarFile())));
      // The version is taken from the writer's own options first, then from the save options, and
      // last from the type: saving to "x.sfm" with neither set gives "3.0".
      if (!uo.outversion) uo.outversion = opts.version;
      if (!uo.outversion && *type == "usfm3.0") uo.outversion = "3.0";
    }
    return outUsfm(outfpath, uo);
  }
  return false;
}

// ---- tree operations ----

void USX::canonicalise(const std::optional<std::string>& v) {
  // The new version is stored after the tree has been processed, so the function still sees the
  // old one on the root.
  markweft::canonicalise(xml, false, nullptr, v);
  if (v) setVersion(*v);
}

void USX::regularise(bool lmox) {
  markweft::regularise(xml, lmox, *grammar);
  clear_empties(xml, lmox, *grammar);
}

// "3.0" becomes {3, 0}. No tree or no attribute gives no value, but a part that is not a number,
// as in "3.x", throws.
std::optional<Version> USX::version() const {
  auto v = xml ? xml->get("version") : std::nullopt;
  if (!v) return std::nullopt;
  Version out;
  for (auto& part : split(*v, ".")) {
    auto n = parseInt(part);
    if (!n) throw InvalidValueError("invalid version '" + *v + "'");
    out.push_back(static_cast<int>(*n));
  }
  return out;
}

void USX::setVersion(const Version& v) {
  std::vector<std::string> parts;
  for (int n : v) parts.push_back(std::to_string(n));
  setVersion(join(parts, "."));
}

void USX::setVersion(const std::string& v) { xml->set("version", v); }

std::optional<std::string> USX::book() const {
  if (!xml) return std::nullopt;
  auto b = xml->find(".//book");
  return b ? b->get("code") : std::nullopt;
}

// Changes the first "book" found at any depth. Without one nothing happens, and ids already made
// from the old code are not renewed.
void USX::setBook(const std::string& code) {
  if (!xml) return;
  if (auto b = xml->find(".//book")) b->set("code", code);
}

// ---- passages, walks, milestones, renumbering ----

USX USX::getrefs(const std::vector<ItemPtr>& refs, const GetRefsOptions& opts) const {
  return USX(markweft::getrefs(xml, *grammar, refs, opts), grammar);
}

std::string USX::gettext(const std::vector<ItemPtr>& refs, const ElementTest& skiptest) const {
  return markweft::gettext(xml, *grammar, refs, skiptest);
}

UsxWalker USX::iterusx(WalkOptions opts) const {
  // The options point into this document's grammar without owning it, so the document must stay
  // alive as long as the walker is in use. The same holds for iterusxref.
  if (!opts.grammar) opts.grammar = grammar.get();
  return markweft::iterusx(xml, std::move(opts));
}

UsxRefWalker USX::iterusxref(RefWalkOptions opts) const {
  if (!opts.grammar) opts.grammar = grammar.get();
  return markweft::iterusxref(xml, std::move(opts));
}

void USX::reversify(const VrsPtr& srcvrs, const VrsPtr& tgtvrs, const ReversifyOptions& opts) {
  if (srcvrs) {
    markweft::reversify(xml, *grammar, *srcvrs, tgtvrs, opts);
  } else if (tgtvrs) {
    // With a target alone, the target's table is used as the source and the direction is flipped,
    // so a caller's own `reverse` turns it back again.
    ReversifyOptions back = opts;
    back.reverse = !opts.reverse;
    markweft::reversify(xml, *grammar, *tgtvrs, nullptr, back);
  } else
    throw InvalidValueError("Renumbering needs a source or a target versification");
}

// Runs without `force`, so existing verse ends are kept. A tree without a "book" child is left
// unchanged, and the caller is not told.
void USX::addesids() { markweft::addesids(xml); }

void USX::addorncv() {
  // Runs once per document: after edits to the tree, a second call leaves references and bridges
  // as they were.
  if (addorned) return;
  if (auto b = markweft::addorncv(xml, grammar.get())) bridges = std::move(*b);
  // Set even if the root had no children and no bridges came back.
  addorned = true;
}

// Has no such guard, so calling it again after an edit replaces both tables with fresh ones.
void USX::addindexes() {
  auto ix = markweft::addindexes(xml);
  chapters = std::move(ix.chapters);
  ids = std::move(ix.ids);
}

}  // namespace markweft
