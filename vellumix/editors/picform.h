// The picture page's decisions as plain functions over plain data: the
// position codes the picture form reads and writes, the location key of
// the page sketch, the option lists of size, vertical and horizontal
// position, anchor tidying, the media boxes, the editor's rows and the
// pictures they stand for, credit-box and sidebar position codes, map
// anchors and the map book, and the sidebar category scan.  The window's
// picture editor (editors/gui/piclistview.h) and the picture page's handlers
// (gui/gtkview_pictures.cpp) apply them.
//
// Position codes (a picture's "pgpos"):
//  - col and span pictures: a vertical letter (t top, b bottom, B below the
//    notes, h before the verse, p after the paragraph, c cut-out), an
//    optional horizontal letter (l, c, r, i inner, o outer) and, after p or
//    c, an optional count of paragraphs or lines ("pl3", "cr1.5");
//  - page and full pictures: "P" or "F", the horizontal letter, then the
//    vertical (t, c, f fill, b); a centre is left out ("Pct", "Pt", "P").
// Texts are UTF-8; counts are numbers of paragraphs or lines.
#pragma once

#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/windowlogic/uiport.h"

namespace markweft {
class Environment;
}

namespace vellumix {

class Picture;
class Piclist;

namespace picform {

// ---- position codes ----

// What the form shows of a position code: the vertical choice (for page
// and full pictures with the size letter in front: "Pt"), the horizontal
// choice ("-" for span pictures), the count and the size the code implies.
struct PgposForm {
  std::string pgpos;
  std::string hpos;
  double nlines = 0;
  std::string size;
  friend bool operator==(const PgposForm&, const PgposForm&) = default;
};
// The form of a row's code; `rowSize` is the row's size (a span row's
// horizontal choice is "-").
PgposForm splitPgpos(std::string_view code, std::string_view rowSize);
// The code the form's choices make: vertical and horizontal joined without
// "-", a page or full code reordered to letter, horizontal, vertical with
// a centre left off its end, and for p and c the count appended when it is
// not 0 ("3", "1.5").
std::string composePgpos(std::string_view vertical, std::string_view horizontal, double nlines);

// The key of the page sketch for a picture of `size` with code `code` in a
// layout of `columns` columns ("2-col-tl", "1-t", "page").
std::string getLocnKey(int columns, std::string_view size, std::string_view code);
// The sketch cell (column, row) of a location key in the sketch image;
// (7, 3) for a key without a sketch.
std::pair<int, int> locCell(std::string_view key);
// The pixel rectangle (x, y, width, height) of a cell in the sketch image.
struct CellRect {
  int x, y, w, h;
};
CellRect locCellRect(std::pair<int, int> cell);
// The sketch key the form asks for: "1" or "2" (by the column count) when
// the picture is not printed (`printed` false), else getLocnKey.
std::string previewKey(int columns, bool printed, std::string_view size, std::string_view code);

// ---- option lists ----

// The vertical positions offered for a size (ids and labels as shown);
// `sidebar` adds Fill to page-sized lists.  `select` is the entry chosen
// after a rebuild.
struct PgposChoices {
  std::vector<ComboRow> rows;
  int select = 0;
};
PgposChoices pgposOptions(std::string_view size, bool sidebar);
// The horizontal positions offered for a size and vertical position:
// Center only for page-sized pictures and for h and p.
std::vector<ComboRow> horizOptions(std::string_view size, std::string_view pgpos);
// The horizontal id kept after a rebuild: `current` when offered, else the
// first entry's.
std::string keptHoriz(const std::vector<ComboRow>& rows, const std::string& current);

// The count field for a vertical position: usable only for p (paragraphs,
// whole numbers) and c (lines, two decimals).
struct CountField {
  bool sensitive = false;
  std::string label;
  int digits = 0;
  double step = 1, page = 2;
};
CountField countField(std::string_view pgpos);

// ---- the picture form ----

// A typed anchor tidied: the book code in capitals, "3:16" as "3.16", no
// blanks after the book's first five characters, inline markers dropped.
std::string normaliseAnchor(std::string_view text);

// The media letters the three boxes give: "p", "a", "w" in that order, "x"
// when none is on.
std::string mediaLetters(bool p, bool a, bool w);

// What the media boxes show for a row.
struct MediaMask {
  bool sensitive[3] = {true, true, true};  // p, a, w
  bool on[3] = {true, true, true};
  std::string tooltip;
};
// The series' media entry: default and limit letters and its tooltip text
// in the interface language and in English ("Default" for a series the
// rights data does not know).
struct SeriesMedia {
  std::string dflt = "paw";
  std::string limit = "paw";
  std::string tip = "Default";
  std::string tipEnglish = "Default";
};
MediaMask maskMedia(const std::string& seriesCode, const SeriesMedia& entry, const std::string& rowMedia);

// Whether a file name carries a series id whose credit comes by itself.
bool hasAutoCredit(std::string_view fname, const std::vector<std::string>& autoCreditCodes);

// ---- editor rows ----

// The columns of an editor row, in store order.
enum Column {
  ColAnchor, ColCaption, ColSrc, ColSize, ColScale, ColPgpos, ColRef, ColAlt, ColCopy, ColMirror,
  ColCaptionR, ColDisabled, ColClearDest, ColKey, ColMedia, ColXetex, ColumnCount
};
// The names of the row columns, in store order.
const std::vector<std::string>& rowFields();

struct PicRow {
  std::string anchor, caption, src, size, scale = "100", pgpos, ref, alt, copy, mirror, captionR;
  bool disabled = false, cleardest = false;
  std::string key, media, xetex;
  friend bool operator==(const PicRow&, const PicRow&) = default;
  // A text column by its name ("anchor", ... "x-xetex"); none for the flags
  // and unknown names.
  std::string* text(std::string_view field);
};
// The row of a picture: scale in percent (100 when not a number), the
// right caption (else the left, else empty), media cut to `allowed` (the
// series' `use` when the picture has none).
PicRow rowOf(const Picture& pic, const std::string& use, const std::string& allowed);
// Writes a row's columns into its picture (all but key and cleardest):
// scale as the percent divided by 100 (shortest text, "1" for 100); a
// row whose file changed drops the picture's job copy.
void applyRow(const PicRow& row, Picture& pic);
// The rows after `del_row` removed `deleted` (positions, any order) from
// `count` rows: the position to select, none when no row is left.
std::optional<int> rowAfterDelete(int count, const std::vector<int>& deleted);

// ---- credits, sidebars and maps ----

// The credit dialog's four choices.
struct CreditBox {
  std::string vpos, hpos, rotation, style;
  friend bool operator==(const CreditBox&, const CreditBox&) = default;
};
// The choices of a credit-box setting (empty reads as "bl,0,None"); none
// when the text does not have the credit-box form.
std::optional<CreditBox> parseCreditBox(std::string_view text);
// The setting of the choices: position letters, rotation ("0" when none),
// box style, comma-separated.
std::string creditBoxText(const CreditBox& box);

// A sidebar or map position code split for its dialog: the size (none when
// the code carries no size letter), the vertical choice (with the size
// letter in front for page-sized codes), horizontal ("-" when none) and
// count.
struct SbPosition {
  std::optional<std::string> size;
  std::string pgpos;
  std::string hpos = "-";
  double count = 0;
  friend bool operator==(const SbPosition&, const SbPosition&) = default;
};
// An empty code reads as "t".  None for a text that is no position code.
std::optional<SbPosition> parseSbPosition(std::string_view code);
// The size the dialog opens with: the code's own (`codeSize`), else the
// size it shows now when that is a column or span size (a code without a
// size letter is one of theirs), else "col".
std::string sbDialogSize(const std::optional<std::string>& codeSize, const std::string& shown);
// The code of the dialog's choices; `countUsed` says whether the count field
// is usable.  A page-sized code reads letter, horizontal, vertical.
std::string sbPositionCode(std::string_view pgpos, std::string_view hpos, double count, bool countUsed);

// The first free map anchor "<book> mapNN" (NN from 01, at least two
// digits) for which `taken` is false.
std::string nextMapAnchor(const std::string& book, const std::function<bool(const std::string&)>& taken);
// The two USFM lines of a map in the map book; the caption is kept as an
// attribute value, escaped as USFM attribute values are (line breaks become
// blanks).
std::vector<std::string> mapUsfmLines(const std::string& anchor, const std::string& caption);
// The map book's text: `existing` (none for a new file) with the lines
// appended, or a new book's four header lines and the lines.
std::string mapBookText(const std::optional<std::string>& existing, const std::string& book,
                        const std::vector<std::string>& lines);
// The book list without the book code (each with at most one blank on
// either side becomes one blank), trimmed.
std::string removeBookFromList(std::string_view list, std::string_view book);

// The sidebar categories of the books: every text between "\cat" with
// following white space and "\cat*" on one line, trimmed, distinct and
// sorted.  A file that cannot be read or is not UTF-8 is left out and
// named in `problems` (path and reason); the others are still read.
struct CategoryScan {
  std::vector<std::string> names;
  std::vector<std::pair<std::filesystem::path, std::string>> problems;
};
CategoryScan scanCategories(const std::vector<std::filesystem::path>& files);

// ---- pictures from an image set and the caption refresh ----

// The fields of the picture that an image chosen in the image-set picker
// becomes: anchor "<BOOK> <chapter>.<verse>" at the image's reference (a
// reference without a verse, or with verse 0, is anchored at verse
// n / 2 + 1, n being the verses it covers: 1 for verse 0, the chapter's
// count for a whole chapter), src the image id and ".jpg", ref the
// reference written with `refEnv` (the project's form without the book),
// alt the title, size "col" and pgpos "tl".  None when the image has no
// reference that names a book and a chapter.
using FieldList = std::vector<std::pair<std::string, std::string>>;
std::optional<FieldList> pickedPicture(const std::string& id, const std::optional<std::string>& ref,
                                       const std::string& title, const std::shared_ptr<const markweft::Environment>& refEnv);

// The key by which a caption refresh knows a picture again: the anchor's
// book code without column letter, its place and the image id.
std::string refreshKey(const Picture& pic);
// Adds to `after` a copy of each picture of `before` whose refresh key no
// picture of `after` has (the pictures a rescan of the books cannot know:
// added in the window, maps, image-set pictures); the number added.
int keepUnmatched(const std::vector<const Picture*>& before, Piclist& after);

// ---- a picture file chosen from anywhere ----

// The project's picture folder, where a picture chosen from elsewhere is
// copied: its first "figures", "Figures" or "FIGURES" folder, else a
// "figures" folder to be made.
std::filesystem::path projectPictureFolder(const std::filesystem::path& prjdir);

// The file name under which a chosen picture file prints.  `finds` answers
// the file the picture search takes for a file name (none when it finds
// none), searching the folders afresh.  A file the search already takes
// for its own name keeps that name; any other is copied into `folder`
// (made when missing), under its own name unless that names a different
// file there or the search would take another file for it, then under
// "<stem>-2", "<stem>-3" ... with the same extension.
struct AdoptedPicture {
  std::string name;                                     // the picture's file name
  std::optional<std::filesystem::path> copy = std::nullopt;  // the copy made, when one was made
  std::string problem = {};                             // why it could not be made printable
};
AdoptedPicture adoptPictureFile(
    const std::filesystem::path& chosen, const std::filesystem::path& folder,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& finds);

}  // namespace picform
}  // namespace vellumix
