// Placing margin notes: the push-down and weighted lift of each page's
// tracks, and the file's reading and writing.
#include "vellumix/job/marginnotes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/job/texescape.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Returns the same logger each time; it is looked up on the first call.
markweft::Logger& logger() {
  static markweft::Logger& l = markweft::getLogger("vellumix.marginnotes");
  return l;
}

constexpr std::string_view kNote = "\\@marginnote";
constexpr double kLargest = 32766;

double above(const MarginNote& n) {
  if (n.vpos == "top") return n.height;
  if (n.vpos == "center") return (n.height + n.depth) / 2;
  return 0;  // "bottom", "inline" and anything else hang below the anchor
}

// Together with above() this shares out height + depth, so vpos slides a note without changing its
// size. With height 10 and depth 2, "top" puts 10 above and 2 below the anchor, "center" 6 and 6,
// and other values 0 and 12.
double below(const MarginNote& n) {
  if (n.vpos == "top") return n.depth;
  if (n.vpos == "center") return (n.height + n.depth) / 2;
  return n.height + n.depth;
}

std::string pts(double v) { return markweft::fixedRepr(v, 5) + "pt"; }

}  // namespace

double MarginNote::ymax() const { return ypos + above(*this); }
double MarginNote::ymin() const { return ypos - below(*this); }
double MarginNote::xmin() const { return xpos + xoffset + (side == "right" ? gap : -width); }
double MarginNote::xmax() const { return xpos + xoffset + (side == "left" ? -gap : width + gap); }

std::string getside(const std::string& hpos, int p) {
  if (hpos == "inner") return p % 2 == 0 ? "left" : "right";
  if (hpos == "outer") return p % 2 == 0 ? "right" : "left";
  return hpos;
}

double marginLength(std::string_view text) {
  std::string s = markweft::strip(text);
  // The at > 0 test keeps a text that opens with such a word from being cut to nothing; it then
  // fails as a number below and gives 0.
  for (std::string_view glue : {" plus", " minus", "plus", "minus"})
    if (auto at = s.find(glue); at != std::string::npos && at > 0) s = markweft::strip(s.substr(0, at));
  double v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || !std::isfinite(v)) return 0;  // "inf" and "nan" are no lengths
  std::string_view unit(p, static_cast<std::size_t>(e - p));
  if (unit == "pt") return v;
  if (unit == "in") return v * 72;
  if (unit == "sp" || unit.empty()) return v / 65536;
  return 0;
}

void Track::add(MarginNote& n) {
  // The first note sets the extent outright, since min and max against the initial 0 would stretch
  // the track to the page's edge.
  if (notes.empty()) {
    left = n.xmin();
    right = n.xmax();
  } else {
    left = std::min(left, n.xmin());
    right = std::max(right, n.xmax());
  }
  notes.push_back(&n);
}

const std::map<std::string, double, std::less<>>& default_weights() {
  static const std::map<std::string, double, std::less<>> w = {
      {"f", 1}, {"x", 1}, {"s", 10}, {"c", 100}, {"v", 1000}, {"esb", 10}};
  return w;
}

MarginNotes::MarginNotes(const fs::path& path, double pageheight_, double upper_, double lower_)
    : pageheight(pageheight_), upper(upper_), lower(lower_) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec))
    readText(markweft::decodeUtf8(markweft::readFileBytes(path.string()), markweft::DecodeErrorMode::Ignore));
}

MarginNotes::MarginNotes(double pageheight_, double upper_, double lower_)
    : pageheight(pageheight_), upper(upper_), lower(lower_) {}

MarginNotes MarginNotes::fromText(std::string_view text, double pageheight, double upper, double lower) {
  MarginNotes m(pageheight, upper, lower);
  m.readText(text);
  return m;
}

void MarginNotes::error(std::string text) {
  MW_ERROR(logger(), text);
  errors.push_back(std::move(text));
}

void MarginNotes::readText(std::string_view text) {
  for (std::string_view line : markweft::textLines(text)) {
    if (!line.starts_with(kNote)) continue;
    std::vector<std::string> f = braceGroups(line, kNote.size());
    // Lines with too few fields are dropped, and since outtext() writes from pages alone, they
    // vanish from the rewritten file too.
    if (f.size() < 13) continue;
    MarginNote n;
    n.ref = f[0];
    n.marker = f[1];
    n.hpos = f[2];
    n.vpos = f[3];
    double* lengths[] = {&n.gap, &n.width, &n.height, &n.depth, &n.xoffset, &n.yoffset};
    for (int i = 0; i < 6; ++i) *lengths[i] = marginLength(f[4 + i]);
    auto page = markweft::parseInt(f[10]);
    // The upper bound also caps the resize below, so one bad number cannot ask for a huge vector.
    if (!page || *page < 1 || *page > 100000) continue;  // a page the file cannot mean
    n.pnum = static_cast<int>(*page - 1);
    n.xpos = marginLength(f[11]);
    n.ypos = marginLength(f[12]);
    n.side = n.hpos;
    if (pages.size() <= static_cast<std::size_t>(n.pnum)) pages.resize(n.pnum + 1);
    pages[n.pnum].push_back(std::move(n));
  }
}

std::vector<Track> MarginNotes::get_tracks(int page) {
  std::vector<Track> tracks;
  // page must be below pages.size(). The tracks point into pages[page], so they hold only until
  // that vector grows or goes.
  for (MarginNote& n : pages[page]) {
    // The side has to be settled first, because meets() works from xmin() and xmax(), which depend
    // on it.
    n.side = getside(n.hpos, page);
    // A note joins the first track it meets and may widen it; one that bridges two tracks does not
    // merge them.
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.meets(n); });
    if (it == tracks.end()) it = tracks.insert(tracks.end(), Track{});
    it->add(n);
  }
  return tracks;
}

// Each track is gone through from the top: a note that runs into the one above is pushed down, and
// when the run of touching notes ends, the group is lifted as a whole to share out the movement.
// Movement is added to yshift, while ypos stays as read.
void MarginNotes::processpage(int page, const std::map<std::string, double, std::less<>>& weights,
                              double maxshift) {
  auto weight = [&](const MarginNote* n) {
    auto it = weights.find(n->marker);
    return it == weights.end() ? 1.0 : it->second;
  };
  for (Track& track : get_tracks(page)) {
    std::vector<MarginNote*> notes = track.notes;
    // Highest top first, so a push only has to look at the note just above; notes of equal extent
    // keep their file order.
    std::stable_sort(notes.begin(), notes.end(), [](const MarginNote* a, const MarginNote* b) {
      if (a->ymax() != b->ymax()) return a->ymax() > b->ymax();
      return a->ymin() > b->ymin();
    });
    const int n = static_cast<int>(notes.size());
    auto top = [&](int k) { return notes[k]->ymax() + notes[k]->yshift; };
    auto bottom = [&](int k) { return notes[k]->ymin() + notes[k]->yshift; };
    // y is the bottom of the last note placed, with 0 for none yet; C sums weight times push, W
    // the weights, and s is the group's first note.
    double y = 0, C = 0, W = 0, w = 1;
    int s = 0;
    for (int i = 0; i <= n; ++i) {
      // Takes the first note as it stands and opens a group at it. A lone note leaves with i == n,
      // so the lower limit is still checked for it.
      while (y == 0 && i < n) {
        y = notes[i]->ymin();
        s = i;
        ++i;
      }
      if (i < n) w = weight(notes[i]);
      if (i < n && notes[i]->ymax() > y) {
        double d = notes[i]->ymax() - y;
        notes[i]->yshift -= d;
        C += w * d;
        W += w;
      } else if (i > s + 1 || (i == n && y < lower)) {
        // Lift the group s..i-1 by its weighted push.
        W += weight(notes[s]);
        // Two verse numbers at 100..110 and 94..104: the lower is pushed by 4, C / W = 4000 / 2000
        // = 2, and they end at +2 and -2. A footnote caller of weight 1 pushed by 4 under a verse
        // number gives 4 / 1001, so the verse number hardly moves.
        double shift = W != 0 ? C / W : 0;
        shift = std::min(shift, upper - top(s));
        bool byLower = false;
        // The lower limit is tested after the upper one and wins when the group cannot keep both.
        if (bottom(i - 1) + shift < lower) {
          shift = lower - bottom(i - 1);
          byLower = true;
          // Going past maxshift is only reported; the shift is applied all the same.
          if (std::abs(shift) > maxshift)
            error("Shift " + markweft::floatRepr(shift) + " out of bounds (" + markweft::floatRepr(maxshift) +
                  ") on page " + std::to_string(page) + " around " + notes[i - 1]->ref + " (" +
                  markweft::floatRepr(notes[i - 1]->ymin()) + "-" + markweft::floatRepr(notes[i - 1]->ymax()) + "+" +
                  markweft::floatRepr(notes[i - 1]->yshift) + ")");
        }
        for (int k = i - 1; k >= s; --k) {
          // Decided at the group's lowest note, then used for the whole group: the lift is never
          // downwards and takes that note no higher than its own place. A lift to the lower limit
          // is exempt.
          if (k == i - 1 && !byLower) shift = std::max(0.0, std::min(shift, -notes[k]->yshift));
          notes[k]->yshift += shift;
        }
        if (s > 0 && top(s) > bottom(s - 1)) {
          // Push the notes above upwards in turn, then settle the whole
          // group back towards its weighted mean place.
          double cur = top(s);
          int k = s - 1;
          for (; k >= 0 && cur > bottom(k); --k) {
            notes[k]->yshift += cur - bottom(k);
            cur = top(k);
          }
          int g = std::max(k, 0);
          C = 0;
          W = 0;
          for (int j = i - 1; j >= g; --j) {
            W += weight(notes[j]);
            C += weight(notes[j]) * notes[j]->yshift;
          }
          double back = W != 0 ? -C / W : 0;
          // Here the upper limit is tested last and overrides the lower, the reverse of the lift
          // above.
          if (bottom(i - 1) + back < lower) back = lower - bottom(i - 1);
          bool byUpper = false;
          if (top(g) + back > upper) {
            back = upper - top(g);
            byUpper = true;
          }
          for (int j = g; j <= i - 1; ++j) {
            // The way back is only downwards, and no further than the topmost note was itself
            // moved up, unless the upper limit set it.
            if (j == g && !byUpper) back = std::min(0.0, std::max(back, -notes[j]->yshift));
            notes[j]->yshift += back;
          }
        }
      }
      // A clear gap above note i starts a new group at it; notes that just touch stay in one
      // group.
      if (i > 0 && i < n && top(i) < bottom(i - 1)) s = i;
      if (i < n) y = bottom(i);
      // Judged on where the last note ended up, after the group's lift.
      if (i == n && n > 0 && bottom(n - 1) < lower - 1)
        error("Page " + std::to_string(page) + " with " + std::to_string(n) + " at " + std::to_string(i) + "(" +
              notes[n - 1]->ref + ") too full to fit everything");
    }
  }
}

void MarginNotes::processpages() {
  for (int p = 0; p < static_cast<int>(pages.size()); ++p) processpage(p);
}

std::string MarginNotes::outtext(bool& moved) {
  moved = false;
  std::string out;
  for (int p = 0; p < static_cast<int>(pages.size()); ++p) {
    for (const MarginNote& n : pages[p]) {
      if (n.yshift != 0) moved = true;
      // A length TeX cannot take is reported and written as 0.
      auto checked = [&](std::string_view field, double v) {
        if (std::abs(v) <= kLargest) return v;
        error("Dimension [" + std::string(field) + "] on page " + std::to_string(p) + " of " +
              markweft::fixedRepr(v, 5) + "pt too large in " + n.ref);
        return 0.0;
      };
      auto len = [&](std::string_view field, double v) {
        std::string g = "{";
        g.append(pts(checked(field, v))).push_back('}');
        return g;
      };
      auto sp = [&](std::string_view field, double v) {
        std::string g = "{";
        g.append(std::to_string(static_cast<long long>(std::trunc(checked(field, v) * 65536)))).push_back('}');
        return g;
      };
      // yoffset grows downwards and yshift upwards, hence the minus: 1.5 with a shift of 2 is
      // written as -0.50000pt.
      out += std::string(kNote) + "{" + n.ref + "}{" + n.marker + "}{" + n.hpos + "}{" + n.vpos + "}" +
             len("gap", n.gap) + len("width", n.width) + len("height", n.height) + len("depth", n.depth) +
             len("xoffset", n.xoffset) + len("yoffset", n.yoffset - n.yshift) + "{" + std::to_string(n.pnum + 1) +
             "}" + sp("xpos", n.xpos) + sp("ypos", n.ypos) + "\n";
    }
  }
  return out;
}

bool MarginNotes::outfile(const fs::path& path) {
  bool moved = false;
  std::string text = outtext(moved);
  markweft::writeFileAtomically(path, text);
  return moved;
}

// The file is rewritten even when nothing moved, and the collected errors go with the local
// object, leaving only the log.
bool tidymarginnotes(const fs::path& path, double pageheight, double upper, double lower) {
  MarginNotes notes(path, pageheight, upper, lower);
  notes.processpages();
  return notes.outfile(path);
}

}  // namespace vellumix
