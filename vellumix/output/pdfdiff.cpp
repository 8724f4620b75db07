// The difference PDF.  Grey levels follow the ITU-R BT.601 luma weights in
// fixed point, (19595 R + 38470 G + 7471 B + 2^15) >> 16.
#include "vellumix/output/pdfdiff.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "markweft/logging.h"
#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lazylib.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// The weights add up to 65536, so a grey input keeps its level: white gives (65536 * 255 + 32768)
// >> 16 = 255. The result fits a byte as long as each channel is within 0 to 255.
std::uint8_t luma(int r, int g, int b) {
  return static_cast<std::uint8_t>((19595 * r + 38470 * g + 7471 * b + 0x8000) >> 16);
}

// Truncates after clamping, so 127.9 becomes 127; a caller that wants rounding must round first.
std::uint8_t clip(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

struct GObjectUnref {
  void operator()(void* p) const { VX_POPPLER(g_object_unref)(p); }
};

// PDF sizes are in points, 72 to the inch: 144 dpi gives 2.0. Zero or a negative dpi selects 3.0,
// the same as 216 dpi.
double scaleOf(int dpi) { return dpi <= 0 ? 3.0 : dpi / 72.0; }

markweft::Logger& logger() {
  static markweft::Logger& l = markweft::getLogger("vellumix.pdfdiff");
  return l;
}

// A white page of the size of `page`.
PageImage blankLike(const PageImage& page) {
  PageImage white = page;
  std::fill(white.rgb.begin(), white.rgb.end(), std::uint8_t{255});
  return white;
}

// The page drawn for the output: the new page washed out with the overlay
// pasted through the mask over the area both pages share.
PageImage diffPage(const PageImage& base, const PageImage& now, const std::vector<std::uint8_t>& mask, int mw,
                   int mh, const DiffPdfOptions& opts) {
  // Background: contrast 0.7 towards the mean grey, then brightness 1.5.
  double sum = 0;
  const std::size_t n = static_cast<std::size_t>(now.width) * now.height;
  for (std::size_t i = 0; i < n; ++i) sum += luma(now.rgb[3 * i], now.rgb[3 * i + 1], now.rgb[3 * i + 2]);
  // The mean is rounded to a whole grey level; a page without pixels gets 0 instead of a division
  // by zero.
  const double mean = n ? std::floor(sum / static_cast<double>(n) + 0.5) : 0;
  PageImage out = now;
  // With a mean of 200, a channel of 100 goes to 60 + 70 = 130 and then to 195, while white goes
  // to 238 and is clamped back to 255. The intermediate value is cut to a whole number before the
  // brightness step.
  for (auto& c : out.rgb) {
    std::uint8_t contrasted = clip(mean * 0.3 + c * 0.7);
    c = clip(contrasted * 1.5);
  }
  auto shade = [](int g, int from, int to) {
    // Linear from `from` at 0 through white at 127 to `to` at 255.
    if (g <= 127) return clip(from + (255.0 - from) * g / 127.0);
    return clip(255.0 + (to - 255.0) * (g - 127) / 128.0);
  };
  // Relies on mw and mh not exceeding either page, since the same x and y index both. Each page
  // uses its own width as row length because the widths may differ. New-page pixels outside this
  // area keep the washed-out background.
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) {
      std::uint8_t m = mask[static_cast<std::size_t>(y) * mw + x];
      if (!m) continue;
      // Any non-zero difference then gets the full overlay colour, however faint it was.
      if (opts.maxdiff) m = 255;
      const std::size_t bi = (static_cast<std::size_t>(y) * base.width + x) * 3;
      const std::size_t ni = (static_cast<std::size_t>(y) * now.width + x) * 3;
      int sd[3];
      // Signed difference centred on 127, which stands for no change. Base 100 against new 150
      // gives -50 * 2 + 127 = 27, which shade() pulls towards opts.color; a lighter base pixel
      // lands above 127 and is pulled towards opts.oldcolor. Differences beyond about 64 levels
      // saturate.
      for (int c = 0; c < 3; ++c) sd[c] = std::clamp((base.rgb[bi + c] - now.rgb[ni + c]) * 2 + 127, 0, 255);
      const int g = luma(sd[0], sd[1], sd[2]);
      const double a = m / 255.0;
      for (int c = 0; c < 3; ++c) {
        const double ov = shade(g, opts.color[c], opts.oldcolor[c]);
        // Blends by mask strength: with m = 51, a is 0.2, so a background of 200 and an overlay of
        // 100 give 180. The rounding comes first because clip() truncates.
        out.rgb[ni + c] = clip(std::round(out.rgb[ni + c] * (1 - a) + ov * a));
      }
    }
  return out;
}

// The difference PDF written page by page as the pages are made, into a
// partial file beside `outname` that becomes `outname` only when finished;
// a writer dropped unfinished removes it.  Each image on a page of its
// page's size in points, the image covering it.
class DiffWriter {
 public:
  // Touches no file yet. The suffix is appended to the whole name, "a.pdf" becoming "a.pdf.part",
  // so both paths share a directory and finish() can simply rename.
  explicit DiffWriter(fs::path outname) : outname_(std::move(outname)), partial_(outname_) { partial_ += ".part"; }
  ~DiffWriter() { drop(); }
  DiffWriter(const DiffWriter&) = delete;
  DiffWriter& operator=(const DiffWriter&) = delete;

  void add(const PageImage& p) {
    // The surface is created with the first page, so a run that adds none leaves no partial file.
    // A non-null pdf_ is also what tells drop() that there is something to remove. Cairo reports
    // failure through the surface's status, which finish() reads.
    if (!pdf_) {
      pdf_ = VX_CAIRO(cairo_pdf_surface_create)(partial_.string().c_str(), p.ptWidth, p.ptHeight);
      // The mark by which a later run knows the file as its own to remove.
      VX_CAIRO(cairo_pdf_surface_set_metadata)(pdf_, CAIRO_PDF_METADATA_CREATOR, DiffPdfCreator);
      cr_ = VX_CAIRO(cairo_create)(pdf_);
    }
    // The size has to be set before anything is drawn on the page; it holds for the current page,
    // so it is repeated for each one.
    VX_CAIRO(cairo_pdf_surface_set_size)(pdf_, p.ptWidth, p.ptHeight);
    cairo_surface_t* img = VX_CAIRO(cairo_image_surface_create)(CAIRO_FORMAT_RGB24, p.width, p.height);
    VX_CAIRO(cairo_surface_flush)(img);
    unsigned char* data = VX_CAIRO(cairo_image_surface_get_data)(img);
    const int stride = VX_CAIRO(cairo_image_surface_get_stride)(img);
    // Cairo may pad its rows, so each row is located through the stride and not the width. The
    // data pointer is null for a failed surface, and the copy is then skipped.
    for (int y = 0; data && y < p.height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < p.width; ++x) {
        const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 3;
        // Cairo wants one native-endian 32-bit word per pixel with red in the higher bits: 0x12,
        // 0x34, 0x56 become 0xFF123456.
        row[x] = 0xFF000000u | (std::uint32_t(p.rgb[i]) << 16) | (std::uint32_t(p.rgb[i + 1]) << 8) | p.rgb[i + 2];
      }
    }
    VX_CAIRO(cairo_surface_mark_dirty)(img);
    VX_CAIRO(cairo_save)(cr_);
    // Maps pixels to points: a page 612 points wide and 1836 pixels across is scaled by 1/3. The
    // save and restore around it keep the scale from building up over the pages.
    VX_CAIRO(cairo_scale)(cr_, p.ptWidth / p.width, p.ptHeight / p.height);
    VX_CAIRO(cairo_set_source_surface)(cr_, img, 0, 0);
    VX_CAIRO(cairo_paint)(cr_);
    VX_CAIRO(cairo_restore)(cr_);
    VX_CAIRO(cairo_show_page)(cr_);
    VX_CAIRO(cairo_surface_destroy)(img);
    ++pages_;
  }

  int pages() const { return pages_; }

  // Finishes the file and puts it at `outname`.
  void finish() {
    // Needs at least one add() before it, as the surface does not exist until then. The context
    // goes before its surface, and the status is read between finishing and destroying, because
    // finishing writes the end of the file and can itself fail.
    VX_CAIRO(cairo_destroy)(cr_);
    cr_ = nullptr;
    VX_CAIRO(cairo_surface_finish)(pdf_);
    cairo_status_t st = VX_CAIRO(cairo_surface_status)(pdf_);
    VX_CAIRO(cairo_surface_destroy)(pdf_);
    // From here the destructor does nothing, so both failure paths below remove the partial file
    // themselves.
    pdf_ = nullptr;
    std::error_code ec;
    if (st != CAIRO_STATUS_SUCCESS) {
      fs::remove(partial_, ec);
      throw FileAccessError("Cannot write " + outname_.string() + ": " + VX_CAIRO(cairo_status_to_string)(st));
    }
    // Replaces an existing file at the target, which stays untouched until this point.
    fs::rename(partial_, outname_, ec);
    if (ec) {
      fs::remove(partial_, ec);
      throw FileAccessError("Cannot write " + outname_.string());
    }
  }

 private:
  // Does nothing when no page was added or finish() has already run. The surface is finished
  // before the removal so that cairo has closed the file.
  void drop() {
    if (!pdf_) return;
    VX_CAIRO(cairo_destroy)(cr_);
    VX_CAIRO(cairo_surface_finish)(pdf_);
    VX_CAIRO(cairo_surface_destroy)(pdf_);
    pdf_ = nullptr;
    std::error_code ec;
    fs::remove(partial_, ec);
  }

  // The order matters: partial_ is initialised from outname_, and members are initialised in the
  // order they are declared.
  fs::path outname_, partial_;
  cairo_surface_t* pdf_ = nullptr;
  cairo_t* cr_ = nullptr;
  int pages_ = 0;
};

// The page digests of `pdf`; none when it cannot be read for them (the
// pages are then all rendered).
std::vector<std::string> digestsOf(const fs::path& pdf) {
  try {
    return pageDigests(PdfDocument::open(pdf));
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so without this handler the next one would turn
    // running out of memory into "no digests".
    throw;
  } catch (const std::exception& e) {
    MW_DEBUG(logger(), "No page digests for " + pdf.string() + ": " + e.what());
    return {};
  }
}

}  // namespace

PdfPages::PdfPages(const fs::path& pdf, int dpi) : scale_(scaleOf(dpi)) {
  GError* err = nullptr;
  // GLib accepts only absolute paths here. The document is opened only if the conversion worked,
  // so err carries the error of one call at most.
  gchar* uri = VX_POPPLER(g_filename_to_uri)(fs::absolute(pdf).string().c_str(), nullptr, &err);
  PopplerDocument* doc = uri ? VX_POPPLER(poppler_document_new_from_file)(uri, nullptr, &err) : nullptr;
  VX_POPPLER(g_free)(uri);
  if (!doc) {
    std::string why = err ? err->message : "";
    if (err) VX_POPPLER(g_error_free)(err);
    throw InvalidValueError("Cannot read PDF " + pdf.string() + ": " + why);
  }
  // The deleter gives back the one reference received from Poppler when the last owner lets go.
  doc_ = std::shared_ptr<void>(doc, [](void* p) { VX_POPPLER(g_object_unref)(p); });
}

int PdfPages::size() const {
  return VX_POPPLER(poppler_document_get_n_pages)(static_cast<PopplerDocument*>(doc_.get()));
}

// Returns nothing for a page that cannot be fetched or is less than one pixel in either direction.
// Running out of memory is thrown as bad_alloc, which callers treat as the end of the sequence;
// other surface errors become InvalidValueError.
std::optional<PageImage> PdfPages::render(int index) const {
  std::unique_ptr<PopplerPage, GObjectUnref> pg(
      VX_POPPLER(poppler_document_get_page)(static_cast<PopplerDocument*>(doc_.get()), index));
  if (!pg) return std::nullopt;
  double pw = 0, ph = 0;
  VX_POPPLER(poppler_page_get_size)(pg.get(), &pw, &ph);
  PageImage img;
  img.ptWidth = pw;
  img.ptHeight = ph;
  // Pixel sizes are cut, not rounded: 595.28 points at scale 3.0 give 1785 pixels. The exact size
  // in points is kept beside them for the output page.
  img.width = static_cast<int>(pw * scale_);
  img.height = static_cast<int>(ph * scale_);
  if (img.width <= 0 || img.height <= 0) return std::nullopt;
  cairo_surface_t* surf = VX_CAIRO(cairo_image_surface_create)(CAIRO_FORMAT_ARGB32, img.width, img.height);
  // Cairo returns an error surface rather than null, so the status has to be checked before
  // drawing.
  if (cairo_status_t st = VX_CAIRO(cairo_surface_status)(surf); st != CAIRO_STATUS_SUCCESS) {
    VX_CAIRO(cairo_surface_destroy)(surf);
    if (st == CAIRO_STATUS_NO_MEMORY) throw std::bad_alloc();
    throw InvalidValueError("Cannot render page " + std::to_string(index + 1) + " at this resolution: " +
                            VX_CAIRO(cairo_status_to_string)(st));
  }
  cairo_t* cr = VX_CAIRO(cairo_create)(surf);
  VX_CAIRO(cairo_scale)(cr, scale_, scale_);
  // A PDF page brings no paper of its own; without this fill, unpainted areas would stay
  // transparent black.
  VX_CAIRO(cairo_set_source_rgb)(cr, 1, 1, 1);
  VX_CAIRO(cairo_paint)(cr);
  VX_POPPLER(poppler_page_render)(pg.get(), cr);
  VX_CAIRO(cairo_destroy)(cr);
  VX_CAIRO(cairo_surface_flush)(surf);
  const unsigned char* data = VX_CAIRO(cairo_image_surface_get_data)(surf);
  const int stride = VX_CAIRO(cairo_image_surface_get_stride)(surf);
  // The surface is a raw pointer, so it must be released by hand if this large allocation throws.
  try {
    img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
  } catch (...) {
    VX_CAIRO(cairo_surface_destroy)(surf);
    throw;
  }
  for (int y = 0; y < img.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < img.width; ++x) {
      const std::uint32_t px = row[x];  // opaque after the white fill: the colour itself
      const std::size_t o = (static_cast<std::size_t>(y) * img.width + x) * 3;
      img.rgb[o] = (px >> 16) & 0xFF;
      img.rgb[o + 1] = (px >> 8) & 0xFF;
      img.rgb[o + 2] = px & 0xFF;
    }
  }
  VX_CAIRO(cairo_surface_destroy)(surf);
  return img;
}

// The callback takes over each image and stops the run by returning false. Undrawable pages are
// skipped without renumbering, so the index passed is still the position in the PDF. Only a
// bad_alloc from rendering is caught; one from the callback goes through to the caller.
void pdfimages(const fs::path& pdf, int dpi, const std::function<bool(int, PageImage&&)>& page) {
  PdfPages pages(pdf, dpi);
  for (int i = 0; i < pages.size(); ++i) {
    std::optional<PageImage> img;
    try {
      img = pages.render(i);
    } catch (const std::bad_alloc&) {
      return;  // out of memory: the sequence ends
    }
    if (img && !page(i, std::move(*img))) return;
  }
}

// Any doubt counts as "not ours": a missing or unreadable file or one without a creator gives
// false, and createDiff() then leaves the file alone.
bool isDiffPdf(const fs::path& pdf) {
  std::error_code ec;
  if (!fs::is_regular_file(pdf, ec)) return false;
  GError* err = nullptr;
  gchar* uri = VX_POPPLER(g_filename_to_uri)(fs::absolute(pdf).string().c_str(), nullptr, &err);
  PopplerDocument* doc = uri ? VX_POPPLER(poppler_document_new_from_file)(uri, nullptr, &err) : nullptr;
  VX_POPPLER(g_free)(uri);
  if (err) VX_POPPLER(g_error_free)(err);
  if (!doc) return false;
  gchar* creator = VX_POPPLER(poppler_document_get_creator)(doc);
  // The view points into the string Poppler handed over, so the comparison has to come before the
  // g_free.
  const bool ours = creator && std::string_view(creator) == DiffPdfCreator;
  VX_POPPLER(g_free)(creator);
  VX_POPPLER(g_object_unref)(doc);
  return ours;
}

DiffPdfResult createDiff(const fs::path& pdfname, const fs::path& othername, const fs::path& outname,
                         const DiffPdfOptions& opts, const DiffErrorReporter& doError) {
  DiffStats stats;
  return createDiff(pdfname, othername, outname, opts, doError, stats);
}

// The result holds the written path if any, a status and the one-based numbers of the differing
// pages. Status 0 covers both a written file and no differences, 2 a missing base PDF, 3 a new
// page larger than its base, and 4 an old difference PDF that could not be deleted. Unreadable
// input and failed writing are thrown.
DiffPdfResult createDiff(const fs::path& pdfname, const fs::path& othername, const fs::path& outname,
                         const DiffPdfOptions& opts, const DiffErrorReporter& doError, DiffStats& stats) {
  std::error_code ec;
  if (!fs::exists(othername, ec)) return {std::nullopt, 2, {}};
  // Compares the files themselves, so another spelling of the path or a link is caught as well. If
  // the output does not exist yet, the call reports an error in ec and returns false.
  for (const fs::path& in : {pdfname, othername})
    if (fs::equivalent(in, outname, ec))
      throw InvalidValueError("The difference PDF cannot be written over its input " + in.string());
  PdfPages nowPages(pdfname, opts.dpi), basePages(othername, opts.dpi);
  // Pages that draw the same need no rendering when only differences are
  // written.
  std::vector<std::string> nowDigests, baseDigests;
  if (opts.onlydiffs) {
    nowDigests = digestsOf(pdfname);
    baseDigests = digestsOf(othername);
  }
  // The bounds checks also cover a failed digest run: an empty list matches no page, so all are
  // rendered.
  auto sameDigest = [&](int i) {
    const auto at = static_cast<std::size_t>(i);
    return at < nowDigests.size() && at < baseDigests.size() && nowDigests[at] == baseDigests[at];
  };
  // Any return or exception before finish() destroys this writer, which removes the partial file.
  DiffWriter collected(outname);
  bool hasdiffs = false;
  std::vector<int> differing;
  // Runs to the longer of the two PDFs so that added or removed pages at the end are visited.
  const int count = std::max(nowPages.size(), basePages.size());
  for (int i = 0; i < count; ++i) {
    if (opts.onlydiffs && i < nowPages.size() && i < basePages.size() && sameDigest(i)) {
      ++stats.passed;
      continue;
    }
    std::optional<PageImage> now, base;
    try {
      if (i < nowPages.size()) {
        now = nowPages.render(i);
        ++stats.rendered;
      }
      if (i < basePages.size()) {
        base = basePages.render(i);
        ++stats.rendered;
      }
    } catch (const std::bad_alloc&) {
      break;  // out of memory: the comparison ends here
    }
    // A page that only one PDF has is compared with a blank page of its
    // size, and differs whatever it shows: the page count changed.
    const bool extra = i >= nowPages.size() || i >= basePages.size();
    if (extra && i >= nowPages.size() && base) now = blankLike(*base);
    if (extra && i >= basePages.size() && now) base = blankLike(*now);
    if (!now || !base) continue;  // a page that cannot be drawn is passed over
    const int mw = std::min(base->width, now->width), mh = std::min(base->height, now->height);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(mw) * mh);
    std::array<std::size_t, 256> hist{};
    for (int y = 0; y < mh; ++y)
      for (int x = 0; x < mw; ++x) {
        const std::size_t bi = (static_cast<std::size_t>(y) * base->width + x) * 3;
        const std::size_t ni = (static_cast<std::size_t>(y) * now->width + x) * 3;
        // The mask is the luma of the absolute channel differences. A red difference of 10 gives
        // 3, while a blue difference of 1 rounds down to 0 and is not seen.
        std::uint8_t g = luma(std::abs(base->rgb[bi] - now->rgb[ni]), std::abs(base->rgb[bi + 1] - now->rgb[ni + 1]),
                              std::abs(base->rgb[bi + 2] - now->rgb[ni + 2]));
        mask[static_cast<std::size_t>(y) * mw + x] = g;
        ++hist[g];
      }
    double strength = 0;
    // Levels up to 12 add nothing, so slight rendering noise does not count. Two pixels at level
    // 255 give 510 / 256 = 1.99 and stay under the threshold of 2.0 used below; three give 2.99
    // and pass.
    for (int l = 13; l < 256; ++l) strength += static_cast<double>(l) * hist[l] / 256.0;
    const bool any = std::any_of(hist.begin() + 1, hist.end(), [](std::size_t c) { return c > 0; });
    // A page below the threshold is left out with onlydiffs; otherwise it is still written, faint
    // overlay included, but not listed as differing.
    if (!extra && (!any || strength < 2.0)) {
      if (opts.onlydiffs) continue;
    } else {
      // The overlap has to cover the whole new page. Giving up here discards the pages collected
      // so far, while the list still names those found to differ.
      if (mw < now->width || mh < now->height) {
        if (doError) doError("Page sizes differ between output and base. Cannot create a difference.",
                             "Difference Error");
        return {std::nullopt, 3, differing};
      }
      hasdiffs = true;
      differing.push_back(i + 1);
    }
    collected.add(diffPage(*base, *now, mask, mw, mh, opts));
    // The limit counts pages written, including unchanged ones when onlydiffs is off. Later pages
    // are not compared, so the list of differing pages ends here too. Zero or less means no limit.
    if (opts.limit > 0 && collected.pages() >= opts.limit) break;
  }
  // Pages collected without one real difference are not finished; the writer drops them on return.
  if (hasdiffs && collected.pages() > 0) {
    collected.finish();
    return {outname, 0, differing};
  }
  // No differences: an old difference PDF of ours goes; any other file at
  // that path is the user's and stays.
  if (fs::exists(outname, ec)) {
    if (!isDiffPdf(outname)) {
      MW_INFO(logger(), "No differences; " + outname.string() +
                            " was left as it is: it is not a difference PDF written by this program.");
      return {std::nullopt, 0, {}};
    }
    fs::remove(outname, ec);
    if (ec) {
      MW_WARNING(logger(),
                 "No changes were detected between the two PDFs, but the (old) _diff PDF appears to be open and so "
                 "cannot be deleted.");
      return {std::nullopt, 4, {}};
    }
    MW_INFO(logger(), "No differences; the old difference PDF " + outname.string() + " was removed.");
  }
  return {std::nullopt, 0, {}};
}

// Takes exactly six hex digits in either case, without a leading "#": "FF8000" gives 255, 128, 0.
// Anything else gives no value.
std::optional<std::array<int, 3>> hexColour(std::string_view s) {
  if (s.size() != 6) return std::nullopt;
  std::array<int, 3> out{};
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    for (int k = 0; k < 2; ++k) {
      char c = s[static_cast<std::size_t>(2 * i + k)];
      // Yields -1 for a character that is no hex digit, which rejects the whole string.
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out[static_cast<std::size_t>(i)] = v;
  }
  return out;
}

// Fills the createDiff slot and hands the other parts back as they came. The lambda calls the
// overload without statistics, so the counts are dropped on this path.
ViewParts withDiffPdf(ViewParts parts) {
  parts.createDiff = [](const fs::path& pdf, const fs::path& base, const fs::path& out, const DiffPdfOptions& opts,
                        const DiffErrorReporter& doError) { return createDiff(pdf, base, out, opts, doError); };
  return parts;
}

}  // namespace vellumix
