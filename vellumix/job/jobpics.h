// The pictures of a print job: each found image is copied into the print
// folder's "tmpPics" as XeTeX can place it, converted to JPEG on the way
// when it must be cropped of dark borders, widened with white to the shape
// of the text block, or is a TIFF or PNG; CMYK output gets CMYK pictures
// with their grey part moved to K.
//
// Images are read and written through libvips (JPEG, PNG, TIFF and more);
// the pixel work (grey, bounding box, border scan, compositing, colour
// models) is done here on 8-bit buffers so that results do not depend on
// the library's own conversions.  libvips is started once per process and
// nothing here changes any other process-wide state.  PDF pictures are
// copied through qpdf, whose warnings stay with that one copy.
//
// The functions may run on any thread; each picture is read whole into
// memory before it is converted, so its file is closed meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vellumix/services/picturebounds.h"

namespace vellumix {

class TexModel;
class Picture;

// An 8-bit image in memory: pixels row by row, `bands` bytes each.
struct Image {
  enum class Model { Grey, RGB, RGBA, CMYK };
  int width = 0, height = 0;
  Model model = Model::RGB;
  std::vector<std::uint8_t> pixels;

  int bands() const;
  std::uint8_t* at(int x, int y) { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * bands(); }
  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * bands();
  }
  static Image blank(int width, int height, Model model, std::uint8_t value);
};

// What an image file's header says, read without decoding its pixels.
struct ImageHeader {
  int width = 0, height = 0, bands = 0;
  int sampleBytes = 1;  // bytes per band of one pixel
  std::uint64_t pixels() const { return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height); }
  std::uint64_t decodedBytes() const { return pixels() * bands * sampleBytes; }
};
// The header of an image file's bytes, or no value when it cannot be read.
std::optional<ImageHeader> imageHeader(const std::string& bytes);
// Why a picture of this header is refused ("<file>: 50000 x 50000 pixels
// (2500 million) is more than a page can use ..."), or no value.
std::optional<std::string> oversizeProblem(const std::filesystem::path& file, const ImageHeader& header);
// Whether the image's data decode to their end: a file cut short, or whose
// data are damaged, does not.  `problem` says why not.
bool decodesWhole(const std::string& bytes, std::string& problem);

// Reads an image file's bytes (JPEG, PNG, TIFF, ...): CMYK stays CMYK, any
// other image becomes 8-bit RGB or RGBA.  No value when it cannot be read,
// is cut short, or is larger than the bounds above (never decoded then).
std::optional<Image> decodeImage(const std::string& bytes);
// Writes `img`; the extension chooses the format (".jpg": JPEG with the
// library's default quality).  Throws Error when it cannot.
void writeImage(const Image& img, const std::filesystem::path& path);

// The image converted to `model` (from CMYK: R = 255 - min(255, C + K);
// to CMYK: C = 255 - R, M = 255 - G, Y = 255 - B, K = 0; alpha dropped).
Image convertImage(const Image& img, Image::Model model);
// The image's grey values (ITU-R 601 luma, rounded).
std::vector<std::uint8_t> greyOf(const Image& img);

// A box: left, top, right, bottom (right and bottom exclusive).
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const Box&) const = default;
};
// The box of pixels that are not 0 in every colour band; empty when none.
Box boundingBox(const Image& img);
// The first line from `start` towards `end` (exclusive; either direction)
// whose sum of values from `read(line)` exceeds 8 times `length`; no value
// when none does.
std::optional<int> getBorder(int start, int end, int length, const std::function<long(int)>& read);
// The image without its dark border lines (mean grey 8 or less); unchanged
// when nothing is trimmed or nothing would be left.
Image cropBorder(const Image& img);
// Moves the grey part of every CMYK pixel into K.
void cmytocmyk(Image& img);

// Width-to-height ratios of the text block: for pictures across the page
// and for pictures one column wide (mm from the job's settings).  A usable
// height of 0 or less throws Error with a message naming the settings.
struct PageRatios {
  double span = 0, column = 0;
};
PageRatios usablePageRatios(const TexModel& model);

// The ratio a picture must at least have: span or column by its size, but
// only for position codes that are part of "tbhp" (absent counts as "N").
std::optional<double> pictureRatio(const Picture& pic, const PageRatios& ratios);

// Hidden references: takes off the picture every reference field (ref, and
// a diglot column's refR...) that holds a chapter and verse reference
// ("1:5", "2.4-6"); a reference in words stays.
void dropVerseRefs(Picture& pic);

enum class ColourModel { RGB, CMYK };
// CMYK for output format "CMYK" without picture placeholders.
ColourModel pictureColourModel(const TexModel& model);

// Converts `source` to a JPEG at `target` (see the file comment); false
// with `problem` set when the source cannot be read or the result written.
bool convertToJPGandResize(std::optional<double> ratio, const std::filesystem::path& source,
                           const std::filesystem::path& target, bool crop, ColourModel model, std::string& problem);

// Copies or converts one picture into `picdir` under `targetName`; gives the
// name written (the same stem with ".jpg" when converted), or no value with
// `problem` set when the picture could not be read or copied, is larger
// than a page can use (refused from its header), or does not decode to its
// end (a file cut short is never copied as it is).
std::optional<std::string> carefulCopy(std::optional<double> ratio, const std::filesystem::path& source,
                                       const std::filesystem::path& picdir, const std::string& targetName,
                                       bool crop, ColourModel model, std::string& problem);

// Writes the PDF `source` anew as `target` through qpdf; throws what qpdf
// throws for a file it cannot read or write.
void copyPdf(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vellumix
