// The ".piclist" reader and writer, and merging lists (diglot columns and
// settings import).
#include <algorithm>
#include <map>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_books.h"
#include "vellumix/services/utils_files.h"

namespace fs = std::filesystem;

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.piclist"); }

// "GEN 1.3" gives "1.3"; an anchor without a blank has no place and gives an empty string.
std::string placeOf(std::string_view anchor) {
  auto sp = anchor.find(' ');
  return sp == std::string_view::npos ? std::string() : std::string(anchor.substr(sp + 1));
}

// The pieces of `s` between the characters at the given offsets.
std::vector<std::string> splitAt(std::string_view s, const std::vector<std::size_t>& at) {
  std::vector<std::string> res;
  std::size_t start = 0;
  // The offsets must rise. "a|b|c" with {1, 3} gives "a", "b" and "c"; with no offsets the whole
  // text comes back as one piece.
  for (std::size_t i : at) {
    res.emplace_back(s.substr(start, i - start));
    start = i + 1;
  }
  res.emplace_back(s.substr(start));
  return res;
}

}  // namespace

// ---- reading ----

void Piclist::read_piclist(const fs::path& fpath) {
  if (!markweft::isFile(fpath)) return;
  auto text = ownErrors([&] { return universalopen(fpath, false, encoding()); });
  if (!text) throw DecodeError("Cannot decode the picture list " + fpath.string());
  readText(*text, fpath.string());
  // Set after readText, which replaces file_ with a new ListFile that has no path; set earlier, it
  // would be lost.
  file_->path = fpath;
}

// No path is kept with these lines, so out() sorts and writes the whole list instead of keeping
// them.
void Piclist::read_piclist_text(std::string_view text) { readText(text, ""); }

namespace {

// A picture line's head: book code (with a column letter), place and
// caption.  Any run of blanks may stand between book code and place, as a
// person typing the line means; the caption is what follows the place and
// one blank.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct LineHead {
  std::string book, place, caption;
};

// "GEN  1.3 At dawn" gives "GEN", "1.3" and "At dawn". Without a book code or a place the result
// is nullopt, and the caller keeps the line as plain text.
std::optional<LineHead> lineHead(std::string_view head) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = 0;
  while (i < head.size() && !blank(head[i])) ++i;
  LineHead h{std::string(head.substr(0, i)), "", ""};
  while (i < head.size() && blank(head[i])) ++i;
  std::size_t start = i;
  while (i < head.size() && !blank(head[i])) ++i;
  h.place = std::string(head.substr(start, i - start));
  if (i < head.size()) h.caption = std::string(head.substr(i + 1));
  if (h.book.empty() || h.place.empty()) return std::nullopt;
  return h;
}

}  // namespace

// Adds a picture for each readable picture line, ties the lines to the pictures left once
// duplicates are gone, and last notes how outstr would write each of them now. keptLines compares
// with that note to tell which pictures were edited.
void Piclist::readText(std::string_view text, const std::string& srcname) {
  // A name holds no "=" or double quote, so a value that ends in "=" does
  // not make the next pair's name.
  static const markweft::Regex pairRe("([^\\s=\"]+)\\s*=\\s*\"([^\"]+)\"");
  ListFile file;
  std::vector<std::pair<std::string, std::string>> anchorSrc;  // of each line's picture
  std::size_t lineno = 0;
  for (std::string_view raw : markweft::textLines(stripBom(text))) {
    ++lineno;
    // The three vectors grow together before any line is skipped, so one index serves them all. A
    // key left empty marks a comment, a blank line or a line that could not be read.
    file.lines.emplace_back(raw);
    file.keys.emplace_back();
    anchorSrc.emplace_back();
    std::string line = markweft::strip(raw);
    // A byte-order mark that opens a line (of lists joined from files) is
    // no part of the book code: the file's own is stripped above.
    while (line.starts_with(kBom)) line = markweft::strip(std::string_view(line).substr(kBom.size()));
    if (line.empty() || line[0] == '%') continue;
    // The pairs follow the last bar; before it, bars inside the caption's
    // character markup part nothing.
    std::vector<std::size_t> bars;
    // In `GEN 1.1 The \w river|lemma="x"\w* at dawn|src="a.jpg"` the last bar stands before src,
    // and the one before lemma lies inside markup, so the line has two pieces.
    if (std::size_t last = line.rfind('|'); last != std::string::npos) {
      bars = topLevelBars(std::string_view(line).substr(0, last));
      bars.push_back(last);
    }
    std::vector<std::string> parts = splitAt(line, bars);
    auto head = lineHead(parts[0]);
    if (!head) {
      MW_WARNING(logger(), (srcname.empty() ? std::string("Picture list") : srcname) + " line " +
                               std::to_string(lineno) + ": no book code and place; the line is kept as written: " +
                               line);
      continue;
    }
    // Outside a diglot list the column letter is cut off: "GENL 1.3" is stored as "GEN 1.3".
    std::string bookpiece = isdiglot_ ? head->book : markweft::cpSlice(head->book, 0, 3);
    Picture pic;
    pic.set("anchor", bookpiece + " " + head->place);
    pic.set("caption", head->caption);
    // Six bars or more mean the positional form, where the index of a piece picks its name from
    // posparms. Piece 0 is the head, read above; pieces past index 9 are dropped.
    if (parts.size() > 6) {
      for (std::size_t i = 1; i < parts.size() && i < 10; ++i) pic.set(std::string(posparms[i]), parts[i]);
      pic._fixPicinfo();
    } else {
      // The anchor is the line's start; a pair of that name is no field.
      pairRe.finditer(parts.back(), [&](const markweft::Match& m) {
        // The pattern wants at least one character between the quotes, so a pair like alt="" sets
        // nothing.
        if (m.group(1) != "anchor") pic.set(m.group(1), m.group(2));
        return true;
      });
    }
    // Has to come before the next line, which moves pic away. The pair finds the surviving picture
    // if rmdups drops this one.
    anchorSrc.back() = {pic.get("anchor"), pic.get("src")};
    file.keys.back() = add_picture(std::move(pic)).key();
  }
  rmdups();
  // A line whose picture went as a duplicate belongs to the one kept.
  for (std::size_t i = 0; i < file.keys.size(); ++i) {
    if (file.keys[i].empty() || get(file.keys[i])) continue;
    auto same = find({{"anchor", anchorSrc[i].first}, {"src", anchorSrc[i].second}});
    // When no picture has that anchor and src, the empty key makes keptLines copy the line as
    // plain text.
    file.keys[i] = same.empty() ? std::string() : same.front()->key();
  }
  for (const auto& key : file.keys)
    if (const Picture* p = key.empty() ? nullptr : get(key))
      if (auto l = outstr(*p, {})) file.asRead[key] = *l;
  file_ = std::move(file);
}

// ---- writing ----

std::optional<std::string> Piclist::outstr(const Picture& pic, const PicOutOptions& opts) {
  std::string anchor = pic.get("anchor");
  // The first three characters decide, so "GEN" also lets "GENL 1.3" through. An empty book list
  // filters nothing.
  if (!opts.bks.empty() && std::find(opts.bks.begin(), opts.bks.end(), anchor.substr(0, 3)) == opts.bks.end())
    return std::nullopt;
  if (!opts.skipkey.empty() && pic.flag(opts.skipkey)) return std::nullopt;
  std::string media = pic.get("media");
  std::optional<PicMedia> series;
  if (model_) series = mediaOf(pic.get("src"));
  if (media.empty() && series) media = series->use;
  if (opts.media && media.find(*opts.media) == std::string::npos) return std::nullopt;
  std::vector<std::string> words = markweft::split(anchor, " ");
  words.erase(std::remove(words.begin(), words.end(), std::string()), words.end());
  // A third word would be read back as the start of the caption, so just book code and place are
  // written.
  if (words.size() > 2) words.resize(2);
  std::optional<PicCredit> credit;
  if (opts.checks) credit = opts.checks(newBase(pic.get("src")));

  std::string anchorText = markweft::join(words, " ");
  std::string head = anchorText + " " + pic.get("caption");
  std::string line = storableValue(anchorText, false) + " " + storableCaption(pic.get("caption"));
  bool changed = line != head;
  line += "|";
  bool first = true;
  for (std::string_view name : pos3parms) {
    std::string val;
    // With usedest the destination file is written under the name src; a picture that has none
    // gets no src at all.
    if (name == "src" && opts.usedest)
      val = pic.get("destfile");
    else if (name == "media")
      val = series && media == series->use ? std::string() : media;
    else if (name == "x-credit")
      val = credit ? credit->text : std::string();
    else if (name == "x-creditpos" || name == "x-creditrot" || name == "x-creditbox") {
      std::size_t part = name == "x-creditpos" ? 0 : name == "x-creditrot" ? 1 : 2;
      val = credit && credit->triple ? (*credit->triple)[part] : std::string();
    } else
      val = pic.get(name);
    if (val.empty()) continue;
    // A scale equal to one, such as "1" or "1.0", is left out. Text that does not parse as a
    // number is written as it is.
    if (name == "scale") {
      if (val == "1.000") continue;
      if (auto num = markweft::parseFloat(val); num && *num == 1.0) continue;
    }
    std::string stored = storableValue(val, true);
    changed = changed || stored != val;
    if (!first) line += ' ';
    first = false;
    line += std::string(name) + "=\"" + stored + "\"";
  }
  if (changed)
    MW_WARNING(logger(), "Picture " + pic.key() + " holds \"|\", a double quote or a line break, "
                         "which the picture list stores as \u00A6, \u201D or a blank: " + anchor);
  return line;
}

std::vector<std::string> Piclist::outLines(const PicOutOptions& opts) {
  rmdups();
  std::vector<const Picture*> pics = std::as_const(*this).get_pics();
  std::vector<std::pair<RefKey, const Picture*>> keyed;
  keyed.reserve(pics.size());
  // Sorted as the anchors are written, so a list read back keeps its order.
  for (const auto* p : pics) keyed.emplace_back(refSort(storableValue(p->get("anchor"), false)), p);
  // Stable, so pictures at the same reference keep the order they have in the list.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  for (const auto& [k, p] : keyed)
    if (auto line = outstr(*p, opts)) lines.push_back(std::move(*line));
  return lines;
}

// Needs file_ to be set, which out() checks first. Walks the file's lines in order: unedited
// pictures keep their line, edited ones are rewritten in place, removed ones drop out and new ones
// are slipped in. `changed` stays false when the result equals what was read.
std::vector<std::string> Piclist::keptLines(bool& changed) {
  rmdups();
  const ListFile& file = *file_;
  changed = false;
  // Pictures that no line holds, in reference order, go in before the first
  // picture line that sorts after them.
  std::set<std::string> inFile(file.keys.begin(), file.keys.end());
  std::vector<std::pair<RefKey, const Picture*>> fresh;
  for (const auto* p : std::as_const(*this).get_pics())
    if (!inFile.contains(p->key())) fresh.emplace_back(refSort(storableValue(p->get("anchor"), false)), p);
  std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  auto next = fresh.begin();
  std::vector<std::string> lines;
  // `next` only moves forward, so a new picture is written at most once. Between lines at GEN 1.1
  // and GEN 3.1 a new GEN 2.2 goes in the middle; at an equal reference it goes after the line. A
  // null `before` writes all that remain.
  auto addFresh = [&](const RefKey* before) {
    for (; next != fresh.end() && (!before || next->first < *before); ++next)
      if (auto l = outstr(*next->second, {})) {
        lines.push_back(std::move(*l));
        changed = true;
      }
  };
  // Two lines share a key when one was a duplicate. While the picture is unedited both stay; after
  // an edit the first takes the new text and the other goes.
  std::set<std::string> written;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const std::string& key = file.keys[i];
    const Picture* pic = key.empty() ? nullptr : get(key);
    if (key.empty()) {
      lines.push_back(file.lines[i]);
      continue;
    }
    if (!pic) {  // removed
      changed = true;
      continue;
    }
    // The present anchor decides which new pictures go ahead of this one, but the line keeps its
    // position in the file even if the anchor was edited.
    RefKey at = refSort(storableValue(pic->get("anchor"), false));
    addFresh(&at);
    std::optional<std::string> now = outstr(*pic, {});
    auto then = file.asRead.find(key);
    // Compared with what outstr gave on reading, not with the line itself, so hand-typed spacing
    // or field order does not count as an edit.
    if (now && then != file.asRead.end() && *now == then->second) {
      lines.push_back(file.lines[i]);
    } else {
      changed = true;
      if (now && written.insert(key).second) lines.push_back(std::move(*now));
    }
  }
  addFresh(nullptr);
  return lines;
}

namespace {

bool samePath(const fs::path& a, const fs::path& b) {
  // Settles equal paths without asking the disk, so it also works before the file exists.
  // equivalent() then catches links, and gives false on an error.
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

void Piclist::out(const fs::path& fpath, const PicOutOptions& opts) {
  // asRead was noted with default options, so a filter or a replaced value would make the
  // comparison in keptLines meaningless.
  bool plain = opts.bks.empty() && opts.skipkey.empty() && !opts.usedest && !opts.media && !opts.checks;
  // An empty list takes the other branch: keptLines would still return the comment lines, and the
  // file would not be removed below.
  bool ownFile = plain && file_ && !file_->path.empty() && samePath(file_->path, fpath) && !empty();
  std::vector<std::string> lines;
  if (ownFile) {
    bool changed = false;
    lines = keptLines(changed);
    // Not even its line ends are touched. A file deleted since it was read is written again.
    if (!changed && markweft::isFile(fpath)) return;  // the file stays as it is
  } else {
    lines = outLines(opts);
  }
  if (lines.empty()) {
    std::error_code ec;
    fs::remove(fpath, ec);
    return;
  }
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  ownErrors([&] { writeFileIfChanged(fpath, text); });
}

// ---- merging ----

void Piclist::merge(const PictureList& otherList, const std::string& suffix,
                    const std::function<bool(const std::string& bk)>& mergeCaptions, bool bkanchors) {
  const auto* other = dynamic_cast<const Piclist*>(&otherList);
  if (!other) throw WrongTypeError("Only a picture list can be merged into a picture list");
  // Letters after the book code are ignored, so "GENR 1.3" and "GEN 1.3" share the key "GEN 1.3".
  // With bkanchors the key is just "GEN" and the place does not matter.
  auto matchKey = [bkanchors](const Picture& p) {
    std::string anchor = p.get("anchor");
    std::string key = anchor.substr(0, 3);
    if (!bkanchors) key.append(" ").append(placeOf(anchor));
    return key;
  };
  std::map<std::string, std::vector<std::string>> index;
  // Built before the loop, so pictures added by this merge are not matched by later ones.
  for (const auto* p : get_pics()) index[matchKey(*p)].push_back(p->key());
  std::set<std::string> merged;
  for (const auto* v : other->get_pics()) {
    std::string vid = newBase(v->get("src"));
    std::string vsrcref = v->get("srcref");
    Picture* found = nullptr;
    if (auto it = index.find(matchKey(*v)); it != index.end())
      for (const auto& k : it->second) {
        Picture* c = get(k);
        if (!c || newBase(c->get("src")) != vid) continue;
        std::string csrcref = c->get("srcref");
        // An empty srcref on either side fits any other; two different ones do not fit. The first
        // fit wins.
        if (csrcref == vsrcref || csrcref.empty() || vsrcref.empty()) {
          found = c;
          break;
        }
      }
    // Unless mergeCaptions agrees, even a matched picture gets a separate copy in the suffix
    // column. When it agrees, suffix "R" puts the text in "captionR" beside the picture's own
    // caption.
    if (found && mergeCaptions && mergeCaptions(found->book())) {
      if (auto cap = v->getOpt("caption"); cap && !cap->empty()) found->set("caption" + suffix, *cap);
      if (auto ref = v->getOpt("ref"); ref && !ref->empty()) found->set("ref" + suffix, *ref);
      merged.insert(found->key());
    } else {
      Picture copy = v->copy();
      std::string anchor = copy.get("anchor");
      // With suffix "R", "GEN 1.3" becomes "GENR 1.3".
      if (anchor.size() >= 3) copy.set("anchor", anchor.substr(0, 3) + suffix + anchor.substr(3));
      merged.insert(set(std::move(copy)).key());
    }
  }
  // Pictures of the suffix column that this merge neither added nor matched, such as those of an
  // earlier merge, are dropped. Their keys are gathered first, so nothing is erased during the
  // walk.
  std::vector<std::string> gone;
  for (const auto* p : get_pics()) {
    std::string book = p->get("anchor");
    book = book.substr(0, book.find(' '));
    if (book.size() >= 3 && book.substr(3) == suffix && !merged.count(p->key())) gone.push_back(p->key());
  }
  for (const auto& k : gone) erase(k);
  rmdups();
}

void Piclist::unmerge(const std::string& suffix) {
  std::vector<std::string> gone;
  for (auto* p : get_pics()) {
    p->erase("caption" + suffix);
    p->erase("ref" + suffix);
    std::string anchor = p->get("anchor");
    // The suffix must fill the rest of the book code: for "R", "GENR 1.3" goes and "GENRX 1.3"
    // stays.
    if (!suffix.empty() && anchor.size() > 3 && anchor.compare(3, suffix.size(), suffix) == 0 &&
        (anchor.size() == 3 + suffix.size() || anchor[3 + suffix.size()] == ' '))
      gone.push_back(p->key());
  }
  for (const auto& k : gone) erase(k);
}

void Piclist::merge_fields(const PictureList& otherList, const std::vector<std::string>& fields, bool extend,
                           bool removeOld) {
  const auto* other = dynamic_cast<const Piclist*>(&otherList);
  if (!other) throw WrongTypeError("Only a picture list can be merged into a picture list");
  // *other is a Piclist, so this picks the overload below and does not call itself.
  merge_fields(*other, fields, extend, removeOld);
}

// Pairs pictures by identical anchor and copies the named fields across. A picture of this list is
// claimed at most once, so two pictures at one anchor take their values from two different
// partners.
void Piclist::merge_fields(const Piclist& other, const std::vector<std::string>& fields, bool extend,
                           bool removeOld) {
  std::map<std::string, std::vector<std::string>> byAnchor;
  for (const auto* p : get_pics()) byAnchor[p->get("anchor")].push_back(p->key());
  std::set<std::string> claimed;
  std::vector<Picture> added;
  for (const auto* v : other.get_pics()) {
    auto it = byAnchor.find(v->get("anchor"));
    if (it == byAnchor.end()) {
      if (extend) added.push_back(v->copy());
      continue;
    }
    Picture* chosen = nullptr;
    Picture* firstFree = nullptr;
    for (const auto& k : it->second) {
      if (claimed.count(k)) continue;
      Picture* c = get(k);
      if (!firstFree) firstFree = c;
      // With a.jpg and b.jpg both at GEN 1.3, an incoming b.jpg with the same srcref takes the
      // second; an incoming c.jpg takes the first that is still free.
      if (c->get("src") == v->get("src") && c->get("srcref") == v->get("srcref")) chosen = c;
    }
    if (!chosen) chosen = firstFree;
    // All pictures at this anchor are claimed, so the incoming one is passed over, even with
    // extend.
    if (!chosen) continue;
    claimed.insert(chosen->key());
    // A field the other picture lacks is cleared for the three names below; for any other name the
    // present value stays.
    for (const auto& f : fields) {
      if (const markweft::Value* val = v->fields.getptr(f))
        chosen->set(f, *val);
      else if (f == "scale" || f == "mirror" || f == "x-xetex")
        chosen->erase(f);
    }
  }
  if (removeOld) {
    std::vector<std::string> gone;
    for (const auto* p : get_pics())
      if (!claimed.count(p->key())) gone.push_back(p->key());
    for (const auto& k : gone) erase(k);
  }
  // Added last, because the removal above drops whatever was not claimed, and these pictures are
  // not.
  for (auto& pic : added) add_picture(std::move(pic));
}

}  // namespace vellumix
