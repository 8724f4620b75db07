// The USFM writer.  The walk in usx2usfm keeps one invariant: the tail of the
// element held in `lastel` has not been written yet; it goes out at the next
// start or end event (trimmed before paragraph-level markers), and the caller
// gets that element back at the end.  The tree is only read: a figure's `file`
// is written as `src` from a copy of its attributes.
#include "markweft/usfmgenerate.h"

#include <array>
#include <charconv>
#include <ostream>

#include "markweft/errors.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

// Writes an element tree as marked-up text by walking it depth first and turning each start and
// end event into markers, text and attribute lists. Writer holds the state of one call: the
// pending element, the version, the current reference and the open note's category. Its output
// goes through one Emitter, which joins line ends and escapes text, while markers and attribute
// lists reach it already finished. The version decides the layout: nested styles get "+" from 3.0,
// and from 3.2 most attribute lists move from the closing marker to the opening one.
Logger& logger() { return getLogger("markweft.usfmgenerate"); }

// White space as USFM counts it: tab, line feed, carriage return and blank.
constexpr std::string_view kWS = " \t\n\r";
// Compared byte by byte, so loops that match it must skip its whole length, not one char.
constexpr std::string_view kNbsp = "\u00A0";

bool isWS(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool hasNonWS(const std::optional<std::string>& s) { return s && s->find_first_not_of(kWS) != std::string::npos; }

// An absent attribute and one without a value look the same here. The view points into the
// element, so it must not outlive a change to its attributes.
std::string_view attr(const ParentElement& e, std::string_view name) {
  auto it = e.attrib.find(name);
  return it == e.attrib.end() || !it->second ? std::string_view() : std::string_view(*it->second);
}

// Every run of white space that holds a line feed becomes one line feed.
std::string collapseLineEnds(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (!isWS(s[i])) {
      out += s[i++];
      continue;
    }
    // Looks at the whole run before writing any of it: "a \n b" gives "a\nb", while "a  b" keeps
    // both blanks because its run holds no line feed.
    std::size_t j = i;
    bool lf = false;
    while (j < s.size() && isWS(s[j])) lf |= s[j++] == '\n';
    if (lf)
      out += '\n';
    else
      out.append(s.substr(i, j - i));
    i = j;
  }
  return out;
}

enum class Specials { Text, Attribute };

// Step 1 (backslashes) and step 2 (no-break spaces) of escaping.
std::string escapeSpecials(std::string_view s, Specials which, bool notilde) {
  std::string out;
  out.reserve(s.size() + 8);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A slash counts only as the first of a pair, since "//" is the optional break marker; a
    // single slash stays as it is.
    bool special = c == '\\' || c == '|' ||
                   (which == Specials::Text ? c == '~' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')
                                            : c == '"');
    if (special) {
      out += '\\';
      out += c;
      // Takes the second slash along, so the pair gets one backslash in front and is not examined
      // again: "//" becomes "\//".
      if (c == '/') out += s[++i];
    } else if (which == Specials::Text && !notilde && s.compare(i, kNbsp.size(), kNbsp) == 0) {
      // A literal "~" was escaped above, so a bare one in the output stands for a no-break space
      // alone.
      out += '~';
      i += kNbsp.size() - 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string nbspToTilde(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, kNbsp.size(), kNbsp) == 0) {
      out += '~';
      i += kNbsp.size() - 1;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<Regex> escapeSetRegex(std::string_view escapes) {
  // The set is pasted into the brackets unquoted, which is what lets ranges work. Without
  // characters there is no pattern at all, and applyEscapeSet then returns its input unchanged.
  if (escapes.empty()) return std::nullopt;
  std::string pattern = "[";
  pattern.append(escapes).append("]");
  return Regex(pattern);
}

// Has to run after the backslash step; the other way round, the backslash that begins each Unicode
// escape would itself be escaped.
std::string applyEscapeSet(std::string s, const std::optional<Regex>& escre) {
  if (!escre) return s;
  return escre->sub(s, [](const Match& m) { return usvout(m); });
}

const std::set<std::string_view>& paraKinds() {
  static const std::set<std::string_view> k{"chapter", "para", "row", "sidebar"};
  return k;
}
// Elements whose attributes follow the opening marker from version 3.2 on,
// through the general step (the others write their own).
const std::set<std::string_view>& frontAttribKinds() {
  // Notes and sidebars are left out because startElement writes their list itself, before the
  // caller or the line feed that follows it.
  static const std::set<std::string_view> k{"usx",  "book", "para",   "row",       "table",   "cell",
                                            "char", "link", "figure", "unmatched", "optbreak"};
  return k;
}
// Elements whose end writes the pending tail trimmed and a line feed.
const std::set<std::string_view>& lineEndKinds() {
  static const std::set<std::string_view> k{"para", "row", "sidebar", "book", "chapter"};
  return k;
}

const Version kV30{3, 0};
const Version kV31{3, 1};
const Version kV32{3, 2};

// A version text such as "3.1" (see parseVersion), with a warning for one
// that gives no version (once per text the writer decides on).
std::optional<Version> usableVersion(std::string_view text) {
  auto v = parseVersion(text);
  if (!v) MW_WARNING(logger(), "Unusable USFM version '" + std::string(text) + "'");
  return v;
}

// A chapter number as a whole number.  The reader accepts chapter numbers
// that only begin with digits ("1a"); their leading digits count, and a
// number without any gives 0.
int chapterNumber(std::string_view number) {
  // A missing number gives 0 without a warning; only text that yields no usable number is logged.
  if (number.empty()) return 0;
  // "12" is taken here, while "1a" ends up as 1 through its leading digits. The upper bound keeps
  // the cast to int in range.
  if (auto n = parseInt(number); n && *n >= 0 && *n <= 100000) return static_cast<int>(*n);
  if (auto n = leadingInt(lstrip(number, kWS)); n && *n <= 100000) return static_cast<int>(*n);
  MW_WARNING(logger(), "Chapter number '" + std::string(number) + "' is not a number");
  return 0;
}

// The attribute list writer behind append_attribs.
void writeAttribs(Emitter& emit, std::string_view marker, const Attributes& attrib,
                  const StringMap<std::string>* attribmap, const std::optional<std::pair<std::string, std::string>>& tag,
                  std::string_view escapes, bool init, const std::set<std::string, std::less<>>& excl) {
  // Views into `attrib`, which must stay unchanged until the list has been put together.
  std::vector<std::pair<std::string_view, std::string_view>> kept;
  if (tag) {
    // With `tag` the attribute is looked up directly, so neither the exclusions nor the rule for
    // internal names applies to it.
    auto it = attrib.find(tag->second);
    if (it == attrib.end() || !it->second) return;
    kept.emplace_back(tag->first, *it->second);
  } else {
    for (auto& [k, v] : attrib) {
      if (!v || (!k.empty() && k[0] == ' ') || excl.contains(k)) continue;
      kept.emplace_back(k, *v);
    }
  }
  // Leaves before the bar is added, so that no lone "|" is written.
  if (kept.empty()) return;
  std::string out = "|";
  std::string_view dflt;
  if (attribmap)
    if (auto it = attribmap->find(marker); it != attribmap->end()) dflt = it->second;
  // The short form needs a single attribute: if the map gives "lemma" for the marker,
  // lemma="grace" alone becomes |grace. With a second attribute each one is written with its name.
  if (kept.size() == 1 && !dflt.empty() && kept[0].first == dflt) {
    out += attribescaped(kept[0].second, escapes);
  } else {
    bool first = true;
    for (auto& [k, v] : kept) {
      if (!first) out += ' ';
      first = false;
      out.append(k).append("=\"").append(attribescaped(v, escapes)).append("\"");
    }
  }
  if (init) out += '|';
  // Sent without the text flag, because the values are escaped already and a second pass would
  // also escape the bars.
  emit(out);
}

// The key for looking up the default attribute. Elements without a style, such as a plain ref,
// fall back to their tag.
std::string_view markerOf(const ParentElement& el) {
  auto s = attr(el, "style");
  return s.empty() ? std::string_view(el.tag) : s;
}

// A figure's attributes as written: `file` becomes `src`, placed last.
Attributes figureAttribs(const ParentElement& el) {
  Attributes a = el.attrib;
  if (auto it = a.find("file"); it != a.end()) {
    // The value is copied before the erase destroys it. Any `src` already there is dropped too, so
    // `file` wins and the new key is added afresh instead of filling the old place.
    auto v = it->second;
    a.erase("file");
    a.erase("src");
    a["src"] = v;
  }
  return a;
}

// One call of usx2usfm.
class Writer {
 public:
  // The initialisers build on each other: `escapes_` reads `version_`, and `emit_` reads
  // `escapes_`. Members are initialised in the order they are declared, so the fields below must
  // keep that order.
  Writer(std::ostream& outf, const GrammarTables& grammar, ElementPtr lastel, Version version, std::string escapes,
         bool forcevid, RefPtr cref, std::optional<std::string> book, const UsfmWriteOptions& options)
      : grammar_(grammar),
        lastel_(std::move(lastel)),
        version_(std::move(version)),
        escapes_(version_ < kV32 ? std::string() : std::move(escapes)),
        forcevid_(forcevid),
        cref_(std::move(cref)),
        book_(std::move(book)),
        emit_(options.emitter ? options.emitter(outf, escapes_, options.notilde)
                              : std::make_unique<Emitter>(outf, escapes_, options.notilde)) {
    emit_->plusnested = version_ >= kV30;
  }

  std::pair<ElementPtr, RefPtr> run(const ElementPtr& root) {
    iterels(root, IterEvents::Both, [this](bool isStart, const ElementPtr& e) {
      if (isStart)
        start(*e);
      else
        end(e);
    });
    // The last event of the walk is the end of `root`, so `lastel_` is `root` here and its tail is
    // left to the caller.
    return {lastel_, cref_};
  }

 private:
  const GrammarTables& grammar_;
  // Null from an element's start until the next end event. The end of an element without children
  // therefore has nothing to write, and the end of a parent writes the tail of its last child.
  ElementPtr lastel_;
  Version version_;
  std::string escapes_;
  bool forcevid_;
  // Changed in place by chapterRef, so it must be this writer's own object. It is null when the
  // position is unknown, which makes the next paragraph with a `vid` write it below 3.2.
  RefPtr cref_;
  std::optional<std::string> book_;
  std::unique_ptr<Emitter> emit_;
  std::optional<std::string> innote_;  // the open note's category; none outside notes
  // Set by a book only: its code is written without a blank after it, so text that follows must
  // bring one.
  bool prespace_ = false;

  Emitter& emit() { return *emit_; }

  // The form placed right after an opening marker, closed by a second bar so that the text can
  // follow.
  void frontAttribs(const ParentElement& el, const Attributes& attrib) {
    writeAttribs(emit(), markerOf(el), attrib, grammar_.attribmap, std::nullopt, {}, true, excludes());
  }
  // The form without a closing bar, for places where a closing marker, "\*" or a line feed ends
  // the list. A given `excl` replaces the usual exclusions and does not add to them.
  void endAttribs(const ParentElement& el, const Attributes& attrib,
                  const std::set<std::string, std::less<>>& excl = excludes()) {
    writeAttribs(emit(), markerOf(el), attrib, grammar_.attribmap, std::nullopt, {}, false, excl);
  }

  // Trimming turns a tail of mere indentation into nothing, so layout white space between
  // paragraphs does not reach the output.
  void writePendingTail(bool trim) {
    if (!lastel_) return;
    if (lastel_->tail) emit()(trim ? rstrip(*lastel_->tail, kWS) : *lastel_->tail, true);
  }

  // The order is fixed: the previous tail, the marker, the attributes that belong to it, then the
  // element's own text.
  void start(const ParentElement& el) {
    std::string_view s = attr(el, "style");
    // A table carries no marker of its own, so it is named here apart from the styled paragraph
    // kinds.
    writePendingTail((paraKinds().contains(el.tag) && !s.empty()) || el.tag == "table");
    // Cleared once written; otherwise the end event of an element without children would write the
    // same tail again.
    lastel_ = nullptr;
    prespace_ = false;
    if (el.tag == "book") book_ = el.get("code");
    startElement(el, s);
    if (version_ >= kV32 && frontAttribKinds().contains(el.tag))
      frontAttribs(el, el.tag == "figure" ? figureAttribs(el) : el.attrib);
    // Text of white space alone is dropped, and other text loses its leading white space.
    if (hasNonWS(el.text)) {
      std::string t = lstrip(*el.text, kWS);
      if (prespace_) {
        emit()(" ");
        // Without children the end of the line comes next, so trailing white space is dropped as
        // well.
        if (!el.hasChildren()) t = rstrip(t, kWS);
      }
      emit()(t, true);
    }
  }

  void startElement(const ParentElement& el, std::string_view s) {
    const std::string& tag = el.tag;
    if (tag == "usx") {
      auto v = el.get("version");
      std::optional<Version> pv = v ? usableVersion(*v) : std::nullopt;
      // The element's own version replaces the one the call started with, for everything written
      // after it.
      version_ = pv ? *pv : kV31;
      emit().plusnested = version_ >= kV30;
    } else if (tag == "book") {
      emit().tag(el);
      emit()(el.get("code"));
      // With style "id", code "GEN" and text " Genesis", the marker and code give "\id GEN", and
      // the text step adds one blank and "Genesis".
      prespace_ = true;
    } else if (tag == "chapter") {
      proc_start_ms(el, "chapter", "c", emit(), "", escapes_, version_);
      chapterRef(el);
    } else if (tag == "verse") {
      proc_start_ms(el, "verse", "v", emit(), " ", escapes_, version_);
      verseRef(el);
    } else if (tag == "para" || tag == "row") {
      // Comes before the marker because a verse id stands on a line of its own ahead of the
      // paragraph.
      verseId(el);
      // When a paragraph-level element comes first inside and there is no text before it, a line
      // feed replaces the blank, so the inner marker starts its own line.
      bool opensBlock = isempty(el.text) && el.hasChildren() && paraKinds().contains(el[0]->tag);
      emit().tag(el, opensBlock ? "\n" : " ");
    } else if (tag == "char" || tag == "link" || tag == "cell") {
      emit().tag(el);
    } else if (tag == "note") {
      // No separator yet: from 3.2 the attribute list must touch the marker. Below 3.2, style "f",
      // caller "+" and category "x" give "\f + \cat x\cat*".
      emit().tag(el, "");
      if (version_ >= kV32) frontAttribs(el, el.attrib);
      emit()(" " + std::string(attr(el, "caller")) + " ");
      if (version_ < kV32) category(el);
      // Set before the children are visited, since end compares the category of each character
      // style with it. A marker unknown to the grammar gives "", and its character styles are then
      // closed as they are outside notes.
      innote_ = std::string(grammar_.category(s));
    } else if (tag == "sidebar") {
      emit().tag(el, "");
      if (version_ >= kV32) frontAttribs(el, el.attrib);
      emit()("\n");
      if (version_ < kV32) category(el);
      innote_.reset();
    } else if (tag == "unmatched") {
      emit().tag(el, "");
    } else if (tag == "figure") {
      emit().tag(el);
    } else if (tag == "optbreak") {
      emit()("//");
    } else if (tag == "ms") {
      milestone(el, s);
    } else if (tag == "ref") {
      // A generated reference writes its text without markers. The test in end must stay the same
      // as this one, or the markers would not pair up.
      if (lowerAscii(attr(el, "gen")) != "true") emit()("\\ref ");
    } else if (tag == "table") {
      // nothing: rows carry the markers
    } else if (tag == "periph") {
      std::string out = "\\periph";
      if (auto alt = attr(el, "alt"); !alt.empty()) out.append(" ").append(alt);
      emit()(out);
      // `alt` already stands after the marker, so it is the one name left out; names that
      // excludes() would drop are written here.
      static const std::set<std::string, std::less<>> onlyAlt{"alt"};
      endAttribs(el, el.attrib, onlyAlt);
      emit()("\n");
    } else {
      // Stops the walk at once; what went out before stays in the stream.
      throw ParseError(tag);
    }
  }

  // Called below 3.2 only. From 3.2 on the category is part of the attribute list, as excludes()
  // does not name it.
  void category(const ParentElement& el) {
    if (auto cat = el.get("category")) emit()("\\cat " + *cat + "\\cat*");
  }

  void milestone(const ParentElement& el, std::string_view s) {
    emit().tag(el, "");
    static const std::set<std::string, std::less<>> msExcl = [] {
      auto e = excludes();
      e.insert("x-bare");
      return e;
    }();
    endAttribs(el, el.attrib, msExcl);
    // A bare marker has `x-bare` and just one other attribute, and the grammar must not call it a
    // milestone. It is written without "\*", so a blank must part it from the text unless the tail
    // begins with a blank or a line feed: "\zx" before "and" gives "\zx and".
    bool bare = grammar_.category(s) != "milestone" && el.attrib.size() == 2 && attr(el, "x-bare") == "true";
    if (!bare)
      emit()("\\*");
    else if (!(el.tail && !el.tail->empty() && ((*el.tail)[0] == ' ' || (*el.tail)[0] == '\n')))
      emit()(" ");
  }

  void chapterRef(const ParentElement& el) {
    int c = chapterNumber(attr(el, "number"));
    if (cref_) {
      // Keeps the book the reference already has. Verse 0 stands for the place before the first
      // verse.
      cref_->chapter = c;
      cref_->verse = 0;
    } else {
      cref_ = std::make_shared<Ref>(RefFields{.book = book_, .chapter = c, .verse = 0});
    }
  }

  void verseRef(const ParentElement& el) {
    std::string number = el.get("number", "0");
    if (cref_) {
      // Builds text such as "GEN 3:16" and lets Ref parse it, so whatever the number holds besides
      // digits is left to that parser.
      std::string text = cref_->book.value_or("") + " " + std::to_string(cref_->chapter.value_or(0)) + ":" + number;
      try {
        cref_ = std::make_shared<Ref>(text);
      } catch (const Error& e) {
        MW_DEBUG(logger(), "Verse '" + number + "' gives no reference: " + e.what());
        // No position is better than a stale one: the next paragraph id is then written out
        // instead of being compared with an old verse.
        cref_ = nullptr;
      }
      return;
    }
    std::size_t used = 0;
    // With no reference to build on, "5b" gives verse 5 and subverse "b" in chapter 0. Chapter 0
    // has no successor in _isnextref.
    if (auto v = leadingInt(number, &used); v && *v <= 100000) {
      std::optional<std::string> sub;
      if (used < number.size()) sub = number.substr(used);
      cref_ = std::make_shared<Ref>(
          RefFields{.book = book_, .chapter = 0, .verse = static_cast<int>(*v), .subverse = sub});
    } else {
      cref_ = std::make_shared<Ref>();
    }
  }

  void verseId(const ParentElement& el) {
    auto vid = el.get("vid");
    if (!vid) return;
    ItemPtr ref;
    try {
      ref = Ref::make(*vid);
    } catch (const Error& e) {
      // (A reader keeps what it was given: the book is still written.)
      MW_WARNING(logger(), "Verse id '" + *vid + "' is no reference: " + e.what());
      if (version_ < kV32) emit()("\\vid|" + *vid + "\\*\n");
      cref_ = nullptr;
      return;
    }
    // The id is left out when the position already implies it. After verse 4 of a chapter, an id
    // for verse 4 or 5 writes nothing, while one for verse 7 is written.
    if (version_ < kV32 && (!cref_ || forcevid_ || !_isnextref(*cref_, *ref, &el)))
      emit()("\\vid|" + ref->str() + "\\*\n");
    // Moves on to the end of a range, so that the next paragraph is compared with its last verse.
    // This happens in each version, even where no id is written.
    cref_ = ref->last().clone();
  }

  // Whether a note's character style must be closed, because without its
  // closing marker the text would read back otherwise: its attributes
  // (written before the closing marker below 3.2), a tail (which would join
  // its text), or a sibling after it that is not a note character of its own
  // kind (which would open inside it).
  bool closesNoteChar(const ParentElement& el, std::string_view category) const {
    // The same filter as in writeAttribs. The two must agree, or a list could be left out together
    // with the closing marker.
    if (version_ < kV32)
      for (auto& [k, v] : el.attrib)
        if (v && !(k.empty() || k[0] == ' ') && !excludes().contains(k)) return true;
    if (el.tail && !el.tail->empty()) return true;
    auto next = el.getnext();
    // The last character style in a note needs no closing marker, because the note's own one ends
    // it.
    if (!next) return false;
    return !(next->tag == "char" && grammar_.category(attr(*next, "style")) == category);
  }

  // The pending element here is the last child, if there is one, so its tail goes out before this
  // element's closing marker.
  void end(const ElementPtr& ep) {
    const ParentElement& el = *ep;
    const std::string& tag = el.tag;
    std::string_view s = attr(el, "style");
    if (lineEndKinds().contains(tag)) {
      writePendingTail(true);
      emit()("\n");
    } else {
      writePendingTail(false);
    }
    if (tag == "note") {
      emit()("\\" + std::string(s) + "*");
      innote_.reset();
    } else if (tag == "char" || tag == "link" || tag == "figure") {
      const std::string_view cat = grammar_.category(s);
      // The categories are matched by name: inside a note of category "footnote", a style of
      // category "footnotechar" belongs to the note and may stay open.
      bool noteChar = innote_ && !innote_->empty() && cat == *innote_ + "char";
      if (!noteChar || closesNoteChar(el, cat)) {
        // From 3.2 on the list was written at the start, so it goes out once in either version.
        if (version_ < kV32) endAttribs(el, tag == "figure" ? figureAttribs(el) : el.attrib);
        // Takes the name from markerName, as the opening marker does, so a nested style closes
        // with the same "+".
        emit()("\\" + emit().markerName(el) + "*");
      }
    } else if (tag == "sidebar") {
      // The end marker is the style with an "e" added: "esb" closes as "\esbe".
      emit()("\n\\" + std::string(s) + "e\n");
    } else if (tag == "ref") {
      if (lowerAscii(attr(el, "gen")) != "true") {
        endAttribs(el, el.attrib);
        emit()("\\ref*");
      }
    } else if (tag == "book") {
      emit()("\n");
      // Written when the book element ends, which puts the version line right after the
      // identification line.
      if (version_ >= kV31) emit()("\\usfm " + versionText(version_) + "\n");
    }
    // Must come last: until here `lastel_` is the child whose tail was due, and from now on this
    // element's own tail is the pending one.
    lastel_ = ep;
  }
};

}  // namespace

// ---- Emitter ----

Emitter::Emitter(std::ostream& o, std::string esc, bool nt)
    : outf(o), escapes(std::move(esc)), notilde(nt), escre_(escapeSetRegex(escapes)) {}

void Emitter::operator()(std::optional<std::string_view> s, bool text) {
  if (!s) return;
  // Line ends are joined before escaping. A string without a line feed would come out unchanged,
  // so it skips that pass.
  std::string out = s->find('\n') == std::string_view::npos ? std::string(*s) : collapseLineEnds(*s);
  if (text) out = applyEscapeSet(escapeSpecials(out, Specials::Text, notilde), escre_);
  outf << out;
}

void Emitter::tag(const ParentElement& e, std::string_view sep) {
  if (attr(e, "style").empty()) return;
  std::string out = "\\";
  out.append(markerName(e)).append(spanSuffix(e)).append(sep);
  (*this)(out);
}

std::string Emitter::markerName(const ParentElement& e) const {
  std::string name(attr(e, "style"));
  // Only a direct parent with tag "char" counts; a character style inside a link gets no "+".
  if (plusnested && e.tag == "char")
    if (auto p = e.getparent(); p && p->tag == "char") name.insert(0, "+");
  return name;
}

std::string spanSuffix(const ParentElement& e) {
  auto cs = e.get("colspan");
  if (!cs) return {};
  // USX counts the columns a cell spans; the USFM marker names the last one
  // (a "tc2" spanning 2 columns is "\tc2-3").
  std::string_view style = attr(e, "style");
  // For a style made of digits alone, or an empty one, the search gives npos, and adding 1 wraps
  // it to 0, the start of the text.
  std::size_t d = style.find_last_not_of("0123456789") + 1;
  long long first = 0, count = 0;
  auto digits = style.substr(d);
  auto cnt = std::string_view(*cs);
  // The count must be a number to its last character, while the style needs only to end in digits.
  bool numbers = !digits.empty() && std::from_chars(digits.data(), digits.data() + digits.size(), first).ec == std::errc() &&
                 std::from_chars(cnt.data(), cnt.data() + cnt.size(), count).ptr == cnt.data() + cnt.size();
  // For "tc1" with `colspan` "3" this is 1 + 3 - 1 = 3, so the marker becomes "tc1-3".
  if (numbers && count >= 1 && first + count - 1 < 100000) return "-" + std::to_string(first + count - 1);
  return "-" + *cs;
}

// ---- tables ----

GrammarTables GrammarTables::defaults() {
  GrammarTables t;
  t.attribmap = &Grammar::default_attribmap();
  t.marker_categories = &Grammar::default_marker_categories();
  return t;
}

// Gives "" both without a table and for a marker it does not list. The view points into the
// borrowed table.
std::string_view GrammarTables::category(std::string_view marker) const {
  if (!marker_categories) return {};
  auto it = marker_categories->find(marker);
  return it == marker_categories->end() ? std::string_view() : std::string_view(it->second);
}

const std::set<std::string, std::less<>>& excludes() {
  // The writer puts several of these elsewhere, such as the style as the marker and the number
  // after it, so a list would repeat them.
  static const std::set<std::string, std::less<>> e{"style", "status", "title", "caller", "number", "code", "version"};
  return e;
}

// ---- escaping ----

std::string escaped(std::string_view s, std::string_view escapes, const Regex* reg, bool notilde) {
  std::string out;
  if (reg) {
    // A caller's pattern replaces the backslash step only.
    out = reg->sub(s, [](const Match& m) {
      std::string r = "\\";
      r += m.group();
      return r;
    });
    // A custom pattern bypasses escapeSpecials, so the no-break spaces need this pass of their
    // own.
    if (!notilde) out = nbspToTilde(out);
  } else {
    out = escapeSpecials(s, Specials::Text, notilde);
  }
  // Compiles the set on each call, whereas an Emitter compiles it once and keeps it.
  return applyEscapeSet(std::move(out), escapeSetRegex(escapes));
}

std::string attribescaped(std::string_view s, std::string_view escapes) {
  return applyEscapeSet(escapeSpecials(s, Specials::Attribute, true), escapeSetRegex(escapes));
}

std::string usvout(const Match& m) {
  std::string g = m.group();
  std::size_t i = 0;
  // Only the first code point of the match is written, which suits the one-character classes built
  // by escapeSetRegex.
  char32_t cp = g.empty() ? 0 : nextCodePoint(g, i);
  std::array<char, 16> buf{};
  auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), static_cast<unsigned long>(cp), 16);
  std::string hex(buf.data(), p);
  for (auto& c : hex) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  std::size_t width = cp > 0xFFFF ? 8 : 4;
  return (cp > 0xFFFF ? "\\U" : "\\u") + std::string(width > hex.size() ? width - hex.size() : 0, '0') + hex;
}

// ---- pieces ----

void append_attribs(const ParentElement& el, Emitter& emit, const StringMap<std::string>* attribmap,
                    const std::optional<std::pair<std::string, std::string>>& tag, bool /*nows*/,
                    std::string_view escapes, bool init, const std::set<std::string, std::less<>>* excl) {
  writeAttribs(emit, markerOf(el), el.attrib, attribmap, tag, escapes, init, excl ? *excl : excludes());
}

void proc_start_ms(const ParentElement& el, std::string_view /*tag*/, std::string_view pref, Emitter& emit,
                   std::string_view ws, std::string_view escapes, const Version& version) {
  auto style = attr(el, "style");
  if (style.empty()) return;
  std::string number(attr(el, "number"));
  std::string p(pref);
  // Verse 3 with alternate number 4 and published number "3a" gives "\v 3 \va 4\va* \vp 3a\vp* ".
  // A published chapter number ends with a line feed instead of a closing marker.
  if (version < kV32) {
    std::string out = "\\" + std::string(style) + " " + number;
    if (auto alt = el.get("altnumber")) out += " \\" + p + "a " + *alt + "\\" + p + "a*";
    if (auto pub = el.get("pubnumber")) {
      out += " \\" + p + "p " + escaped(*pub, escapes);
      out += pref == "c" ? std::string("\n") : "\\" + p + "p*";
    }
    out += ws;
    emit(out);
  } else {
    emit("\\" + std::string(style));
    // The list stands between marker and number. Without a map, each attribute is written with its
    // name.
    writeAttribs(emit, style, el.attrib, nullptr, std::nullopt, {}, true, excludes());
    emit(" " + number + std::string(ws));
  }
}

void iterels(const ElementPtr& el, IterEvents events,
             const std::function<void(bool isStart, const ElementPtr& e)>& fn) {
  const bool start = events != IterEvents::End, end = events != IterEvents::Start;
  struct Frame {
    ElementPtr e;
    std::vector<ElementPtr> kids;  // taken on entry, so edits do not disturb the walk
    std::size_t next = 0;
  };
  // An explicit stack in place of recursion, so a deep tree does not use up the call stack.
  std::vector<Frame> stack;
  auto enter = [&](const ElementPtr& e) {
    // Runs before the children are copied, so children that a start callback adds or removes are
    // taken into account.
    if (start) fn(true, e);
    stack.push_back(Frame{e, e->children(), 0});
  };
  enter(el);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.kids.size()) {
      // Copied out first: enter pushes onto `stack`, which may move the frames and leave `f`
      // dangling.
      ElementPtr k = f.kids[f.next++];
      enter(k);
      continue;
    }
    // The element is moved out before its frame is destroyed, which keeps it alive for the end
    // callback.
    ElementPtr e = std::move(f.e);
    stack.pop_back();
    if (end) fn(false, e);
  }
}

bool _isnextref(const Ref& cref, const RefItem& ref, const ParentElement* /*e*/) {
  const Ref& r = ref.first();
  // Within a chapter, 3:4 is followed by 3:4 or 3:5 but not by 3:6. A reference without a verse
  // never matches.
  if (cref.chapter == r.chapter)
    return r.verse && cref.verse && (*r.verse == *cref.verse || *r.verse == *cref.verse + 1);
  if (!cref.chapter || *cref.chapter == 0) return false;
  // The length of the chapter is not checked, so 4:1 counts as next after any verse of chapter 3.
  return r.chapter && *r.chapter == *cref.chapter + 1 && r.verse == 1;
}

std::string get(const ParentElement& el, std::string_view k) { return std::string(attr(el, k)); }

std::pair<ElementPtr, RefPtr> usx2usfm(std::ostream& outf, const ElementPtr& root, const GrammarTables& grammar,
                                       ElementPtr lastel, std::optional<Version> version, std::string escapes,
                                       bool forcevid, const RefPtr& cref, std::optional<std::string> book,
                                       const UsfmWriteOptions& options) {
  if (!version) {
    // (A `usx` root decides again when the walk enters it, and warns then.)
    if (auto v = root->get("version")) version = root->tag == "usx" ? parseVersion(*v) : usableVersion(*v);
    // Higher than each threshold the writer tests, so the newest layout applies.
    if (!version) version = Version{100};
  }
  // The reference is cloned because a chapter changes it in place, and the caller's object must
  // stay as it was.
  Writer w(outf, grammar, std::move(lastel), std::move(*version), std::move(escapes), forcevid,
           cref ? cref->clone() : nullptr, std::move(book), options);
  return w.run(root);
}

}  // namespace markweft
