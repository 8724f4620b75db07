// Chunk kinds, chunks and the collector that cuts one column into chunks.
#include "vellumix/textprep/usfmerge.h"

#include <cctype>
#include <sstream>

#include "markweft/logging.h"
#include "markweft/reference.h"
#include "markweft/usfmgenerate.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/stylesheet.h"

namespace vellumix {

using markweft::ElementPtr;
using markweft::ParentElement;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.usfmerge"); }

// One row per chunk kind. Several kinds can share a class: VERSE and PARVERSE both have "VERSE",
// so Chunk::ident gives equal results for them at the same chapter and verse.
struct KindInfo {
  std::string_view name;
  std::string_view cls;
  // Goes into Chunk::position between the verse and the sync address, so it ranks chunks that
  // share a verse.
  int order;
  std::string_view description;
};

// Indexed by the kind's number.
constexpr std::array<KindInfo, chunkTypeCount> kinds = {{
    {"DEFSCORE", "", 9, ""},
    {"CHAPTER", "CHAPTER", 0, "A normal chapter number"},
    {"HEADING", "HEADING", 7, "A heading (e.g. s1)"},
    {"HEADER", "HEADER", 0, "Book info markers (e.g. h, toc1)"},
    {"TITLE", "TITLE", 0, "A title (e.g. mt1)"},
    {"INTRO", "INTRO", 9, "An introduction paragraph (e.g. ip)"},
    {"BODY", "BODY", 7, "A generic paragraph (normally turned into something else)"},
    {"ID", "ID", 0, "(!)The \\id line"},
    {"TABLE", "TABLE", 9, "A table"},
    {"VERSE", "VERSE", 6, "A verse chunk, inside a paragraph"},
    {"PARVERSE", "VERSE", 5, "A verse chunk, first thing after starting a paragraph"},
    {"MIDVERSEPAR", "BODY", 7, "A paragraph which is mid-paragraph"},
    {"PREVERSEPAR", "BODY", 3, "A paragrpah where the next content is a verse number"},
    {"NOVERSEPAR", "BODY", 9,
     "A paragraph which is not in verse-text, e.g inside a side-bar, or book/chapter introduction"},
    {"NPARA", "BODY", 9, "(!)A block of nested paragraphs"},
    {"NB", "BODY", 9, "A nobreak mark - often protected against breaking"},
    {"NBCHAPTER", "CHAPTER", 0, "A chapter that is followed by an NB - not normally a good sync point"},
    {"CHAPTERPAR", "BODY", 4, "A PREVERSEPAR that is following a chapter - not normally a good sync point!"},
    {"CHAPTERHEAD", "CHAPTER", 1,
     "A Heading that is (was) following a chapter (and sometimes also the chapter number)"},
    {"CHAPTERDESC", "BODY", 9, ""},
    {"PREVERSEHEAD", "HEADING", 2, "A Heading that is just before PREVERSEPAR"},
    {"USERSYNC", "BODY", 7, "A preprocessing-inserted / manual sync point."},
    {"PARUSERSYNC", "BODY", 7, "A preprocessing-inserted / manual sync point, just after starting a paragraph."},
}};

// The enum value is the index, so a new kind needs its row at the same place in both lists. A
// number past the end throws std::out_of_range.
const KindInfo& info(ChunkType t) { return kinds.at(static_cast<std::size_t>(t)); }

// Weights per synchronisation table: chapter, normal, verse; -1 where the
// table does not name the kind.
struct SyncRow {
  ChunkType kind;
  int chapter, normal, verse;
};
// A kind without a row has no weight in any mode, and syncWeight answers nullopt as it does for
// -1. Zero is a weight, though in the Collector's scores both add nothing.
constexpr SyncRow syncRows[] = {
    {ChunkType::VERSE, 0, 0, 1},        {ChunkType::PREVERSEPAR, 0, 1, 1}, {ChunkType::PREVERSEHEAD, 0, 1, 1},
    {ChunkType::NOVERSEPAR, 0, 1, 0},   {ChunkType::MIDVERSEPAR, 0, 1, 0}, {ChunkType::HEADING, 0, 1, 1},
    {ChunkType::CHAPTER, 1, 1, 1},      {ChunkType::CHAPTERHEAD, 0, 1, 1}, {ChunkType::CHAPTERPAR, 0, 0, 0},
    {ChunkType::NBCHAPTER, 1, -1, 1},   {ChunkType::USERSYNC, 1, 1, 1},    {ChunkType::PARUSERSYNC, 1, 1, 1},
};

// Markers whose chunk kind is fixed.
std::optional<ChunkType> markerMode(std::string_view m) {
  // Built once, on the first call. The transparent comparison lets find take the string_view
  // without making a string.
  static const std::map<std::string, ChunkType, std::less<>> table = [] {
    std::map<std::string, ChunkType, std::less<>> t;
    for (const char* h : {"id", "ide", "h", "h1", "h2", "h3", "toc1", "toc2", "toc3", "toca1", "toca2", "toca3",
                          "zthumbtab", "rem", "sts", "usfm"})
      t.emplace(h, ChunkType::HEADER);
    t.emplace("v", ChunkType::VERSE);
    t.emplace("c", ChunkType::CHAPTER);
    t.emplace("d", ChunkType::CHAPTERDESC);
    t.emplace("cl", ChunkType::CHAPTERHEAD);
    t.emplace("nb", ChunkType::NB);
    return t;
  }();
  auto it = table.find(m);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Matches the stylesheet's value exactly, capitals included. Any other value gives nullopt, and
// modeOf then falls back on the kind of the last chunk made.
std::optional<ChunkType> textTypeMode(std::string_view tt) {
  if (tt == "ChapterNumber") return ChunkType::CHAPTER;
  if (tt == "Section") return ChunkType::HEADING;
  if (tt == "Title") return ChunkType::TITLE;
  if (tt == "Other") return ChunkType::INTRO;
  if (tt == "VerseText") return ChunkType::BODY;
  return std::nullopt;
}

// Paragraphs with these markers do not open a chunk in collect but join the current one. makeChunk
// gives one the kind NPARA when there is no current chunk yet.
bool isNestedPara(std::string_view m) {
  for (const char* n : {"io2", "io3", "io4", "toc2", "toc3", "ili2", "cp"})
    if (m == n) return true;
  return false;
}

// An element without a style reads as an empty marker, which matches no entry in the marker table.
std::string marker(const ParentElement& e) { return e.get("style", ""); }

bool isBlank(const std::optional<std::string>& s) {
  if (!s) return true;
  // The bytes are read as unsigned char because isspace is undefined for negative values, which
  // bytes above 127 can have as plain char.
  for (unsigned char c : *s)
    if (!std::isspace(c)) return false;
  return true;
}

// A chapter or verse number: digits and "-" only; "a-b" gives (a, b), "a"
// gives (a, a); anything unreadable gives (0, 0).
std::pair<int, int> numberRange(const std::string& raw) {
  // Letters fall away before the split: "12b" becomes "12" and gives (12, 12), and "3a-4b" gives
  // (3, 4).
  std::string s;
  for (char c : raw)
    if ((c >= '0' && c <= '9') || c == '-') s += c;
  auto toInt = [](std::string_view t) -> std::optional<int> {
    // Nine digits fit an int, while ten could overflow the sum below.
    if (t.empty() || t.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  auto dash = s.find('-');
  if (dash == std::string::npos) {
    auto v = toInt(s);
    return v ? std::pair{*v, *v} : std::pair{0, 0};
  }
  auto a = toInt(std::string_view(s).substr(0, dash));
  // Takes all that follows the first dash, so "3-" leaves an empty part and "1-2-3" leaves "2-3";
  // neither is a number, and the result is (0, 0).
  auto b = toInt(std::string_view(s).substr(dash + 1));
  if (!a || !b) return {0, 0};
  return {*a, *b};
}

// The verse of a sync address that ends in "v", digits and any non-digits.
std::optional<int> syncVerse(const std::string& addr) {
  // Scans backwards: first over trailing non-digits, then over the digits. For "1.v12a" it drops
  // "a", takes "12", finds "v" before it and returns 12; for "v3.4" the digits are "4" after a
  // dot, so there is no verse.
  std::size_t end = addr.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(addr[end - 1]))) --end;
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(addr[start - 1]))) --start;
  // The start == 0 test has to come before addr[start - 1] is read, and the limit of nine digits
  // keeps stoi from throwing.
  if (start == end || start == 0 || addr[start - 1] != 'v' || end - start > 9) return std::nullopt;
  return std::stoi(addr.substr(start, end - start));
}

}  // namespace

const std::array<std::pair<MergeF, std::string_view>, 6>& mergeFlagNames() {
  // Static, so that the returned reference stays valid after the call.
  static constexpr std::array<std::pair<MergeF, std::string_view>, 6> names = {{
      {MergeF::ChunkOnVerses, "ChunkOnVerses"},
      {MergeF::NoSplitNB, "NoSplitNB"},
      {MergeF::HeadWithText, "HeadWithText"},
      {MergeF::SwapChapterHead, "SwapChapterHead"},
      {MergeF::HeadWithChapter, "HeadWithChapter"},
      {MergeF::CLwithChapter, "CLwithChapter"},
  }};
  return names;
}

std::string_view chunkTypeName(ChunkType t) { return info(t).name; }
std::string_view chunkClass(ChunkType t) { return info(t).cls; }
int chunkOrder(ChunkType t) { return info(t).order; }
std::string_view chunkDescription(ChunkType t) { return info(t).description; }

// Needs the exact name as in the table; since the table's index is the enum value, the position
// found converts straight to the kind.
std::optional<ChunkType> chunkTypeOf(std::string_view name) {
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i].name == name) return static_cast<ChunkType>(i);
  return std::nullopt;
}

SyncMode syncModeOf(std::string_view name) {
  if (name == "chapter") return SyncMode::Chapter;
  if (name == "normal") return SyncMode::Normal;
  if (name == "verse") return SyncMode::Verse;
  if (name == "custom") return SyncMode::Custom;
  // The Collector's constructor calls this before it cuts anything, so a misspelt mode stops
  // construction instead of falling back to normal.
  throw UnknownNameError("Synchronise method '" + std::string(name) + "' not recognised.");
}

std::optional<int> syncWeight(SyncMode mode, ChunkType t) {
  // Custom mode has no table, so just the scores given by the caller count.
  if (mode == SyncMode::Custom) return std::nullopt;
  for (const auto& r : syncRows) {
    if (r.kind != t) continue;
    int w = mode == SyncMode::Chapter ? r.chapter : mode == SyncMode::Normal ? r.normal : r.verse;
    if (w < 0) return std::nullopt;
    return w;
  }
  return std::nullopt;
}

// ---- Chunk ----

Chunk::Chunk(std::vector<ElementPtr> els, ChunkType t, std::string bk, int c, int v, int count, std::string sp)
    : elements(std::move(els)),
      type(t),
      otype(t),
      book(std::move(bk)),
      chapter(c),
      verse(v),
      end(v),
      pnum(count),
      syncp(std::move(sp)),
      verseText(t == ChunkType::MIDVERSEPAR || t == ChunkType::VERSE || t == ChunkType::PARVERSE) {}

// The first call fixes the start of the chunk, and later calls merely move its end. A paragraph
// chunk that meets verses 3, 4 and 5 while verses do not open chunks ends up with verse 3 and end
// 5.
void Chunk::label(int c, int v, int e, int count, const std::string& sp) {
  if (labelled) {
    end = e;
    if (!sp.empty()) syncp = sp;
    return;
  }
  // Accepts "|p" followed by one to nine digits, few enough for stoi to stay within an int.
  const bool paraLabel = sp.size() > 2 && sp.size() < 12 && sp.compare(0, 2, "|p") == 0 &&
                         sp.find_first_not_of("0123456789", 2) == std::string::npos;
  if (paraLabel) {
    // An address of "|p3" gives a count of 2, turns the chunk into a MIDVERSEPAR and leaves "~" as
    // its sync address. The original kind remains in otype.
    count = std::stoi(sp.substr(2)) - 1;
    type = ChunkType::MIDVERSEPAR;
  }
  chapter = c;
  verse = v;
  end = e;
  pnum = count;
  syncp = paraLabel ? std::string(1, '~') : sp;
  labelled = true;
}

// Uses the current type and the first verse, so a label that changes the type also changes the
// rank.
Position Chunk::position() const {
  return {chapter, verse, chunkOrder(type), syncp, pnum, std::string(chunkTypeName(type))};
}

std::tuple<std::string, int, int> Chunk::ident() const {
  // A chunk emptied by folding has no identity left; labelText then gives "_0_0", against for
  // instance "VERSE_3_16" for a filled one.
  if (elements.empty()) return {"", 0, 0};
  return {std::string(chunkClass(type)), chapter, verse};
}

std::string Chunk::labelText() const {
  auto [cls, c, v] = ident();
  return cls + "_" + std::to_string(c) + "_" + std::to_string(v);
}

namespace {
// Follows the chain of folds to its end: if A went into B and B into C, anything folded into A
// later lands in C, where the elements now are.
Chunk& liveChunk(Chunk& c) {
  Chunk* p = &c;
  while (p->foldedInto) p = p->foldedInto;
  return *p;
}
}  // namespace

void Chunk::fold(Chunk& other) {
  Chunk& target = liveChunk(*this);
  // Happens when this chunk was itself folded into other. Going on would append a list to itself,
  // clear it, and make the chunk point to itself, so that liveChunk would loop for ever.
  if (&target == &other) return;
  target.elements.insert(target.elements.end(), other.elements.begin(), other.elements.end());
  other.elements.clear();
  other.deleteme = true;
  // A plain pointer without ownership: the target has to outlive any later fold that starts from
  // other.
  other.foldedInto = &target;
}

void Chunk::foldFront(Chunk& other) {
  Chunk& target = liveChunk(*this);
  if (&target == &other) return;
  // Puts the other chunk's elements before the target's and keeps their own order: [a, b] folded
  // in front of [c] gives [a, b, c].
  target.elements.insert(target.elements.begin(), other.elements.begin(), other.elements.end());
  other.elements.clear();
  other.deleteme = true;
  other.foldedInto = &target;
}

std::string Chunk::astext() const {
  std::ostringstream out;
  out << lead;
  ElementPtr lastel;
  markweft::RefFields f;
  f.book = book;
  f.chapter = chapter;
  f.verse = verse;
  // The running reference starts at the chunk's own place, since a chunk may begin in the middle
  // of a chapter. It moves on whenever usx2usfm returns a new one.
  markweft::RefPtr cref = std::make_shared<markweft::Ref>(f);
  const auto tables = markweft::GrammarTables::defaults();
  markweft::UsfmWriteOptions wopts;
  wopts.notilde = true;
  for (const auto& e : elements) {
    if (e->tag == "para") {
      // The text after the previous element belongs before the line break of the new paragraph, so
      // it has to go out first.
      if (lastel && lastel->tail) out << *lastel->tail;
      out << "\n\\" << marker(*e) << " " << e->text.value_or("");
      // The paragraph's children follow as elements of the chunk; its
      // tail was written with the element before.
      lastel = nullptr;
      continue;
    }
    // The previous element is handed over along with the current one; this loop itself writes a
    // tail just before a paragraph and after the last element.
    auto [el, ref] = markweft::usx2usfm(out, e, tables, lastel, markweft::Version{3, 1}, {}, false, cref,
                                        book.empty() ? std::nullopt : std::optional<std::string>(book), wopts);
    lastel = el;
    if (ref) cref = ref;
  }
  if (lastel && lastel->tail) out << *lastel->tail;
  out << "\n";
  return out.str();
}

// ---- Collector ----

Collector::Collector(const ElementPtr& root, CollectorOptions opts)
    : colkey(std::move(opts.colkey)),
      flags(opts.flags),
      primary_(opts.primary),
      fsecondary_(opts.fsecondary),
      stylesheet_(opts.stylesheet),
      protect_(std::move(opts.protect)) {
  // Checked before the dereferences below, which need a value to be present.
  if (!opts.scores) throw InvalidValueError("Scores can be integer or ChunkType:Score values, but must be supplied!");
  SyncMode mode = syncModeOf(opts.synchronise.value_or("normal"));
  ChunkScores given;
  // A single number is shorthand for a map that holds just DEFSCORE.
  if (const double* n = std::get_if<double>(&*opts.scores))
    given[ChunkType::DEFSCORE] = *n;
  else
    given = std::get<ChunkScores>(*opts.scores);
  const double dflt = given.count(ChunkType::DEFSCORE) ? given[ChunkType::DEFSCORE] : 0.0;
  for (int i = 0; i < chunkTypeCount; ++i) {
    auto k = static_cast<ChunkType>(i);
    double s = 0;
    if (k == ChunkType::NBCHAPTER) {
      // The protection for nb counts against NBCHAPTER: with a protection of 5 its score starts at
      // -5, and a given score of 20 makes it 15.
      if (auto it = protect_.find("nb"); it != protect_.end()) s = -it->second;
    }
    // A given score replaces the weighted default. With a default of 10 in normal mode, HEADING
    // gets 1 * 10 and VERSE gets 0 * 10; in verse mode VERSE gets 10.
    if (auto it = given.find(k); it != given.end())
      s += it->second;
    else if (auto w = syncWeight(mode, k))
      s += dflt * *w;
    scores[k] = s;
  }
  // The order matters: leading text is attached to the first chunk, and which one is first is
  // settled by reorder. Without a root just the scores are set up.
  if (root) {
    if (root->hasChildren()) collect(root);
    reorder();
    keepLeadingText(*root);
  }
}

// Text directly in the root, ahead of its first child, belongs to no element and would be lost. It
// is kept in the first chunk's lead, which astext writes before anything else. With no chunk to
// carry it, a warning is logged instead.
void Collector::keepLeadingText(const ParentElement& root) {
  if (isBlank(root.text)) return;
  if (acc.empty()) {
    MW_WARNING(logger(), "Column " + colkey + ": text without a marker left out: " + *root.text);
    return;
  }
  acc.front()->lead = markweft::rstrip(*root.text) + "\n";
}

// Splits the property at white space. A missing stylesheet, record or property gives an empty list
// alike.
std::vector<std::string> Collector::text_properties(const ParentElement& e) const {
  std::vector<std::string> out;
  if (!stylesheet_) return out;
  const StyRecord* rec = stylesheet_->find(marker(e));
  if (!rec) return out;
  const std::string* tp = rec->getptr("textproperties");
  if (!tp) return out;
  std::istringstream words(*tp);
  for (std::string w; words >> w;) out.push_back(w);
  return out;
}

std::string Collector::texttype(const ParentElement& e, const std::string& dflt) const {
  if (!stylesheet_) return dflt;
  const StyRecord* rec = stylesheet_->find(marker(e));
  if (!rec) return dflt;
  const std::string* tt = rec->getptr("texttype");
  return tt ? *tt : dflt;
}

// Returns the running number over all kinds, not the one for this kind. Both counters restart at
// each verse in collect.
int Collector::pnum(ChunkType kind) {
  ++counts_[kind];
  return ++countAll_;
}

// The marker's fixed kind comes first, then the stylesheet's text type. A marker known to neither
// takes the kind of the last chunk made.
ChunkType Collector::modeOf(const ParentElement& e) const {
  if (auto m = markerMode(marker(e))) return *m;
  if (auto t = textTypeMode(texttype(e))) return *t;
  return mode_;
}

namespace {
bool hasDiglotSync(const std::vector<std::string>& props) {
  for (const auto& p : props)
    if (p == "diglotsync") return true;
  return false;
}
}  // namespace

// Picks the kind by the first test that fits, so the order of the branches matters: a diglotsync
// property outranks a nested paragraph or a verse. The chunk starts without elements; collect adds
// the element afterwards.
ChunkPtr Collector::makeChunk(const ElementPtr& e) {
  const std::string m = marker(*e);
  const bool isPara = e->tag == "para";
  ChunkType kind;
  // The marker's meaning depends on its place: a title before any chapter, part of the chapter
  // opening right after a chapter chunk, and an ordinary heading elsewhere.
  if (m == "cl") {
    if (chapter_ == 0)
      kind = ChunkType::TITLE;
    else if (waschap_)
      kind = flags.has(MergeF::CLwithChapter) ? ChunkType::CHAPTER : ChunkType::CHAPTERHEAD;
    else
      kind = ChunkType::HEADING;
  } else if (e->tag == "book") {
    kind = ChunkType::ID;
    // Remembered for this chunk and those that follow, until another book element comes.
    book_ = e->get("code", "");
  } else if (m == "nb") {
    kind = ChunkType::NB;
  } else if (e->tag == "row") {
    kind = ChunkType::TABLE;
  } else if (hasDiglotSync(text_properties(*e))) {
    kind = waspar_ ? ChunkType::PARUSERSYNC : ChunkType::USERSYNC;
  } else if (isNestedPara(m)) {
    kind = ChunkType::NPARA;
  } else if (e->tag == "verse") {
    kind = waspar_ ? ChunkType::PARVERSE : ChunkType::VERSE;
  } else {
    kind = modeOf(*e);
    if (kind == ChunkType::HEADING && waschap_) kind = ChunkType::CHAPTERHEAD;
    // Refines a plain paragraph by what it starts with and by whether the chunk before it was
    // verse text. One whose first or second child is a verse becomes PREVERSEPAR, unless the first
    // child has several children and follows verse text. One that continues verse text becomes
    // MIDVERSEPAR, and if nothing fits it stays BODY.
    if (kind == ChunkType::BODY && isPara) {
      const bool prevVerse = currChunk_ && currChunk_->verseText;
      if (!e->hasChildren()) {
        if (!isBlank(e->text) && prevVerse) kind = ChunkType::MIDVERSEPAR;
      } else {
        const auto& first = e->child(0);
        if (first->size() > 1 && prevVerse)
          kind = ChunkType::MIDVERSEPAR;
        else if (first->tag == "verse" || (e->size() > 1 && e->child(1)->tag == "verse"))
          kind = ChunkType::PREVERSEPAR;
        else if ((first->text || first->tail) && prevVerse)
          kind = ChunkType::MIDVERSEPAR;
      }
    }
  }
  // Chapter openings have paragraph number 0 and do not advance the counters, so the next chunk's
  // number is unaffected.
  const int count = (kind == ChunkType::CHAPTER || kind == ChunkType::CHAPTERHEAD) ? 0 : pnum(kind);
  auto chunk = std::make_shared<Chunk>(std::vector<ElementPtr>{}, kind, book_, chapter_, verse_, count);
  // These three describe the chunk just made and are read when the next one is classified, so they
  // may change only after the kind above is settled.
  waspar_ = isPara;
  waschap_ = kind == ChunkType::CHAPTER || kind == ChunkType::CHAPTERHEAD;
  mode_ = kind;
  acc.push_back(chunk);
  currChunk_ = chunk;
  return chunk;
}

void Collector::collect(const ElementPtr& root, int depth) {
  // The children are taken first: figures are removed on the way.
  const std::vector<ElementPtr> kids = root->children();
  for (const auto& e : kids) {
    const std::string m = marker(*e);
    // Figures stay when the two settings differ: in the primary column if fsecondary is off, in
    // the other column if it is on.
    if (e->tag == "figure" && primary_ == fsecondary_) {
      root->remove(*e);
      continue;
    }
    bool newchunk = false;
    bool verseLabel = false, syncLabel = false;
    if (e->tag == "para" || e->tag == "book") {
      ChunkType emode = modeOf(*e);
      // Headings, titles and header lines that follow one another share a chunk. A heading right
      // after a CHAPTERHEAD chunk also joins it, though its own mode is HEADING.
      const bool sameRun = (mode_ == ChunkType::HEADING || mode_ == ChunkType::CHAPTERHEAD ||
                            mode_ == ChunkType::TITLE || mode_ == ChunkType::HEADER) &&
                           (emode == mode_ || (emode == ChunkType::HEADING && mode_ == ChunkType::CHAPTERHEAD));
      newchunk = !isNestedPara(m) && !sameRun;
    }
    // Comes after the paragraph test so that a sync point cuts even inside a run of headings or at
    // a nested paragraph. The verse changes just when the address names one.
    if (hasDiglotSync(text_properties(*e))) {
      newchunk = true;
      syncLabel = true;
      syncp_ = e->get("syncaddr", "");
      if (auto v = syncVerse(syncp_)) verse_ = end_ = *v;
    }
    if (e->tag == "verse") {
      std::tie(verse_, end_) = numberRange(e->get("number", ""));
      // Numbering restarts here. When verses open chunks, the verse's chunk takes number 1 and is
      // then labelled 0, and a paragraph after it gets 2.
      counts_.clear();
      countAll_ = 0;
      if (flags.has(MergeF::ChunkOnVerses)) {
        newchunk = true;
        verseLabel = true;
      } else if (currChunk_) {
        // The verse stays in the current chunk, and its label records the first verse or extends
        // the end.
        currChunk_->label(chapter_, verse_, end_, 0, "");
      }
    }
    if (e->tag == "chapter") {
      // Reset so that chunks between the chapter and its first verse get verse 0. For a range of
      // chapters the first number counts.
      verse_ = 0;
      chapter_ = numberRange(e->get("number", "")).first;
      newchunk = true;
    }
    if (newchunk || !currChunk_) {
      // An element before any chunk starts one, so that nothing is lost.
      auto c = makeChunk(e);
      if (verseLabel) c->label(chapter_, verse_, end_, 0, "");
      if (syncLabel) c->label(chapter_, verse_, end_, 0, syncp_);
    }
    currChunk_->elements.push_back(e);
    // A paragraph's children are listed after it in the same flat sequence, or open chunks of
    // their own, which is why astext writes just the paragraph's marker and text. Elements other
    // than paragraphs are not entered, so they stay whole in one chunk.
    if (e->tag == "para") collect(e, depth + 1);
  }
}

}  // namespace vellumix
