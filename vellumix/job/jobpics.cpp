// Picture files for a print job: reading and writing images through
// libvips, the pixel work on 8-bit buffers, and copying into "tmpPics".
#include "vellumix/job/jobpics.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lazylib.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/textprep/dbl.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Starts the library at the first call and remembers the outcome for later ones. A failed start is
// not tried again: each later call returns false as well. The once flag keeps threads that arrive
// together from starting it twice.
bool startVips() {
  static bool ok = false;
  static std::once_flag once;
  std::call_once(once, [] { ok = VX_VIPS(vips_init)("vellumix") == 0; });
  return ok;
}

// Owns one reference to a libvips image.
struct VipsRef {
  VipsImage* img = nullptr;
  VipsRef() = default;
  explicit VipsRef(VipsImage* i) : img(i) {}
  // A copy would release the same reference a second time.
  VipsRef(const VipsRef&) = delete;
  VipsRef& operator=(const VipsRef&) = delete;
  ~VipsRef() {
    if (img) VX_VIPS(g_object_unref)(img);
  }
  // For libvips calls that store a new image through a pointer. Use it while the holder is empty:
  // an image already held would be overwritten without being released.
  VipsImage** out() { return &img; }
};

// The library's last message for this thread's failure (the message buffer
// is the library's own, cleared after reading).
std::string vipsMessage() {
  std::string msg = markweft::strip(VX_VIPS(vips_error_buffer)());
  VX_VIPS(vips_error_clear)();
  return msg;
}

std::string lowerExt(const fs::path& p) { return markweft::lowerAscii(p.extension().string()); }

// The 601 luma of one RGB pixel, with the rounding of fixed-point code.
std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>((r * 19595 + g * 38470 + b * 7471 + 0x8000) >> 16); }

}  // namespace

// With 8-bit samples this is also the number of bytes per pixel, on which the offsets into
// `pixels` rest.
int Image::bands() const {
  switch (model) {
    case Model::Grey: return 1;
    case Model::RGB: return 3;
    case Model::RGBA:
    case Model::CMYK: return 4;
  }
  return 3;
}

// Gives each sample the same value, alpha and black included. So 255 means white in RGB but full
// ink in CMYK.
Image Image::blank(int width, int height, Model model, std::uint8_t value) {
  Image img{width, height, model, {}};
  // The cast comes first so that the product is formed in the wide type; 50000 x 50000 would not
  // fit an int.
  img.pixels.assign(static_cast<std::size_t>(width) * height * img.bands(), value);
  return img;
}

namespace {

// The image of `bytes` as its loader opens it: the header is read, the
// pixels only when asked for.  `strict`: a file cut short fails (when it
// is opened or when its pixels are read), never gives grey rows in their
// place; otherwise only its header must be whole.
VipsImage* openImage(const std::string& bytes, bool sequential, bool strict) {
  // The library reads from the buffer without copying it, so `bytes` must outlive the image.
  // Sequential access suits a single run from top to bottom; random access allows rows to be asked
  // for in another order.
  if (bytes.empty() || !startVips()) return nullptr;
  VipsImage* img = VX_VIPS(vips_image_new_from_buffer)(
      bytes.data(), bytes.size(), "", "fail_on", strict ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_NONE, "access",
      sequential ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM, nullptr);
  return img;  // (when null, the caller takes the library's message)
}

// The last value is the size of one sample in bytes: 1 for 8-bit data, 2 for 16-bit.
ImageHeader headerOf(VipsImage* img) {
  return {VX_VIPS(vips_image_get_width)(img), VX_VIPS(vips_image_get_height)(img), VX_VIPS(vips_image_get_bands)(img),
          static_cast<int>(VX_VIPS(vips_format_sizeof)(VX_VIPS(vips_image_get_format)(img)))};
}

// Both limits are inclusive. The signs are tested first, so the products are not formed from a
// zero or negative side.
bool withinBounds(const ImageHeader& h) {
  return h.width > 0 && h.height > 0 && h.pixels() <= MaxPicturePixels && h.decodedBytes() <= MaxPictureBytes;
}

}  // namespace

// Opens without the strict flag, so a file cut short after its header still gives its size.
// Whether the pixels are whole is left to decodesWhole and decodeImage.
std::optional<ImageHeader> imageHeader(const std::string& bytes) {
  VipsRef in(openImage(bytes, true, false));
  if (!in.img) {
    // Called to empty the message buffer, so that this failure is not taken for one of the next
    // picture.
    vipsMessage();
    return std::nullopt;
  }
  ImageHeader h = headerOf(in.img);
  if (h.width <= 0 || h.height <= 0) return std::nullopt;
  return h;
}

// No value means the picture fits. Otherwise the text names the limit that was broken, pixels
// before bytes. The millions are whole-number divisions, so 149.9 million is shown as 149.
std::optional<std::string> oversizeProblem(const fs::path& file, const ImageHeader& h) {
  if (withinBounds(h)) return std::nullopt;
  const std::uint64_t million = 1'000'000;
  std::string why = "Picture " + file.string() + " is left out: " + std::to_string(h.width) + " x " +
                    std::to_string(h.height) + " pixels";
  if (h.pixels() > MaxPicturePixels)
    return why + " (" + std::to_string(h.pixels() / million) + " million) are more than a page can use (at most " +
           std::to_string(MaxPicturePixels / million) + " million pixels)";
  return why + " in " + std::to_string(h.bands) + " bands decode to " + std::to_string(h.decodedBytes() / million) +
         " MB, more than a page can use (at most " + std::to_string(MaxPictureBytes / million) + " MB)";
}

// On success `problem` comes back empty; on failure it holds the library's message or, when there
// is none, a general reason.
bool decodesWhole(const std::string& bytes, std::string& problem) {
  VipsRef in(openImage(bytes, true, true));
  if (!in.img) {
    problem = vipsMessage();
    if (problem.empty()) problem = "it is not an image that can be read";
    return false;
  }
  if (!withinBounds(headerOf(in.img))) {
    problem = "it is larger than a page can use";
    return false;
  }
  // Every pixel is read, one strip at a time; nothing of the image is kept.
  // A strip that fails on a worker thread may leave only its message (the
  // sum still comes back), so the message counts as a failure too.
  VX_VIPS(vips_error_clear)();
  double mean = 0;
  const int rc = VX_VIPS(vips_avg)(in.img, &mean, nullptr);
  problem = vipsMessage();
  if (rc == 0 && problem.empty()) return true;
  if (problem.empty()) problem = "its data end early or are damaged";
  return false;
}

// Gives 8-bit pixels as CMYK when the file holds CMYK, otherwise as RGB or RGBA after conversion
// to sRGB. Every failure gives no value and leaves no reason behind, so the caller has to word its
// own message.
std::optional<Image> decodeImage(const std::string& bytes) {
  VipsRef in(openImage(bytes, false, true));
  if (!in.img) {
    vipsMessage();
    return std::nullopt;
  }
  if (!withinBounds(headerOf(in.img))) return std::nullopt;
  Image out;
  VipsRef conv;
  int rc;
  if (VX_VIPS(vips_image_guess_interpretation)(in.img) == VIPS_INTERPRETATION_CMYK &&
      VX_VIPS(vips_image_get_bands)(in.img) >= 4) {
    // Bands beyond the four inks are cut off. Releasing `four` at the end of the block is fine,
    // because the image made from it holds its own reference.
    VipsRef four;
    rc = VX_VIPS(vips_extract_band)(in.img, four.out(), 0, "n", 4, nullptr);
    if (rc == 0) rc = VX_VIPS(vips_cast_uchar)(four.img, conv.out(), nullptr);
    out.model = Image::Model::CMYK;
  } else {
    VipsRef srgb;
    rc = VX_VIPS(vips_colourspace)(in.img, srgb.out(), VIPS_INTERPRETATION_sRGB, nullptr);
    if (rc == 0) {
      int bands = VX_VIPS(vips_image_get_bands)(srgb.img);
      VipsRef cut;
      // `cut` stays empty unless there are more than four bands, and the cast below then takes the
      // sRGB image itself. Five bands are cut to four and count as RGBA.
      rc = bands > 4 ? VX_VIPS(vips_extract_band)(srgb.img, cut.out(), 0, "n", 4, nullptr) : 0;
      if (rc == 0) rc = VX_VIPS(vips_cast_uchar)(cut.img ? cut.img : srgb.img, conv.out(), nullptr);
      out.model = std::min(bands, 4) == 4 ? Image::Model::RGBA : Image::Model::RGB;
    }
  }
  if (rc != 0) {
    vipsMessage();
    return std::nullopt;
  }
  std::size_t size = 0;
  VX_VIPS(vips_error_clear)();
  // The operations above mostly set up a chain; this call runs it and computes the pixels, so
  // damaged data may show up only here.
  void* mem = VX_VIPS(vips_image_write_to_memory)(conv.img, &size);
  // (A strip that failed on a worker thread may leave only its message.)
  if (!vipsMessage().empty() && mem) {
    VX_VIPS(g_free)(mem);
    return std::nullopt;
  }
  // The check above has already taken the message, since it reads the buffer before it looks at
  // `mem`.
  if (!mem) return std::nullopt;
  out.width = VX_VIPS(vips_image_get_width)(conv.img);
  out.height = VX_VIPS(vips_image_get_height)(conv.img);
  auto* p = static_cast<std::uint8_t*>(mem);
  out.pixels.assign(p, p + size);
  // The block was allocated by the library and goes back through the library's own function, after
  // its content has been copied.
  VX_VIPS(g_free)(mem);
  // Later loops compute offsets from the width, height and model alone, so a buffer of another
  // size must not get out.
  if (out.pixels.size() != static_cast<std::size_t>(out.width) * out.height * out.bands()) return std::nullopt;
  return out;
}

// The file type follows from the extension of `path`. Every failure is thrown as an Error that
// carries the library's message where there is one.
void writeImage(const Image& img, const fs::path& path) {
  if (!startVips()) throw Error("The image library could not start");
  VipsRef mem(VX_VIPS(vips_image_new_from_memory_copy)(img.pixels.data(), img.pixels.size(), img.width, img.height,
                                               img.bands(), VIPS_FORMAT_UCHAR));
  if (!mem.img) throw Error("Cannot make the image " + path.string() + ": " + vipsMessage());
  // Four samples per pixel could be ink or RGB with alpha, so the meaning is set by hand before
  // the file is written.
  switch (img.model) {
    case Image::Model::Grey: mem.img->Type = VIPS_INTERPRETATION_B_W; break;
    case Image::Model::CMYK: mem.img->Type = VIPS_INTERPRETATION_CMYK; break;
    default: mem.img->Type = VIPS_INTERPRETATION_sRGB; break;
  }
  if (VX_VIPS(vips_image_write_to_file)(mem.img, path.c_str(), nullptr) != 0)
    throw Error("Cannot write the image " + path.string() + ": " + vipsMessage());
}

// Every change of model passes through RGB with an alpha value, one pixel at a time. Alpha is
// dropped on the way to a model without it, not blended; convertToJPGandResize therefore blends by
// itself.
Image convertImage(const Image& img, Image::Model model) {
  if (img.model == model) return img;
  Image out = Image::blank(img.width, img.height, model, 0);
  const int nb = img.bands(), ob = out.bands();
  const std::size_t n = static_cast<std::size_t>(img.width) * img.height;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* s = img.pixels.data() + i * nb;
    std::uint8_t* d = out.pixels.data() + i * ob;
    int r, g, b, a = 255;
    switch (img.model) {
      case Image::Model::Grey: r = g = b = s[0]; break;
      case Image::Model::CMYK:
        // Black adds to each ink, up to full cover: cyan 100 with black 50 gives red 105, and cyan
        // 200 with black 100 is capped and gives red 0.
        r = 255 - std::min(255, s[0] + s[3]);
        g = 255 - std::min(255, s[1] + s[3]);
        b = 255 - std::min(255, s[2] + s[3]);
        break;
      default:
        r = s[0], g = s[1], b = s[2];
        if (img.model == Image::Model::RGBA) a = s[3];
    }
    switch (model) {
      case Image::Model::Grey: d[0] = luma(r, g, b); break;
      case Image::Model::RGB: d[0] = r, d[1] = g, d[2] = b; break;
      case Image::Model::RGBA: d[0] = r, d[1] = g, d[2] = b, d[3] = a; break;
      case Image::Model::CMYK:
        // Black stays 0 here; moving the shared part of the inks into it is the work of cmytocmyk.
        d[0] = 255 - r, d[1] = 255 - g, d[2] = 255 - b, d[3] = 0;
        break;
    }
  }
  return out;
}

std::vector<std::uint8_t> greyOf(const Image& img) { return convertImage(img, Image::Model::Grey).pixels; }

// The smallest box around the pixels with a sample other than 0, alpha left out. Right and bottom
// lie one past the last such pixel: a single one at (3, 2) gives 3, 2, 4, 3. In CMYK a 0 means no
// ink, so there the box surrounds the inked part.
Box boundingBox(const Image& img) {
  const int colours = img.model == Image::Model::RGBA ? 3 : img.bands();
  // Starts inside out, so the first pixel found sets all four sides and a box never touched counts
  // as empty.
  Box box{img.width, img.height, 0, 0};
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = img.at(x, y);
      if (std::any_of(p, p + colours, [](std::uint8_t v) { return v != 0; })) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    }
  return box.empty() ? Box{} : box;
}

// Walks from `start` towards `end`, in either direction and without reading `end` itself, to the
// first line whose mean is above 8. For a line of 100 pixels the sum must exceed 800; exactly 800
// is still border.
std::optional<int> getBorder(int start, int end, int length, const std::function<long(int)>& read) {
  const int step = end >= start ? 1 : -1;
  for (int i = start; i != end; i += step)
    if (read(i) > 8L * length) return i;
  return std::nullopt;
}

// Trims in two steps: first to the box of samples other than 0, then inwards from each side past
// lines that are too dark on average. Brightness is taken from a grey copy, but the pixels kept
// come from the original in its own model.
Image cropBorder(const Image& img) {
  if (img.width <= 0 || img.height <= 0) return img;
  const std::vector<std::uint8_t> grey = greyOf(img);
  const Box bb = boundingBox(img);
  if (bb.empty()) return img;  // black throughout: nothing to keep but the picture
  auto g = [&](int x, int y) { return static_cast<long>(grey[static_cast<std::size_t>(y) * img.width + x]); };
  auto column = [&](int x) {
    long s = 0;
    for (int y = bb.top; y < bb.bottom; ++y) s += g(x, y);
    return s;
  };
  auto row = [&](int y) {
    long s = 0;
    for (int x = bb.left; x < bb.right; ++x) s += g(x, y);
    return s;
  };
  const int h = bb.bottom - bb.top, w = bb.right - bb.left;
  // All four scans measure within the same box, so the result of one side does not influence
  // another.
  auto left = getBorder(bb.left, bb.right, h, column);
  auto top = getBorder(bb.top, bb.bottom, w, row);
  // The scans from the right and the bottom end one before the first line, because the end is not
  // read and the first line must be.
  auto right = getBorder(bb.right - 1, bb.left - 1, h, column);
  auto bottom = getBorder(bb.bottom - 1, bb.top - 1, w, row);
  if (!left || !top || !right || !bottom) return img;  // no line bright enough
  // The scans give the last line to keep; the box wants the one after it.
  Box nb{*left, *top, *right + 1, *bottom + 1};
  if (nb.empty() || nb == Box{0, 0, img.width, img.height}) return img;
  Image out = Image::blank(nb.right - nb.left, nb.bottom - nb.top, img.model, 0);
  const std::size_t rowBytes = static_cast<std::size_t>(out.width) * img.bands();
  for (int y = nb.top; y < nb.bottom; ++y) std::copy_n(img.at(nb.left, y), rowBytes, out.at(0, y - nb.top));
  return out;
}

// Moves the ink shared by the three colours into black, in place. Samples 100, 80, 60 with black
// 20 become 40, 20, 0 with black 80. Where black would pass 255, only what fits is moved: with
// black 230 that is 25, leaving 75, 55, 35 and 255.
void cmytocmyk(Image& img) {
  if (img.model != Image::Model::CMYK) return;
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
    std::uint8_t* p = img.pixels.data() + i;
    int amount = std::min({p[0], p[1], p[2]});
    int k = p[3];
    if (k + amount > 255) {
      amount = 255 - k;
      k = 255;
    } else {
      k += amount;
    }
    p[0] = static_cast<std::uint8_t>(p[0] - amount);
    p[1] = static_cast<std::uint8_t>(p[1] - amount);
    p[2] = static_cast<std::uint8_t>(p[2] - amount);
    p[3] = static_cast<std::uint8_t>(k);
  }
}

// Width divided by height of the text block, for the full width and for one column, from lengths
// in millimetres. A page of 148 x 210 with margins of 12, both factors 1 and no gutter leaves 124
// x 164, a ratio of about 0.756.
PageRatios usablePageRatios(const TexModel& model) {
  auto mm = [&](std::string_view key) { return convert2mm(model.text(key)); };
  const double pageheight = mm("paper/height"), pagewidth = mm("paper/width"), margin = mm("paper/margins");
  const double colgap = model.number("document/colgutterfactor", 0) / 3;
  const double gutter = model.asBool("paper/ifaddgutter") ? mm("paper/gutter") : 0;
  const double height = pageheight - margin * model.number("paper/topmarginfactor", 1) -
                        margin * model.number("paper/bottommarginfactor", 1) - 22;
  // A height of 0 or less would give an infinite or negative ratio, and with it a senseless
  // picture width.
  if (height <= 0)
    throw Error("The page leaves no height for pictures (" + f2s(height) +
                " mm): check the paper height, the margins and the margin factors");
  const double full = pagewidth - gutter - 2 * margin;
  double col = full;
  // The fraction is cut before halving: 119.7 becomes 119 and then 59.5 for each column.
  if (model.text("paper/columns") == "2") col = std::trunc(pagewidth - colgap - gutter - 2 * margin) / 2;
  return {full / height, col / height};
}

// No value means that the picture is not widened. That is the case without a position, as the
// default "N" is not among the letters looked for.
std::optional<double> pictureRatio(const Picture& pic, const PageRatios& ratios) {
  std::string pgpos = pic.get("pgpos", "N");
  if (std::string_view("tbhp").find(pgpos) == std::string_view::npos) return std::nullopt;
  return pic.get("size").starts_with("span") ? ratios.span : ratios.column;
}

void dropVerseRefs(Picture& pic) {
  // The whole value has to be a bare reference: "3:16" and "3.16-18" match, "Mark 3:16" does not
  // and stays.
  static const markweft::Regex verseRef("\\s*\\d+[:.]\\d+(?:[-,\u2013\u2014]\\d+)?\\s*");
  // The names are gathered first because erasing a field while walking over the fields would
  // disturb the loop.
  std::vector<std::string> names;
  for (const auto& [name, value] : pic.fields)
    if (name.starts_with("ref")) names.push_back(name);
  for (const std::string& name : names)
    if (const std::string v = pic.get(name); verseRef.fullmatch(v)) pic.erase(name);
}

ColourModel pictureColourModel(const TexModel& model) {
  const bool placeholders = model.asBool("document/iffigplaceholders", std::nullopt, SettingValue("false"));
  return model.text("snippets/pdfoutput") == "CMYK" && !placeholders ? ColourModel::CMYK : ColourModel::RGB;
}

bool convertToJPGandResize(std::optional<double> ratio, const fs::path& source, const fs::path& target, bool crop,
                           ColourModel model, std::string& problem) {
  const Image::Model want = model == ColourModel::CMYK ? Image::Model::CMYK : Image::Model::RGB;
  std::optional<Image> read;
  try {
    // A file that cannot be read leaves `read` empty and so ends in the same message as one that
    // cannot be decoded.
    read = decodeImage(markweft::readFileBytes(source.string()));
  } catch (const std::exception&) {
  }
  if (!read || read->width <= 0 || read->height <= 0) {
    problem = "Picture " + source.string() + " is left out: it cannot be read to its end (cut short or damaged)";
    return false;
  }
  // Cropping comes before the ratio is tested, because it changes the shape of the picture.
  Image img = crop ? cropBorder(*read) : std::move(*read);
  const bool narrow = ratio && static_cast<double>(img.width) / img.height < *ratio;
  if (narrow || img.model == Image::Model::RGBA) {
    // A picture of 300 x 600 under a ratio of 0.75 gets a canvas 450 wide and starts at column 75,
    // with white on both sides.
    const int width = narrow ? static_cast<int>(img.height * *ratio) : img.width;
    const int left = (width - img.width) / 2;
    // The canvas is RGB even when CMYK is wanted, since 255 is white only there; the conversion
    // follows after the blending.
    Image canvas = Image::blank(width, img.height, Image::Model::RGB, 255);
    Image src = convertImage(img, Image::Model::RGBA);
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        const std::uint8_t* s = src.at(x, y);
        std::uint8_t* d = canvas.at(x + left, y);
        // Blends with white by alpha, with 127 added for rounding: a black sample with alpha 128
        // becomes 127. At full alpha the sample stays as it is.
        for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * s[3] + 255 * (255 - s[3]) + 127) / 255);
      }
    img = convertImage(canvas, want);
  } else {
    img = convertImage(img, want);
  }
  // Needed after the conversion, which leaves black at 0 for pixels that come from RGB.
  if (want == Image::Model::CMYK) cmytocmyk(img);
  try {
    writeImage(img, target);
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
  return true;
}

// Returns the name of the file written, which can differ from `targetName` in its extension;
// callers must use the returned one. No value means that the picture is left out, with the reason
// in `problem`.
std::optional<std::string> carefulCopy(std::optional<double> ratio, const fs::path& source, const fs::path& picdir,
                                       const std::string& targetName, bool crop, ColourModel model,
                                       std::string& problem) {
  fs::path target = picdir / targetName;
  // The name comes from the picture list: it must name a file in `picdir`
  // itself, never one reached through "..", a folder or an absolute path.
  if (!isPlainFileName(targetName)) {
    problem = "Error: Unable to copy " + source.string() + "\n       image to " + target.string() +
              " in tmpPics folder (not a plain file name: " + targetName + ")";
    return std::nullopt;
  }
  const std::string ext = lowerExt(source);
  // A PDF goes its own way before any image check, as the size and pixel tests below are for
  // images.
  if (ext.starts_with(".pdf")) {
    try {
      copyPdf(source, target);
      return targetName;
    } catch (const std::exception& e) {
      problem = "Error: Unable to copy " + source.string() + "\n       image to " + target.string() +
                " in tmpPics folder (" + e.what() + ")";
      return std::nullopt;
    }
  }
  std::string bytes;
  // The error code keeps a missing file from throwing. `bytes` then stays empty, and the header
  // check below reports it.
  std::error_code ec;
  if (fs::is_regular_file(source, ec)) {
    try {
      bytes = markweft::readFileBytes(source.string());
    } catch (const std::exception&) {
    }
  }
  std::optional<ImageHeader> header = imageHeader(bytes);
  if (!header) {
    problem = "Failed to get size of (image) file: " + source.string();
    return std::nullopt;
  }
  // Refused from the header alone, before any pixel is decoded.
  if (auto why = oversizeProblem(source, *header)) {
    problem = *why;
    return std::nullopt;
  }
  const int w = header->width, h = header->height;
  const bool narrow = ratio && static_cast<double>(w) / h < *ratio;
  // Widened with white to the text block's shape, a tall picture grows:
  // the widened one is bounded too.
  if (const double widened = narrow ? std::floor(h * *ratio) * h : 0; widened > MaxPicturePixels) {
    problem = "Picture " + source.string() + " is left out: " + std::to_string(w) + " x " + std::to_string(h) +
              " pixels widened to the shape of the text block are " + std::to_string(std::llround(widened / 1e6)) +
              " million, more than a page can use (at most " + std::to_string(MaxPicturePixels / 1'000'000) +
              " million pixels)";
    return std::nullopt;
  }
  // These cases are written anew as JPEG, so "fig.png" becomes "fig.jpg". Other files are copied
  // byte for byte and keep the name they were given.
  if (crop || narrow || ext == ".tif" || ext == ".tiff" || ext == ".png") {
    target.replace_extension(".jpg");
    if (!convertToJPGandResize(ratio, source, target, crop, model, problem)) return std::nullopt;
    return target.filename().string();
  }
  // A file copied as it is must show what it holds: one cut short would
  // print as an empty frame.
  if (std::string why; !decodesWhole(bytes, why)) {
    // Only the first line of the reason is used, to keep the message short.
    problem = "Picture " + source.string() + " is left out: it cannot be read to its end (" +
              markweft::strip(why.substr(0, why.find('\n'))) + ")";
    return std::nullopt;
  }
  // Overwrites, so a picture left from an earlier run is replaced.
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    problem = "Error: Unable to copy " + source.string() + "\n       image to " + target.string() + " in tmpPics folder";
    return std::nullopt;
  }
  return target.filename().string();
}

}  // namespace vellumix
