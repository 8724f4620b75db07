// Margin notes between XeTeX passes: the macro package writes every note set
// in a page margin to "<job stem>.marginnotes", one line each:
//   \@marginnote{ref}{marker}{hpos}{vpos}{gap}{width}{height}{depth}
//               {xoffset}{yoffset}{pnum}{xpos}{ypos}
// (pnum counts from 1; ypos is measured upwards from the foot of the page;
// yoffset grows downwards).  `MarginNotes` moves notes that collide on a
// page apart vertically, heavy notes (verse numbers) staying nearest their
// places, keeps them between the limits of the text block, and rewrites the
// file with each note's new yoffset for the next pass to use.
//
// Lengths are read as points: "<n>pt", "<n>in" (72 points), "<n>sp" or a
// bare number (scaled points, 1/65536 pt); "plus"/"minus" parts are
// dropped; anything unreadable ("inf" and "nan" too) is 0.  All positions
// here are points.
//
// Runs on the job's worker thread; nothing else touches the file meanwhile.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

struct MarginNote {
  std::string ref, marker, hpos, vpos;
  double gap = 0, width = 0, height = 0, depth = 0, xoffset = 0, yoffset = 0;
  int pnum = 0;  // page index, from 0
  double xpos = 0, ypos = 0;
  double yshift = 0;  // movement found, positive upwards
  std::string side;   // "left", "right" or hpos as written

  // Vertical extent from the anchor (vpos "top", "center", else as "bottom").
  double ymax() const;
  double ymin() const;
  // Horizontal extent on the resolved side.
  double xmin() const;
  double xmax() const;
};

// The side of `hpos` on page index `p` (from 0): "inner" is left on even
// indexes (odd page numbers), "outer" the reverse; other sides stay.
std::string getside(const std::string& hpos, int p);

// One length as described in the file comment.
double marginLength(std::string_view text);

// Notes that overlap horizontally, with their joint extent.
struct Track {
  std::vector<MarginNote*> notes;
  double left = 0, right = 0;
  bool meets(const MarginNote& n) const { return !(n.xmax() < left || n.xmin() > right); }
  void add(MarginNote& n);
};

// Weight by marker; any other marker weighs 1.
const std::map<std::string, double, std::less<>>& default_weights();

class MarginNotes {
 public:
  MarginNotes(const std::filesystem::path& path, double pageheight, double upper, double lower);
  // The notes of a file's text.
  static MarginNotes fromText(std::string_view text, double pageheight, double upper, double lower);

  std::vector<std::vector<MarginNote>> pages;  // by page index, notes in file order
  double pageheight, upper, lower;
  std::vector<std::string> errors;  // also logged

  void readText(std::string_view text);
  std::vector<Track> get_tracks(int page);
  void processpage(int page, const std::map<std::string, double, std::less<>>& weights = default_weights(),
                   double maxshift = 1000);
  void processpages();
  // The rewritten file's text, and whether any note moved.  A length or
  // position beyond what TeX takes is written as 0 and reported in `errors`.
  std::string outtext(bool& moved);
  // Writes the file; true when any note moved.
  bool outfile(const std::filesystem::path& path);

 private:
  MarginNotes(double pageheight, double upper, double lower);
  void error(std::string text);
};

// Reads, places and rewrites the file; true when any note moved.
bool tidymarginnotes(const std::filesystem::path& path, double pageheight, double upper, double lower);

}  // namespace vellumix
