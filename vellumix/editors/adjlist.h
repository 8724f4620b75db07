// Paragraph adjustment lists: for one book of one configuration, the hand-made
// layout adjustments of single paragraphs (how many lines longer or shorter
// to set it, by what percentage to expand its text, its marker, a comment and
// the named triggers the macro package applies there).
//
// A list keeps its rows in a row store: the in-memory `Liststore` without a
// window, a GTK list store shared with the table editor and the preview with
// one.  It lives in two files:
//   the ".adj" file (configuration folder, "AdjLists"), one line a row:
//     GEN 1.1 -1[2] % mrk=p expand=95 trig=x
//     book (with a diglot column letter), chapter.verse, stretch, "[n]" for a
//     paragraph after the first in that verse, then after " % " the marker,
//     the expand value when it is not the centre, and the comment;
//   the local trigger file (print folder), one block a row that has an expand
//     value or triggers:
//     "\n\AddTrigger GEN1.1=2\n\zexp 95\*\n\x\n\EndTrigger", no final newline.
// A stretch is an optional "+" mark (the paragraph gained a line when set
// looser), then a signed whole number of lines; "-0" (it lost one when set
// tighter) and "0" differ.
//
// Lists are made and cached per book by the view model and used on its
// thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "vellumix/model/viewparts.h"

namespace vellumix {

// One row: a paragraph and its adjustments.
struct AdjRow {
  std::string book;     // book code, then the column letter of a diglot column ("GENR")
  std::string cv;       // "1.1" (or "1:1"), a range or suffix, or a label outside numbered verses
  int para = 1;         // which paragraph beginning in that verse, from 1
  std::string stretch = "0";
  std::string marker;   // without backslash; may be empty
  int expand = 100;     // per cent; the list's centre means none
  std::string comment;  // free text, with "trig=<name>" trigger tokens
  friend bool operator==(const AdjRow&, const AdjRow&) = default;
};

// A row's handle: it stays with its row while the row is in the store
// (insertions and deletions elsewhere do not move it).
struct AdjRowHandle {
  std::uint64_t id = 0;
  friend bool operator==(const AdjRowHandle&, const AdjRowHandle&) = default;
};

// The rows of a list, by position from 0.
class AdjRowStore {
 public:
  virtual ~AdjRowStore() = default;
  virtual std::size_t size() const = 0;
  virtual AdjRow row(std::size_t pos) const = 0;
  virtual void setRow(std::size_t pos, const AdjRow& row) = 0;
  // Puts the row at `pos` (at most size()).
  virtual AdjRowHandle insert(std::size_t pos, AdjRow row) = 0;
  virtual AdjRowHandle append(AdjRow row) = 0;
  virtual void erase(std::size_t pos) = 0;
  virtual void clear() = 0;
  // Puts the rows in a new order: the row at `order[i]` moves to `i`
  // (`order` is a permutation of the positions).
  virtual void reorder(const std::vector<std::size_t>& order) = 0;
  virtual AdjRowHandle handle(std::size_t pos) const = 0;
  // Where the handle's row stands, or no value when it is gone.
  virtual std::optional<std::size_t> position(AdjRowHandle h) const = 0;
};

// The rows held in memory.
class Liststore : public AdjRowStore {
 public:
  std::size_t size() const override { return rows_.size(); }
  AdjRow row(std::size_t pos) const override { return rows_.at(pos).second; }
  void setRow(std::size_t pos, const AdjRow& row) override { rows_.at(pos).second = row; }
  AdjRowHandle insert(std::size_t pos, AdjRow row) override;
  AdjRowHandle append(AdjRow row) override { return insert(rows_.size(), std::move(row)); }
  void erase(std::size_t pos) override;
  void clear() override { rows_.clear(); }
  void reorder(const std::vector<std::size_t>& order) override;
  AdjRowHandle handle(std::size_t pos) const override { return {rows_.at(pos).first}; }
  std::optional<std::size_t> position(AdjRowHandle h) const override;

 private:
  std::vector<std::pair<std::uint64_t, AdjRow>> rows_;
  std::uint64_t next_ = 1;
};

// The order of rows: book slot, chapter, verse, the text after the verse
// number, paragraph, column letter, the rest (from the reference key of
// "<book> <c.v>", the c.v as the file holds it, so that a list keeps its
// order when it is written and read again).
using AdjKey = std::tuple<int, int, int, std::string, int, std::string, std::string, std::string>;
AdjKey calckey(std::string_view book, std::string_view cv, int para);

// A row as its ".adj" line, without the newline.  Line breaks in the comment
// become blanks, so that the row stays one line; a comment that begins like a
// marker or an expand value ("\p", "mrk=", digits) comes after an explicit
// "expand=", so that it reads back as a comment.
std::string genline(const AdjRow& row, int centre);
// The row of an ".adj" line, or no value for a line of another shape (or
// whose paragraph or expand value does not fit a whole number).
std::optional<AdjRow> parseline(std::string_view line, int centre);

// A paragraph named by its reference ("GEN 1:1", "GENR 1.1[2]": book,
// column letter, blanks, reference, "[" paragraph "]" when above 1) or by
// its row's handle.
using ParaRef = std::variant<std::string, AdjRowHandle>;

// A paragraph's state as the preview reads it.
struct AdjInfo {
  std::string stretch;
  int expand = 100;
  AdjRowHandle handle;
};

struct AdjSetOptions {
  std::optional<int> expand{};           // no value or 0: the centre
  std::optional<std::string> comment{};  // no value: empty
  bool append = false;                   // at the end instead of its place
  bool force = false;                    // a row of the same paragraph is replaced whole
};

class AdjList : public AdjustmentList {
 public:
  // An empty, unchanged list with the centre and files of `spec`, over `store`
  // (a Liststore when null).  The expand limits are the preview's.
  explicit AdjList(const AdjListSpec& spec, std::unique_ptr<AdjRowStore> store = nullptr);

  int centre = 100;
  bool changed = false;  // set by the edits below; save() answers and clears it
  std::optional<std::filesystem::path> adjfile;
  std::optional<std::filesystem::path> trigfile;

  AdjRowStore& liststore() { return *store_; }
  const AdjRowStore& liststore() const { return *store_; }
  std::size_t size() const { return store_->size(); }
  void clear() { store_->clear(); }
  // Orders the rows by calckey, keeping the order of equal keys.
  void sort();

  // Adds a paragraph's row: at the end with `append`, else before the first
  // row whose c.v is greater as text (or equal with a greater paragraph).  A
  // row of the same book, c.v and paragraph is not added twice: it takes the
  // new stretch's marks (its number too when the row's is 0; a number of
  // lines the user set stays), a non-empty marker and the expand value and
  // comment when given, or with `force` is replaced whole.  Does not set
  // `changed`.
  void setval(const std::string& book, const std::string& cv, int para, const std::string& stretch,
              const std::string& marker = "", const AdjSetOptions& opts = {});

  // Reads the ".adj" file (remembered as `adjfile`) in place of the rows, in
  // key order; lines of another shape are passed over.  MissingFileError
  // when there is no such file.
  void readAdjlist(const std::filesystem::path& fname) override;
  // Writes the rows to `path` (default `adjfile`), or deletes the file when
  // there are none; nothing without a path.
  void createAdjlist(const std::optional<std::filesystem::path>& path = std::nullopt);
  // Writes the trigger blocks to `path` (default `trigfile`), or deletes the
  // file when there are no rows; nothing without a path.
  void createTriggerlist(const std::optional<std::filesystem::path>& path = std::nullopt);
  // Without `adjfile` writes nothing and answers false; otherwise writes both
  // files and answers `changed`, which it clears.  A file that cannot be
  // deleted is left with a warning in the log ("Warning! File: <path> is
  // locked. Could not be deleted.").
  bool save() override;

  // Finds the paragraph's row and applies `action` to its position; with
  // `insert` a paragraph without a row first gets a neutral one (stretch "0",
  // no marker, the centre, no comment) in its place and `changed` is set.  A
  // paragraph at or beyond chapter 200, verse 200 without a row is neither
  // found nor inserted.  False only for a reference that does not read.
  bool changeval(const ParaRef& ref, const std::function<void(std::size_t pos)>& action, bool insert = false);
  // Adds `offset` lines to the stretch, keeping its marks ("-1" + 1 is
  // "-0", "+0" - 1 is "+-1"); fills an empty marker with `marker`.  Sets
  // `changed`.  InvalidValueError for a stretch that is no whole number.
  void increment(const ParaRef& ref, int offset, const std::optional<std::string>& marker = std::nullopt);
  // Adds `offset` to the expand value; fills an empty marker.  Sets `changed`.
  void expand(const ParaRef& ref, int offset, const std::optional<std::string>& marker = std::nullopt);
  // The paragraph's stretch, expand value and handle; with `insert` its
  // neutral row is made first when it has none.
  std::optional<AdjInfo> getinfo(const ParaRef& ref, bool insert = false);
  // The names of the paragraph's trigger tokens, in order.
  std::vector<std::string> getTriggers(const ParaRef& ref);
  // Adds (`enabled`) or removes a trigger token, or all of them when no name
  // is given; the tokens are written sorted after the rest of the comment.
  // Sets `changed` only when the comment changes.
  void addTrigger(const ParaRef& ref, const std::optional<std::string>& name, bool enabled = true,
                  bool insert = true);

 private:
  std::unique_ptr<AdjRowStore> store_;
};

}  // namespace vellumix
