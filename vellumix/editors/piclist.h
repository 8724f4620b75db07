// A configuration's picture list: which pictures a publication carries and
// where.  Each `Picture` is anchored to a place in a book and holds its
// fields by name (caption, image file name, size class, page position,
// scale, mirroring, media, credits and the working fields of the image
// search); a `Piclist` holds the pictures by key, in the order they were
// added, and reads and writes them as a ".piclist" file.
//
// The ".piclist" format, one picture a line:
//   GEN 1.5 Caption text|src="a.jpg" size="col" pgpos="tl" ref="1:5"
//   anchor (book code, optional diglot column letter, blank, place), blank,
//   caption, "|", then name="value" pairs.  Older files hold the positional
//   form (more than six "|"-separated parts): after the anchor part come
//   src, size, pgpos, copy, caption, ref, x-xetex, mirror and scale.
//   Empty lines and lines starting with "%" are skipped.
// A caption may hold character markup, whose attributes stand after a "|"
// of their own ("The \w river|lemma="x"\w* at dawn"): the pairs are those
// after the last "|" of the line, and before it only the bars outside
// character markup (`topLevelBars`) part the line.
// The format has no escapes otherwise: a "|" outside character markup, a
// double quote inside a pair's value, or a line break would shift the fields
// of the picture when the file is read again.  The writer therefore stores
// such a character in a form that reads back (see `storableValue`) and logs
// a warning.
//
// Anchors (the place after the book code and blank):
//   chapter.verse (GEN 1.5, GENR 14.19), chapter.0 (the chapter's opening),
//   "p" + three digits [= paragraph] (FRT p001=3), "k." + keyword
//   [= paragraph offset] (GLO k.shepherd=2), three digits (MOD 000).
//
// A list is made, filled and used on the view model's thread; picture keys
// come from one process-wide counter and are unique in a run of the program.
// The book scan and the image search (piclist_scan.cpp, piclist_search.cpp)
// run on the calling thread.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markweft/orderedmap.h"
#include "markweft/value.h"
#include "vellumix/model/viewparts.h"

namespace vellumix {

class ViewModel;
class ModulePictures;
struct PicMedia;

// Field order of the positional forms (the USFM 2 picture marker and old
// positional list lines).
extern const std::array<std::string_view, 10> posparms;
// The fields written as name="value" pairs, in output order.
extern const std::array<std::string_view, 17> pos3parms;

// The two-letter codes of the illustration series recognised in image file
// names.  Placeholders until the program ships its own list; replace them
// with setPictureSeriesCodes before any list is used (at start-up).
const std::vector<std::string>& pictureSeriesCodes();
void setPictureSeriesCodes(std::vector<std::string> codes);

// The image id of a file name or path, by which pictures, image files and
// picture checks are matched: the series code and five digits in lower case
// when the stem ends in [_]<series code><5 digits>[a|b|c] (a series code is
// one of pictureSeriesCodes or two letters starting with o, n or k);
// otherwise the stem in lower case with ( ) & + , . ; : blank and -
// replaced by "_".
std::string newBase(std::string_view fpath);

// The text a field value is written as in a ".piclist" line: "|" becomes
// U+00A6 (broken bar), a line break (with blanks around it) one blank, and
// in a pair's value (`quoted`) a double quote U+201D.  Other text is
// unchanged.
std::string storableValue(std::string_view value, bool quoted);
// The same for a caption: a "|" inside character markup (between "\w" and
// its "\w*") stays, since it reads back as the markup's own.
std::string storableCaption(std::string_view caption);

// The byte offsets of the "|" characters of `text` that stand outside
// character markup.  Character markup runs from an opening marker ("\w",
// "\+nd") to its closing marker ("\w*", "\+nd*"); a closing marker closes
// the innermost open marker of its name (and those opened inside it), "\*"
// the innermost one.  An opening marker that is never closed (a milestone, a
// note's "\fr") hides no bar.  In the text of a picture marker (between
// "\fig " and "\fig*") the last of these bars starts the attributes.
std::vector<std::size_t> topLevelBars(std::string_view text);

// One picture: its key and its fields by name.  Field values are texts,
// except the flags "disabled" and " crop" (booleans) and numbers an editor
// may store.
class Picture {
 public:
  using Fields = markweft::OrderedMap<std::string, markweft::Value>;

  // A picture with a new key and no fields / the given fields.
  Picture();
  explicit Picture(Fields fields);

  // "p" and the number from the process-wide counter, at least three digits.
  const std::string& key() const { return key_; }
  Fields fields;

  bool has(std::string_view name) const { return fields.contains(name); }
  // The field as text ("true"/"false" for a flag, shortest decimal for a
  // number); `dflt` when absent or no value.
  std::string get(std::string_view name, std::string_view dflt = "") const;
  // The text of a field, or no value when absent.
  std::optional<std::string> getOpt(std::string_view name) const;
  // A flag field: false when absent, its truth otherwise.
  bool flag(std::string_view name) const;
  void set(const std::string& name, markweft::Value value) { fields.set(name, std::move(value)); }
  void erase(std::string_view name) { fields.erase(name); }

  // A new picture with a new key and a copy of the fields.
  Picture copy() const;
  // Whether `other` is the same picture: the same srcref (the anchor for a
  // picture without one) and the same src (absent counts as empty).  When it
  // is and `suffix` is given, `other`'s caption for that column (its
  // caption<suffix>, else its caption) is copied into this one as
  // caption<suffix>.
  bool sync(const Picture& other, const std::string& suffix = "");
  // Places the picture on the page (see Piclist::set_positions); `suffix`
  // is the diglot column letter of its anchor.
  void set_position(int cols = 1, bool randomize = false, const std::string& suffix = "");
  // Normalises a picture read in a positional form: a pgpos made of the
  // media letters moves to media, a position code stays (and media becomes
  // "p"), anything else moves to loc; a size "col*0.8" becomes size "col"
  // and scale "0.8".
  void _fixPicinfo();
  // Removes srcpath, destpath and destfile.
  void clear_src_paths();
  // Gives the picture the destination file of its found image (see
  // Piclist::set_destinations).
  using DestCallback = std::function<std::string(Picture& pic, const std::filesystem::path& srcpath,
                                                 const std::string& proposed)>;
  void set_destination(const DestCallback& fn, const std::optional<std::set<std::string>>& keys = std::nullopt,
                       bool cropme = false);
  // The anchor's book code (its first three characters).
  std::string book() const;
  // Key and fields, for logging.
  std::string str() const;

 private:
  std::string key_;
};

// The credit of an image for the written list: the credit text and the
// parts of its credit triple (position, rotation, box), when it has one.
struct PicCredit {
  std::string text;
  std::optional<std::array<std::string, 3>> triple;
};
// The credit of an image id (the picture checks), or no value.
using CreditLookup = std::function<std::optional<PicCredit>(const std::string& imageId)>;

// What Piclist::out writes.
struct PicOutOptions {
  std::vector<std::string> bks = {};    // only pictures of these books (all when empty)
  std::string skipkey = {};             // drop pictures on which this field is set
  bool usedest = false;                 // write destfile as "src"
  std::optional<char> media = std::nullopt;  // only pictures whose media holds this letter
  CreditLookup checks = nullptr;        // credits from the picture checks
};

// How Piclist::getFigureSources searches (see piclist_search.cpp).
struct FigureSearch {
  std::function<std::string(std::string_view)> filt = nullptr;  // image id of a file name; newBase when null
  std::string key = "srcpath";              // the field that receives the found path
  std::optional<std::set<std::string>> keys = std::nullopt;  // only pictures of these books
  bool exclusive = false;                   // only files directly in the search folders
  std::optional<std::string> mode = std::nullopt;  // the job's mode; destinations survive a search in the same mode
  std::optional<std::filesystem::path> figFolder = std::nullopt;  // searched first
  std::string imgorder = {};                // preferred extensions, e.g. "png tif"
  bool lowres = false;                      // prefer low-resolution files
};

// The picture list of one configuration.
class Piclist : public PictureList {
 public:
  // An empty list bound to `model` (may be null: bound to no model).
  explicit Piclist(ViewModel* model, bool diglot = false);

  // ---- PictureList ----
  bool loaded() const override { return loaded_; }
  void clear(ViewModel& model) override;
  bool load_files(ViewModel& parent, bool force = false, const PictureList* base = nullptr) override;
  void out(const std::filesystem::path& fpath) override { out(fpath, PicOutOptions{}); }
  bool empty() const override { return order_.empty(); }
  void read_books(const std::vector<std::string>& bks,
                  const markweft::OrderedMap<std::string, std::filesystem::path>& allbooks,
                  const ReadBooksOptions& opts) override;
  void merge(const PictureList& other, const std::string& suffix,
             const std::function<bool(const std::string& bk)>& mergeCaptions) override {
    merge(other, suffix, mergeCaptions, false);
  }
  void unmerge(const std::string& suffix) override;
  void read_piclist_text(std::string_view text) override;
  void merge_fields(const PictureList& other, const std::vector<std::string>& fields, bool extend = false,
                    bool removeOld = false) override;
  std::vector<std::filesystem::path> figureFiles(const std::vector<std::string>& bks, bool exclusive) override;

  // ---- binding and state ----
  // Rebinds to `model` (null: none), taking its project and configuration
  // when it has a project; marks the list not loaded and empties the search
  // folders.  The pictures stay.
  void clear(ViewModel* model);
  ViewModel* model() const { return model_; }
  bool isdiglot() const { return isdiglot_; }
  bool inthread() const { return inthread_; }
  void setLoaded(bool v) { loaded_ = v; }
  // The list's file in the configuration folder, or no value when unbound.
  std::optional<std::filesystem::path> listFile() const;

  // A new list with the same model, diglot flag and search mode, holding
  // copies of all pictures (new keys).
  std::unique_ptr<Piclist> copy() const;

  // ---- map access by key (list order is the order of adding) ----
  std::size_t size() const { return order_.size(); }
  Picture* get(std::string_view key);
  const Picture* get(std::string_view key) const;
  // Stores the picture under its key (an existing picture of that key is
  // replaced in place).
  Picture& set(Picture pic);
  bool erase(std::string_view key);
  std::optional<Picture> pop(std::string_view key);
  void remove(const Picture& pic) { erase(pic.key()); }
  // The pictures in list order.
  std::vector<Picture*> get_pics();
  std::vector<const Picture*> get_pics() const;
  // Removes every picture of these books.
  void clear_bks(const std::vector<std::string>& bks);

  // Adds with the same-picture check (Picture::sync): the first picture of
  // the list that is the same is returned (taking the new caption for
  // column `suffix`) and `pic` is not stored; otherwise `pic` is stored and
  // returned.  With `sync` the check is skipped.
  Picture& add_picture(Picture pic, const std::string& suffix = "", bool sync = false);
  // A picture from `fields`, the column letter inserted after the anchor's
  // book code, added with add_picture.
  Picture& addpic(const std::string& suffix, Picture::Fields fields);
  // A picture at "<book> <number>" from a parsed figure's attributes (all
  // but style and vid; media "paw" when it has none), stored without the
  // same-picture check.
  Picture& add_from_fig(const std::string& book, const std::string& number,
                        const markweft::OrderedMap<std::string, std::string>& attribs);
  // The pictures whose fields equal all the given texts.
  std::vector<Picture*> find(const std::vector<std::pair<std::string, std::string>>& fields);
  // The anchor of the first picture whose src is `src` (and whose anchor
  // starts with `book` when given), or no value.
  std::optional<std::string> getAnchor(std::string_view src, const std::optional<std::string>& book = std::nullopt) const;
  // The smallest number from 0, at least three digits, such that
  // "<book><suffix> <number>" is not an anchor of the list.
  std::string emptyAnchor(const std::string& book, const std::string& suffix = "") const;

  // ---- reading and writing ----
  // Reads ".piclist" lines; a missing file reads nothing.  The file is read
  // in the host project's code page (its "Encoding" setting).  Blanks
  // between book code and place may be more than one; a line that holds no
  // picture is logged as a warning with file and line.  The file's lines are
  // kept for out.
  void read_piclist(const std::filesystem::path& fpath);
  // The lines of the list as written (see the file comment).
  std::vector<std::string> outLines(const PicOutOptions& opts = {});
  // Writes the lines, one per line, replacing the file; with no lines an
  // existing file is deleted.  Written without options to the file the list
  // was read from, the file is kept as the user wrote it: comments, lines
  // that hold no picture and lines of unchanged pictures stay in their
  // places, a changed picture's line is rewritten in its place, a removed
  // one's goes, new pictures go in by reference order; with no change the
  // file is not written at all.  A file is only replaced when its content
  // changes.
  void out(const std::filesystem::path& fpath, const PicOutOptions& opts);
  // The line of one picture, or no value when `opts` drop it.
  std::optional<std::string> outstr(const Picture& pic, const PicOutOptions& opts);
  // Removes all but the first of pictures with the same anchor and src.
  void rmdups();
  // Positions every picture (Picture::set_position).
  void set_positions(int cols = 1, bool randomize = false, const std::string& suffix = "");

  // ---- merging ----
  // Brings the pictures of column `suffix` from `other` into this list; with
  // `bkanchors` pictures match by book alone.
  void merge(const PictureList& other, const std::string& suffix,
             const std::function<bool(const std::string& bk)>& mergeCaptions, bool bkanchors);
  void merge_fields(const Piclist& other, const std::vector<std::string>& fields, bool extend, bool removeOld);

  // ---- picture markers in books (piclist_scan.cpp) ----
  // Called with each picture a book scan finds.
  using PictureSink = std::function<void(Picture pic)>;
  // Scans every book of the model, positions all pictures for two columns
  // at random, asks the model to save unless `nosave`, clears the scan flag.
  void threadUsfms(ViewModel* parent, bool nosave = false);
  // Scans one book file (read in the host project's code page); each
  // picture goes to `callback` or, without one, into the list through
  // add_picture with `sync`.  `parent` gives the default media of a USFM 3
  // picture without one (all media "paw" without a parent).
  void read_sfm(const std::string& bk, const std::filesystem::path& fpath, ViewModel* parent, bool sync = false,
                const PictureSink& callback = nullptr);
  // The same over a book's text.
  void read_sfm_text(const std::string& bk, std::string_view text, ViewModel* parent, bool sync = false,
                     const PictureSink& callback = nullptr);

  // ---- image search (piclist_search.cpp) ----
  // Rebuilds the search folders and the extension ranks.
  void build_searchlist(const std::optional<std::filesystem::path>& figFolder = std::nullopt, bool exclusive = false,
                        std::string_view imgorder = "", bool lowres = true);
  // Stores the best image path of each record (all pictures of the list
  // when `records` is null) under `opts.key`; returns the records.
  std::vector<Picture*> getFigureSources(const FigureSearch& opts = {}, std::vector<Picture*>* records = nullptr);
  // Picture::set_destination on every picture.
  void set_destinations(const Picture::DestCallback& fn, const std::optional<std::set<std::string>>& keys = std::nullopt,
                        bool cropme = false);
  void clear_destinations();
  void clearSrcPaths();
  const std::vector<std::filesystem::path>& srchlist() const { return srchlist_; }
  void clearSearchList() { srchlist_.clear(); }
  // The per-user image-set folder searched last (default: "imagesets" in
  // the user data folder).
  void setImagesetsDir(std::optional<std::filesystem::path> dir) { imagesets_ = std::move(dir); }

  // Keys and fields, for logging.
  std::string str() const;

 private:
  ViewModel* model_ = nullptr;
  std::string prjid_;
  std::filesystem::path prjdir_;
  std::string cfgid_;
  bool isdiglot_ = false;
  bool loaded_ = false;
  bool inthread_ = false;

  std::vector<std::string> order_;
  std::unordered_map<std::string, Picture> pics_;

  std::vector<std::filesystem::path> srchlist_;
  std::unordered_map<std::string, int> extensions_;
  std::optional<std::string> mode_;
  std::optional<std::optional<std::filesystem::path>> imagesets_;

  // The ".piclist" file as last read: its path (empty for a text), its
  // lines, the picture key of each line ("" for lines holding none), and
  // each read picture's line as out would write it just after reading.
  struct ListFile {
    std::filesystem::path path;
    std::vector<std::string> lines;
    std::vector<std::string> keys;
    std::map<std::string, std::string> asRead;
  };
  std::optional<ListFile> file_;

  void readText(std::string_view text, const std::string& srcname);
  // The file's lines with the list's changes (see out); `changed` tells
  // whether there were any.
  std::vector<std::string> keptLines(bool& changed);
  void bind(ViewModel* model);
  std::string encoding() const;
  std::optional<PicMedia> mediaOf(std::string_view src) const;
};

// The list as module expansion sees it (textprep/module.h): pictures of
// module files are anchored "MOD <number>".  The list must outlive it.
std::unique_ptr<ModulePictures> modulePictures(Piclist& list);

}  // namespace vellumix
