/*
 * Converts the colours of a PDF to CMYK, grey, ICC-based RGB or black plus one spot ink.
 * fixpdffile picks the mode and a Rewriter takes the pages in turn: parsepage rewrites the content
 * streams, then follows the resources to forms, images, patterns, shadings, colour spaces and Type
 * 3 glyphs. StreamParser collects operands and hands each finished operator to Rewriter::handle,
 * which writes a replacement or has the source copied. Most changes are queued as closures and run
 * only once the whole page has been read without an error. Spot mode goes over the pages twice,
 * first to measure and then to write.
 */
#include "vellumix/pdf/fixcol.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "vellumix/pdf/meshdata.h"
#include "vellumix/pdf/pdfimage.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

namespace {

using Handle = QPDFObjectHandle;

bool isRgbSpace(Handle cs) {
  return layoutOf(cs) == PixelLayout::RGB;
}

// Cuts down rather than rounds: 0.5 gives 127.5, then 127, then "7F". fixpdfspot builds the name
// of the spot ink from three such pairs.
std::string hex2(double v) {
  static const char digits[] = "0123456789ABCDEF";
  // Clamped before the conversion: a value out of int's range has none.
  int i = static_cast<int>(std::clamp(v * 255, 0.0, 255.0));
  return {digits[i / 16], digits[i % 16]};
}

// One operand of a content-stream operator with its place in the stream.
struct Operand {
  // Mutable so that number and convertInline can query the handle through a const Operand.
  mutable Handle obj;
  // Byte positions in the text being parsed. Operators that stay unchanged are copied from the
  // source by them, not written anew from the objects.
  std::size_t offset, length;
};

// A colour component as a reader of PDF takes it: clamped to 0..1.
double component(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// Throws on anything but a number, which makes parsepage drop the queued work of the whole page.
// Numbers outside 0..1 are clamped, not refused.
double number(const Operand& o, const std::string& op) {
  if (!o.obj.isNumber()) throw InvalidValueError("colour operand " + o.obj.unparse() + " of " + op + " is not a number");
  return component(o.obj.getNumericValue());
}

// The spot colour a write pass paints with.
struct Spot {
  // False means that there is no spot ink to paint with, and every converted colour then becomes
  // grey.
  bool hashue = false;
  // h is the wanted hue and range the distance from it that still counts. s and v are the highest
  // saturation and value the read pass found; the read pass itself needs only h and range.
  double h = 0, s = 0, v = 0, range = 0;
  Handle separation, deviceN;
};

// The colour spaces a content stream selects with cs / CS that need its
// colour operands converted: RGB spaces, and patterns whose colour is RGB
// (uncoloured tiling patterns).
enum class SpaceKind { Other, Rgb, PatternRgb };

// Work done for a page only when the whole page converted.
using Pending = std::vector<std::function<void()>>;

class Rewriter;

// Collects a content stream's tokens and writes the converted stream.
class StreamParser : public QPDFObjectHandle::ParserCallbacks {
 public:
  // Keeps only a view of the text, which must outlive the parser and be byte for byte what qpdf
  // parses, since the operand offsets index into it.
  StreamParser(Rewriter& rw, std::string_view text, Handle resources) : rw_(rw), text_(text), resources_(resources) {}
  void handleObject(Handle obj, size_t offset, size_t length) override;
  void handleEOF() override {}
  // Moves the text out, so it can be taken only once, after parsing.
  std::string result() { return std::move(out_); }

 private:
  void line(std::string_view s) {
    if (!out_.empty()) out_ += "\r\n";
    out_ += s;
  }
  std::string_view source(std::size_t from, std::size_t to) const { return text_.substr(from, to - from); }
  void inlineImage(std::size_t start, std::size_t end);

  Rewriter& rw_;
  std::string_view text_;
  Handle resources_;
  std::vector<Operand> operands_;
  // True from BI until EI. If it is still set when parsing ends, parsestream refuses the stream.
  bool inImage_ = false;
  std::size_t imageStart_ = 0;
  // The keys and values between BI and ID, in turn, kept until EI so that convertInline sees them
  // together with the data.
  std::vector<Operand> imageDict_;
  Handle imageData_;
  std::string out_;
  friend class Rewriter;
  // Colour space state: what the current fill / stroke space is, kept per
  // q/Q level.
  std::vector<std::pair<SpaceKind, SpaceKind>> stack_{{SpaceKind::Other, SpaceKind::Other}};
};

class Rewriter {
 public:
  Rewriter(PdfDocument& doc, ColourMode mode, ColourReport& report) : doc_(doc), mode_(mode), report_(report) {}

  // When set, colour and visitImage only raise maxS and maxV, and the text the parser produces is
  // dropped by rewriteStream.
  bool readPass = false;  // spot analysis: nothing is changed
  Spot spot;
  double maxS = 0, maxV = 0;  // spot analysis results
  Handle iccSpace;            // rgbx4: the ICCBased space added to resources

  // Works in two phases: the walk reads and converts, queueing its changes in pending, and the
  // queue runs after the walk has ended. An exception in between leaves the queue unrun and adds a
  // problem to the report, and the next page goes on as usual.
  void parsepage(Handle page, int pageno) {
    Pending pending;
    std::set<QPDFObjGen> visiting;
    try {
      auto resources = page.getKey("/Resources");
      if (!resources.isDictionary()) {
        resources = Handle::newDictionary();
        // These two modes add colour space names through spaceName while the text is being
        // rewritten, so the new dictionary has to hang on the page already.
        if (mode_ == ColourMode::RGBx4 || mode_ == ColourMode::Spot) page.replaceKey("/Resources", resources);
      }
      auto contents = page.getKey("/Contents");
      std::vector<Handle> streams;
      if (contents.isStream()) streams.push_back(contents);
      else if (contents.isArray())
        for (auto& c : contents.getArrayAsVector())
          if (c.isStream()) streams.push_back(c);
      for (auto& s : streams) rewriteStream(s, resources, pending, visiting);
      visitResources(resources, pending, visiting);
      visitAppearances(page, pending, visiting);
      convertGroup(page, pending);
      if (mode_ == ColourMode::CMYK) convertAnnotColours(page, pending);
    } catch (const std::exception& e) {
      report_.problems.push_back("page " + std::to_string(pageno) + ": " + e.what() + "; the page is left as it was");
      return;
    }
    for (auto& f : pending) f();
    // Merged only after success: an object first met on a page that failed can still be converted
    // by a later page that uses it.
    visited_.insert(visiting.begin(), visiting.end());
  }

  // Rewrites one stream's text; `resources` are those the stream draws with.
  std::string parsestream(std::string_view text, Handle resources, Pending& pending, std::set<QPDFObjGen>& visiting) {
    // qpdf parses a stream object, so the text is wrapped in a temporary one. Its bytes equal
    // `text`, which makes the reported offsets valid for the parser's view.
    auto temp = Handle::newStream(&doc_.qpdf(), std::string(text));
    StreamParser parser(*this, text, resources);
    pending_ = &pending;
    visiting_ = &visiting;
    Handle::parseContentStream(temp, &parser);
    // Without EI the image has not been written to the output at all, so going on would lose it.
    if (parser.inImage_) throw PdfError("an inline image is not closed");
    // Operands left without an operator stay as they were.
    if (!parser.operands_.empty())
      parser.line(parser.source(parser.operands_.front().offset,
                                parser.operands_.back().offset + parser.operands_.back().length));
    return parser.result();
  }

  // Handles one operator; returns false when it is copied unchanged.
  bool handle(StreamParser& p, const std::string& op, std::vector<Operand>& args) {
    // A reference into the stack: it must not be used after the push below, which may move the
    // elements.
    auto& state = p.stack_.back();
    if (op == "q") {
      p.stack_.push_back(state);
      return false;
    }
    if (op == "Q") {
      // A surplus Q leaves the bottom entry in place, so back() above has an element to return.
      if (p.stack_.size() > 1) p.stack_.pop_back();
      return false;
    }
    bool fill = op == "rg" || op == "g" || op == "cs" || op == "sc" || op == "scn";
    if (op == "rg" || op == "RG") return colour(p, op, args, fill, 3);
    // Grey needs work only for RGBx4, where it moves into the ICC space; the other modes leave g
    // and G as they stand.
    if ((op == "g" || op == "G") && mode_ == ColourMode::RGBx4) return colour(p, op, args, fill, 1);
    auto& kind = fill ? state.first : state.second;
    if (op == "cs" || op == "CS") {
      // Reset first, so that a space that needs no conversion also ends the effect of an earlier
      // RGB one. RGBx4 stays at Other: there cs and the sc family are copied as written.
      kind = SpaceKind::Other;
      if (!args.empty() && args.back().obj.isName() && mode_ != ColourMode::RGBx4) {
        auto space = namedSpace(p.resources_, args.back().obj);
        if (isRgbSpace(space)) kind = SpaceKind::Rgb;
        else if (isPatternOverRgb(space)) kind = SpaceKind::PatternRgb;
      }
      // The read pass needs only the recorded kind, not a line of output, since its text is thrown
      // away.
      if (kind == SpaceKind::Other || readPass) return kind != SpaceKind::Other;
      if (kind == SpaceKind::Rgb) p.line(fill ? "0 g" : "0 G");  // the space's initial colour, black
      else p.line(spaceName(p.resources_, patternSpace()) + (fill ? " cs" : " CS"));
      return true;
    }
    if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
      // After "/DeviceRGB cs", the operator "1 0 0 sc" means the same as "1 0 0 rg" and takes the
      // same path. Any other number of operands is copied unchanged.
      if (kind == SpaceKind::Rgb && args.size() == 3) return colour(p, op, args, fill, 3);
      if (kind == SpaceKind::PatternRgb && args.size() == 4 && args.back().obj.isName() && !readPass)
        return patternColour(p, op, args);
      return false;
    }
    return false;
  }

  // The colour of an uncoloured pattern in an RGB space, given in the
  // target's space instead.
  bool patternColour(StreamParser& p, const std::string& op, std::vector<Operand>& args) {
    // convertRgb gives four numbers for CMYK and one otherwise, matching the base space that
    // patternSpace put in place at the preceding cs. The pattern's name stays last, where scn
    // expects it.
    std::string text;
    for (double v : convertRgb(number(args[0], op), number(args[1], op), number(args[2], op)))
      text += simplefloat(v) + " ";
    p.line(text + args.back().obj.unparse() + " " + op);
    return true;
  }

  static bool isPatternOverRgb(Handle space) {
    return space.isArray() && space.getArrayNItems() == 2 && space.getArrayItem(0).isNameAndEquals("/Pattern") &&
           isRgbSpace(space.getArrayItem(1));
  }

  // [/Pattern target] for uncoloured patterns, one object for the document.
  Handle patternSpace() {
    // Made on first use and kept as an indirect object, because spaceName recognises a space by
    // its object number.
    if (!patternSpace_.isInitialized()) {
      auto a = Handle::newArray();
      a.appendItem(Handle::newName("/Pattern"));
      a.appendItem(targetSpace());
      patternSpace_ = doc_.qpdf().makeIndirectObject(a);
    }
    return patternSpace_;
  }

  // A colour given by `n` components in RGB (n 3) or grey (n 1).
  bool colour(StreamParser& p, const std::string& op, std::vector<Operand>& args, bool fill, int n) {
    // Extra operands are tolerated: the last n count and those before them are ignored.
    if (static_cast<int>(args.size()) < n) throw InvalidValueError("too few colour operands for " + op);
    double c[3];
    for (int i = 0; i < n; ++i) c[i] = number(args[args.size() - n + i], op);
    if (n == 1) c[1] = c[2] = c[0];
    double r = c[0], g = c[1], b = c[2];
    if (readPass) {
      auto hsv = rgb_to_hsv(r, g, b);
      // Greys have no meaningful hue, so a saturation of 0.01 or less never counts as the spot
      // colour. The write pass applies the same test, so the maxima are taken from the colours it
      // will later paint with the spot.
      if (std::abs(hsv[0] - spot.h) <= spot.range && hsv[1] > 0.01) {
        maxS = std::max(maxS, hsv[1]);
        maxV = std::max(maxV, hsv[2]);
      }
      return false;
    }
    switch (mode_) {
      case ColourMode::CMYK:
        // Nearly neutral colours go to the black ink alone, with red as the grey level. 0.5 0.4
        // 0.4 gives 0.01 + 0.01 = 0.02 and becomes grey 0.5; 0.5 0.2 0.5 gives 0.09 and becomes
        // CMYK.
        if ((r - g) * (r - g) + (r - b) * (r - b) < 0.05) {
          p.line(fixedfloat(r, 2) + (fill ? " g" : " G"));
        } else {
          auto k = rgb_to_cmyk(r, g, b);
          p.line(simplefloat(k[0]) + " " + simplefloat(k[1]) + " " + simplefloat(k[2]) + " " + simplefloat(k[3]) +
                 (fill ? " k" : " K"));
        }
        return true;
      case ColourMode::Gray:
        p.line(fixedfloat(luma(r, g, b), 2) + (fill ? " g" : " G"));
        return true;
      case ColourMode::Spot: {
        auto hsv = rgb_to_hsv(r, g, b);
        if (spot.hashue && std::abs(hsv[0] - spot.h) <= spot.range && hsv[1] > 0.01) {
          // The operands are black, then spot tint, in the order of the names in the DeviceN
          // array. With spot.v 0.9 and spot.s 0.8, a colour of saturation 0.4 and value 0.6 gives
          // 0.3 black and 0.5 tint. spot.s is not zero here, because fixpdfspot sets hashue only
          // when maxS is above zero.
          std::string name = spaceName(p.resources_, spot.deviceN);
          p.line(name + (fill ? " cs " : " CS ") + fixedfloat(spot.v - hsv[2], 2) + " " +
                 fixedfloat(hsv[1] / spot.s, 2) + (fill ? " scn" : " SCN"));
        } else {
          p.line(fixedfloat(luma(r, g, b), 2) + (fill ? " g" : " G"));
        }
        return true;
      }
      case ColourMode::RGBx4: {
        std::string name = spaceName(p.resources_, iccSpace);
        // Writes the operands' own text, not the clamped numbers. For grey, the one operand is
        // used three times: "0.5 g" becomes the space's name, "cs" and "0.5 0.5 0.5 scn".
        p.line(name + (fill ? " cs " : " CS ") + args[args.size() - n].obj.unparse() + " " +
               args[args.size() - (n == 1 ? 1 : 2)].obj.unparse() + " " + args.back().obj.unparse() +
               (fill ? " scn" : " SCN"));
        return true;
      }
      case ColourMode::None: break;
    }
    return false;
  }

  // The resource name under which `space` is known in `resources`, adding it
  // under the first free name "CS0", "CS1", ... when it is not there yet.
  std::string spaceName(Handle resources, Handle space) {
    // `space` must be an indirect object. Direct objects all share the number 0 0, so a direct one
    // would be taken for the first direct space in the dictionary. The entry is added at once and
    // not queued, since the text being written already uses the name.
    auto dict = resources.getKey("/ColorSpace");
    if (!dict.isDictionary()) {
      dict = Handle::newDictionary();
      resources.replaceKey("/ColorSpace", dict);
    }
    for (auto& key : dict.getKeys())
      if (dict.getKey(key).getObjGen() == space.getObjGen()) return key;
    for (int i = 0;; ++i) {
      std::string name = "/CS" + std::to_string(i);
      if (!dict.hasKey(name)) {
        dict.replaceKey(name, space);
        return name;
      }
    }
  }

  // Device names and /Pattern stand for themselves; other names are looked up in the resources.
  // The result is null when the name or the dictionary is missing, which callers take as a space
  // that is not RGB.
  static Handle namedSpace(Handle resources, Handle name) {
    std::string n = name.getName();
    if (n == "/DeviceRGB" || n == "/DeviceGray" || n == "/DeviceCMYK" || n == "/Pattern") return name;
    auto dict = resources.isDictionary() ? resources.getKey("/ColorSpace") : Handle::newNull();
    return dict.isDictionary() ? dict.getKey(n) : Handle::newNull();
  }

  // An inline image from its dictionary entries and data; the text that
  // replaces it, or no value to keep it as written.
  std::optional<std::string> convertInline(StreamParser& p, const std::vector<Operand>& dictOps, Handle data) {
    // Keys and values need separate tables, because /I means /Interpolate as a key but /Indexed as
    // a value.
    static const std::map<std::string, std::string> keys = {
        {"/W", "/Width"}, {"/H", "/Height"}, {"/CS", "/ColorSpace"}, {"/BPC", "/BitsPerComponent"},
        {"/F", "/Filter"}, {"/DP", "/DecodeParms"}, {"/D", "/Decode"}, {"/IM", "/ImageMask"},
        {"/I", "/Interpolate"}, {"/L", "/Length"}};
    static const std::map<std::string, std::string> names = {
        {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"},
        {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"}, {"/Fl", "/FlateDecode"},
        {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"}, {"/DCT", "/DCTDecode"}};
    // Goes into arrays too, for filter lists and palettes: [/I /RGB 1 <...>] becomes [/Indexed
    // /DeviceRGB 1 <...>].
    std::function<Handle(Handle)> expand = [&](Handle v) -> Handle {
      if (v.isName()) {
        auto it = names.find(v.getName());
        return it != names.end() ? Handle::newName(it->second) : v;
      }
      if (v.isArray()) {
        auto a = Handle::newArray();
        for (auto& x : v.getArrayAsVector()) a.appendItem(expand(x));
        return a;
      }
      return v;
    };
    // An odd count cannot be read as pairs of key and value, so the image is kept as written.
    if (dictOps.size() % 2 != 0) return std::nullopt;
    auto dict = Handle::newDictionary();
    for (std::size_t i = 0; i + 1 < dictOps.size(); i += 2) {
      if (!dictOps[i].obj.isName()) return std::nullopt;
      auto it = keys.find(dictOps[i].obj.getName());
      std::string key = it != keys.end() ? it->second : dictOps[i].obj.getName();
      dict.replaceKey(key, expand(dictOps[i + 1].obj));
    }
    auto cs = dict.getKey("/ColorSpace");
    // Any other name refers to the resources the stream draws with. It is replaced by the space
    // itself, since the temporary stream below has no resources to look it up in.
    if (cs.isName() && cs.getName() != "/DeviceRGB" && cs.getName() != "/DeviceGray" &&
        cs.getName() != "/DeviceCMYK" && cs.getName() != "/Indexed") {
      auto named = namedSpace(p.resources_, cs);
      if (!named.isNull()) dict.replaceKey("/ColorSpace", named);
    }
    std::string bytes = data.getInlineImageValue();
    // Dressed up as an ordinary image stream, the inline image can go through PDFImage and
    // convertImage like the others.
    auto stream = Handle::newStream(&doc_.qpdf());
    stream.replaceDict(dict);
    stream.replaceStreamData(bytes, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
    PDFImage img(stream);
    if (!img.ok() || !convertImage(img, /*inlineImage=*/true)) return std::nullopt;
    auto x = img.asXobj(doc_.qpdf());
    std::string encoded = rawStreamData(x);
    auto xd = x.getDict();
    // A filter name on the result is taken to mean JPEG data, which are passed on as they are.
    // Without one the data are plain samples and are compressed here.
    bool jpeg = xd.getKey("/Filter").isName();
    std::string filters;
    if (!jpeg) {
      encoded = flateCompress(encoded);
      filters = "/Fl";
    } else {
      filters = "/DCT";
    }
    // Binary data holding "EI" could end the image early for a reader:
    // such data go as hexadecimal text.
    if (encoded.find("EI") != std::string::npos) {
      // Hexadecimal text has no letter I, so "EI" cannot occur in it: the bytes 45 49 become
      // "4549". The closing ">" ends the data, and /AHx stands first because filters are undone
      // from left to right.
      static const char digits[] = "0123456789ABCDEF";
      std::string hex;
      for (unsigned char c : encoded) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      encoded = hex + ">";
      filters = "[/AHx " + filters + "]";
    }
    // Width, height and colour space come from the converted image, not from the old entries,
    // because the layout may have changed.
    std::string out = "BI /W " + std::to_string(img.width()) + " /H " + std::to_string(img.height()) + " /CS " +
                      (img.layout() == PixelLayout::CMYK ? "/CMYK" : img.layout() == PixelLayout::Gray ? "/G" : "/RGB") +
                      " /BPC 8 /F " + filters;
    if (xd.getKey("/Interpolate").isBool()) out += std::string(" /I ") + (xd.getKey("/Interpolate").getBoolValue() ? "true" : "false");
    if (xd.getKey("/Intent").isName()) out += " /Intent " + xd.getKey("/Intent").getName();
    return out + " ID " + encoded + "\nEI";
  }

  // Converts decoded pixels for the mode; false when the image stays.
  bool convertImage(PDFImage& img, bool inlineImage) {
    // The result tells the callers whether to replace the image. Layouts the mode has no use for
    // return false and stay untouched, such as CMYK images in grey mode.
    switch (mode_) {
      case ColourMode::CMYK:
        if (img.layout() == PixelLayout::RGB) {
          // rgb_black gets the first try and rgb_cmyk runs only when it returns false; either way
          // the image counts as converted.
          if (!img.rgb_black()) img.rgb_cmyk();
          return true;
        }
        return img.layout() == PixelLayout::CMYK && img.cmyk_black();
      case ColourMode::Gray:
        if (img.layout() == PixelLayout::Gray || img.layout() == PixelLayout::CMYK) return false;
        img.to_gray();
        return true;
      case ColourMode::RGBx4:
        if (img.layout() != PixelLayout::CMYK) return false;
        img.cmyk_rgb();
        return true;
      case ColourMode::Spot:
        if (img.layout() == PixelLayout::Gray || img.layout() == PixelLayout::CMYK) return false;
        // An inline image is written back with a device space name only, so it cannot carry the
        // DeviceN space and becomes grey.
        if (inlineImage || !spot.hashue) {
          img.to_gray();
          return true;
        }
        // duotone must stand on the left of ||: the other way round, it would be skipped for every
        // image after the first that used the spot.
        usedSpot_ = img.duotone(spot.hashue, spot.h, spot.s, spot.v, spot.range, spot.deviceN) || usedSpot_;
        return true;
      case ColourMode::None: break;
    }
    return false;
  }

 private:
  // Marks the object as it asks, so a second call for the same object returns true. This ends
  // cycles, such as a form whose resources lead back to itself, and keeps shared objects from
  // being converted twice. Direct objects have no number to remember and always return false.
  bool seen(Handle obj, std::set<QPDFObjGen>& visiting) {
    if (!obj.isIndirect()) return false;
    auto og = obj.getObjGen();
    if (visited_.count(og) || visiting.count(og)) return true;
    visiting.insert(og);
    return false;
  }

  // The text is converted now, so that errors show before anything changes, and only the
  // replacement is queued. The closure moves its text away and can therefore run only once.
  void rewriteStream(Handle stream, Handle resources, Pending& pending, std::set<QPDFObjGen>& visiting) {
    std::string text = streamData(stream);
    usedSpot_ = false;
    std::string out = parsestream(text, resources, pending, visiting);
    if (!readPass) pending.push_back([stream, out]() mutable { replaceStreamData(stream, std::move(out)); });
  }

  void visitResources(Handle res, Pending& pending, std::set<QPDFObjGen>& visiting) {
    if (!res.isDictionary() || seen(res, visiting)) return;
    auto xobjects = res.getKey("/XObject");
    if (xobjects.isDictionary())
      for (auto& key : xobjects.getKeys()) visitXObject(xobjects.getKey(key), pending, visiting);
    auto patterns = res.getKey("/Pattern");
    if (patterns.isDictionary())
      for (auto& key : patterns.getKeys()) {
        auto pat = patterns.getKey(key);
        // A pattern that is a stream is a tiling with drawing operators and resources of its own;
        // one that is a dictionary only points to a shading.
        if (seen(pat, visiting)) continue;
        if (pat.isStream()) {
          auto own = pat.getDict().getKey("/Resources");
          rewriteStream(pat, own, pending, visiting);
          visitResources(own, pending, visiting);
        } else if (pat.isDictionary()) {
          convertShading(pat.getKey("/Shading"), pending, visiting);
        }
      }
    auto shadings = res.getKey("/Shading");
    if (shadings.isDictionary())
      for (auto& key : shadings.getKeys()) convertShading(shadings.getKey(key), pending, visiting);
    auto spaces = res.getKey("/ColorSpace");
    if (spaces.isDictionary())
      for (auto& key : spaces.getKeys()) convertSpace(spaces.getKey(key), pending, visiting);
    auto states = res.getKey("/ExtGState");
    if (states.isDictionary())
      for (auto& key : states.getKeys()) {
        // A soft mask in a graphics state draws its group form /G, which no /XObject entry needs
        // to mention.
        auto smask = states.getKey(key).isDictionary() ? states.getKey(key).getKey("/SMask") : Handle::newNull();
        if (smask.isDictionary()) visitXObject(smask.getKey("/G"), pending, visiting);
      }
    auto fonts = res.getKey("/Font");
    if (fonts.isDictionary())
      for (auto& key : fonts.getKeys()) {
        auto font = fonts.getKey(key);
        // Only Type 3 fonts draw their glyphs with content streams. seen comes last in the test,
        // so other fonts are not marked.
        if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type3") || seen(font, visiting))
          continue;
        auto own = font.getKey("/Resources");
        auto procs = font.getKey("/CharProcs");
        if (procs.isDictionary())
          for (auto& glyph : procs.getKeys())
            if (procs.getKey(glyph).isStream() && !seen(procs.getKey(glyph), visiting))
              rewriteStream(procs.getKey(glyph), own, pending, visiting);
        visitResources(own, pending, visiting);
      }
  }

  void visitXObject(Handle x, Pending& pending, std::set<QPDFObjGen>& visiting) {
    if (!x.isStream() || seen(x, visiting)) return;
    auto dict = x.getDict();
    auto subtype = dict.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Form")) visitForm(x, pending, visiting);
    else if (subtype.isNameAndEquals("/Image")) visitImage(x, pending, visiting);
  }

  void visitForm(Handle x, Pending& pending, std::set<QPDFObjGen>& visiting) {
    auto dict = x.getDict();
    auto own = dict.getKey("/Resources");
    // spaceName needs a dictionary to add names to. It is attached right away because the
    // rewriting on the next lines already uses it.
    if (!own.isDictionary() && (mode_ == ColourMode::RGBx4 || mode_ == ColourMode::Spot) && !readPass) {
      own = Handle::newDictionary();
      dict.replaceKey("/Resources", own);
    }
    rewriteStream(x, own, pending, visiting);
    visitResources(own, pending, visiting);
    convertGroup(dict, pending);
  }

  // The appearance streams of the page's annotations (normal, rollover and
  // down, each a form or a dictionary of forms by state) are forms drawn by
  // the viewer: converted like the forms the page draws.
  void visitAppearances(Handle page, Pending& pending, std::set<QPDFObjGen>& visiting) {
    auto annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    auto visit = [&](Handle x) {
      // The subtype may be missing: an appearance stream is a form anyway.
      if (!x.isStream() || seen(x, visiting)) return;
      auto subtype = x.getDict().getKey("/Subtype");
      if (subtype.isNull() || subtype.isNameAndEquals("/Form")) visitForm(x, pending, visiting);
    };
    for (auto& a : annots.getArrayAsVector()) {
      auto ap = a.isDictionary() ? a.getKey("/AP") : Handle::newNull();
      if (!ap.isDictionary()) continue;
      for (const char* key : {"/N", "/R", "/D"}) {
        auto entry = ap.getKey(key);
        if (entry.isStream()) visit(entry);
        else if (entry.isDictionary())
          for (auto& state : entry.getKeys()) visit(entry.getKey(state));
      }
    }
  }

  void visitImage(Handle x, Pending& pending, std::set<QPDFObjGen>& visiting) {
    auto dict = x.getDict();
    auto smask = dict.getKey("/SMask");
    auto cs = dict.getKey("/ColorSpace");
    // A palette image keeps its indexes: only the palette is converted.
    if (layoutOf(cs) == PixelLayout::Indexed || layoutOf(cs) == PixelLayout::Unknown) {
      // Spaces of unknown layout take this path too: convertSpace handles separations with an RGB
      // alternate and ignores what it does not recognise.
      convertSpace(cs, pending, visiting);
      return;
    }
    PDFImage img(x);
    if (!img.ok()) return;
    if (readPass) {
      // Pixels count towards the same maxima as the colours in content streams, so one pair of
      // values serves both in the write pass.
      if (auto found = img.analyse(spot.h, spot.range)) {
        maxS = std::max(maxS, found->first);
        maxV = std::max(maxV, found->second);
      }
      return;
    }
    if (!convertImage(img, false)) {
      // RGB pixels are already right for this mode: only the space is changed, from /DeviceRGB to
      // the ICC profile.
      if (mode_ == ColourMode::RGBx4 && cs.isNameAndEquals("/DeviceRGB"))
        pending.push_back([dict, this]() mutable { dict.replaceKey("/ColorSpace", iccSpace); });
      return;
    }
    if (mode_ == ColourMode::RGBx4) img.setColourSpace(iccSpace);
    // The new image is built during the walk and copied into x later. x keeps its object number,
    // so whatever refers to it shows the converted image.
    auto fresh = img.asXobj(doc_.qpdf());
    pending.push_back([x, fresh]() mutable {
      auto data = rawStreamData(fresh);
      auto d = fresh.getDict();
      x.replaceDict(d.shallowCopy());
      x.replaceStreamData(data, d.getKey("/Filter"), Handle::newNull());
    });
  }

  // The colour of a transparency group follows the target.
  void convertGroup(Handle dict, Pending& pending) {
    auto group = dict.getKey("/Group");
    // Blending happens in the group's space, so leaving it RGB would bring RGB back into a
    // converted page. RGBx4 keeps the group as it is, and spot mode uses grey.
    if (readPass || !group.isDictionary() || !isRgbSpace(group.getKey("/CS"))) return;
    Handle target = mode_ == ColourMode::CMYK  ? Handle::newName("/DeviceCMYK")
                    : mode_ == ColourMode::RGBx4 ? Handle::newNull()
                                                 : Handle::newName("/DeviceGray");
    if (target.isNull()) return;
    pending.push_back([group, target]() mutable { group.replaceKey("/CS", target); });
  }

  void convertAnnotColours(Handle page, Pending& pending) {
    auto annots = page.getKey("/Annots");
    if (!annots.isArray()) return;
    for (auto& a : annots.getArrayAsVector()) {
      if (!a.isDictionary()) continue;
      auto c = a.getKey("/C");
      // Three numbers mean RGB in /C, one means grey and four CMYK. The test therefore also passes
      // over an annotation that has been converted already.
      if (!c.isArray() || c.getArrayNItems() != 3) continue;
      auto v = c.getArrayAsVector();
      if (!v[0].isNumber() || !v[1].isNumber() || !v[2].isNumber()) continue;
      auto k = rgb_to_cmyk(component(v[0].getNumericValue()), component(v[1].getNumericValue()),
                           component(v[2].getNumericValue()));
      pending.push_back([a, k]() mutable {
        auto arr = Handle::newArray();
        for (double x : k) arr.appendItem(Handle::newReal(simplefloat(x)));
        a.replaceKey("/C", arr);
      });
    }
  }

  // The target's components and device space for RGB colour in shadings and
  // functions: CMYK for press, grey otherwise.
  int targetComponents() const { return mode_ == ColourMode::CMYK ? 4 : 1; }
  // Has to agree with targetComponents and convertRgb: the space named here is the one their
  // numbers are written for. Spot mode gets grey as well.
  Handle targetSpace() const {
    return Handle::newName(mode_ == ColourMode::CMYK ? "/DeviceCMYK" : "/DeviceGray");
  }
  // Returns as many numbers as targetComponents says. The sample, palette and mesh loops rely on
  // that when they pack the results.
  std::vector<double> convertRgb(double r, double g, double b) const {
    if (mode_ == ColourMode::CMYK) {
      auto k = rgb_to_cmyk(r, g, b);
      return {k[0], k[1], k[2], k[3]};
    }
    return {luma(r, g, b)};
  }
  Handle numberArray(const std::vector<double>& v) const {
    auto a = Handle::newArray();
    for (double x : v) a.appendItem(Handle::newReal(simplefloat(x)));
    return a;
  }

  // A function giving RGB made to give the target's components; false when
  // its kind cannot be converted.
  bool convertFunction(Handle f, Pending& pending, std::set<QPDFObjGen>& visiting) {
    // A function can be shared by several shadings or spaces. Once its conversion is queued it
    // counts as converted, because a second round would read its new output as RGB.
    if (f.isIndirect() && visiting.count(f.getObjGen())) return true;
    auto dict = f.isStream() ? f.getDict() : f;
    if (!dict.isDictionary()) return false;
    auto type = dict.getKey("/FunctionType");
    int t = type.isInteger() ? type.getIntValueAsInt() : -1;
    // Builds one pair 0 1 for each component: [0 1] for grey and [0 1 0 1 0 1 0 1] for CMYK.
    auto range = numberArray(std::vector<double>(2 * targetComponents(), 0.0));
    for (int i = 0; i < targetComponents(); ++i) range.setArrayItem(2 * i + 1, Handle::newInteger(1));
    if (t == 2) {
      // Only the two end colours are converted, so the colours between them are now interpolated
      // in the target space. /Range is optional for this type and goes, since it would still
      // describe three components.
      auto c0 = numbers(dict.getKey("/C0"), {0, 0, 0}), c1 = numbers(dict.getKey("/C1"), {1, 1, 1});
      if (c0.size() != 3 || c1.size() != 3) return false;
      auto n0 = numberArray(convertRgb(c0[0], c0[1], c0[2])), n1 = numberArray(convertRgb(c1[0], c1[1], c1[2]));
      pending.push_back([dict, n0, n1]() mutable {
        dict.replaceKey("/C0", n0);
        dict.replaceKey("/C1", n1);
        dict.removeKey("/Range");
      });
    } else if (t == 3) {
      auto fs = dict.getKey("/Functions");
      if (!fs.isArray()) return false;
      for (auto& sub : fs.getArrayAsVector())
        if (!convertFunction(sub, pending, visiting)) return false;
      // The stitching function passes on what its parts return, so only its own /Range has to go
      // once every part has converted.
      pending.push_back([dict]() mutable { dict.removeKey("/Range"); });
    } else if (t == 4 && f.isStream()) {
      std::string prog = streamData(f);
      // The last brace closes the whole program. Code put in before it finds red, green and blue
      // on the stack, blue on top.
      auto close = prog.rfind('}');
      if (close == std::string::npos) return false;
      // The CMYK code takes the largest component M, gives (M - x) / M for each colour and 1 - M
      // for black, with 0 0 0 1 when M is 0. For 0.8 0.4 0, M is 0.8 and the result is 0 0.5 1
      // 0.2. The grey code weighs the three: 1 0.5 0 gives 0.3 + 0.295 + 0 = 0.595.
      std::string tail = mode_ == ColourMode::CMYK
                             ? " 2 index 2 index 2 copy lt {exch} if pop 1 index 2 copy lt {exch} if pop dup 0 eq "
                               "{pop pop pop pop 0 0 0 1} {4 1 roll 3 index exch sub 3 index div 3 1 roll 3 index "
                               "exch sub 3 index div 3 1 roll 3 index exch sub 3 index div 3 1 roll 4 -1 roll 1 exch "
                               "sub} ifelse "
                             : " 0.11 mul exch 0.59 mul add exch 0.3 mul add ";
      prog.insert(close, tail);
      // The program and its /Range must change together: /Range is required for this type and its
      // length sets the number of outputs.
      pending.push_back([f, dict, prog, range]() mutable {
        replaceStreamData(f, prog);
        dict.replaceKey("/Range", range);
      });
    } else if (t == 0 && f.isStream()) {
      auto bps = dict.getKey("/BitsPerSample");
      // The loop below takes one byte per component, so other sample widths are refused.
      if (!bps.isInteger() || bps.getIntValue() != 8) return false;
      auto dec = numbers(dict.getKey("/Decode"), {0, 1, 0, 1, 0, 1});
      auto rng = numbers(dict.getKey("/Range"), {0, 1, 0, 1, 0, 1});
      if (rng.size() != 6) return false;
      if (dec.size() != 6) dec = rng;
      std::string data = streamData(f);
      std::string out;
      int n = targetComponents();
      // Three bytes are one sample point and become one or four bytes. The number and order of the
      // points stay, so /Size and /Domain remain valid.
      for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
        double c[3];
        for (int j = 0; j < 3; ++j)
          c[j] = std::clamp(dec[2 * j] + static_cast<unsigned char>(data[i + j]) / 255.0 * (dec[2 * j + 1] - dec[2 * j]),
                            rng[2 * j], rng[2 * j + 1]);
        for (double v : convertRgb(c[0], c[1], c[2]))
          out += static_cast<char>(static_cast<int>(std::clamp(v, 0.0, 1.0) * 255 + 0.5));
      }
      (void)n;
      pending.push_back([f, dict, out, range]() mutable {
        replaceStreamData(f, out);
        dict.replaceKey("/Range", range);
        // Without /Decode the samples map onto /Range, now 0..1 for each component, which is how
        // the bytes above were packed.
        dict.removeKey("/Decode");
      });
    } else {
      return false;
    }
    // Marked only on success, so that another user of a function that cannot be converted is told
    // so too.
    if (f.isIndirect()) visiting.insert(f.getObjGen());
    return true;
  }

  // A missing array gives the fallback, while an entry that is not a number counts as 0, so the
  // length of the array is kept for the callers' size checks.
  static std::vector<double> numbers(Handle a, std::vector<double> fallback) {
    if (!a.isArray()) return fallback;
    std::vector<double> v;
    for (auto& x : a.getArrayAsVector()) v.push_back(x.isNumber() ? x.getNumericValue() : 0);
    return v;
  }

  void convertShading(Handle sh, Pending& pending, std::set<QPDFObjGen>& visiting) {
    if (readPass || mode_ == ColourMode::RGBx4 || seen(sh, visiting)) return;
    auto dict = sh.isStream() ? sh.getDict() : sh;
    if (!dict.isDictionary()) return;
    auto cs = dict.getKey("/ColorSpace");
    if (!isRgbSpace(cs)) {
      convertSpace(cs, pending, visiting);
      return;
    }
    auto fn = dict.getKey("/Function");
    // Without a function the colours sit in the mesh data themselves. With one, the function
    // produces the colours, and changing its output is enough.
    bool converted = fn.isNull() ? sh.isStream() && convertMesh(sh, pending)
                                 : convertFunction(fn, pending, visiting);
    if (!converted) {
      // Noted but not thrown: the shading keeps its space and data, and the rest of the page is
      // still converted.
      report_.problems.push_back("a shading of object " + sh.getObjGen().unparse(' ') +
                                 " keeps its RGB colours: its kind cannot be converted");
      return;
    }
    auto space = targetSpace();
    Handle bg = dict.getKey("/Background");
    std::optional<Handle> newBg;
    // The background is given in the shading's own space, so it has to change together with
    // /ColorSpace.
    if (bg.isArray() && bg.getArrayNItems() == 3) {
      auto v = numbers(bg, {0, 0, 0});
      newBg = numberArray(convertRgb(v[0], v[1], v[2]));
    }
    pending.push_back([dict, space, newBg]() mutable {
      dict.replaceKey("/ColorSpace", space);
      if (newBg) dict.replaceKey("/Background", *newBg);
    });
  }

  // A mesh shading (types 4 to 7) whose vertices carry RGB colours: the
  // colours are converted and the data packed again, the geometry unchanged.
  bool convertMesh(Handle sh, Pending& pending) {
    auto dict = sh.getDict();
    // A missing or non-integer entry becomes -1; it is left to readMesh to judge the layout.
    auto integer = [&](const char* key) {
      auto v = dict.getKey(key);
      return v.isInteger() ? v.getIntValueAsInt() : -1;
    };
    MeshLayout layout;
    layout.type = integer("/ShadingType");
    layout.bitsPerFlag = integer("/BitsPerFlag");
    layout.bitsPerCoordinate = integer("/BitsPerCoordinate");
    layout.bitsPerComponent = integer("/BitsPerComponent");
    layout.components = 3;
    layout.decode = numbers(dict.getKey("/Decode"), {});
    std::vector<MeshRecord> records;
    try {
      records = readMesh(streamData(sh), layout);
    } catch (const PdfError&) {
      return false;
    }
    for (auto& r : records)
      for (auto& c : r.colours)
        c = convertRgb(std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0));
    // Has to be set after reading and before writing: the records were read with three components
    // and now hold one or four.
    layout.components = targetComponents();
    std::string data = writeMesh(records, layout);
    auto decode = Handle::newArray();
    for (double d : layout.decode) decode.appendItem(Handle::newReal(simplefloat(d)));
    // Coordinate ranges keep their exact text.
    auto oldDecode = dict.getKey("/Decode");
    // The first four entries of /Decode are the x and y ranges. Putting the old numbers back
    // avoids rounding by simplefloat, which would shift the geometry.
    for (int i = 0; i < 4; ++i)
      if (oldDecode.getArrayItem(i).isNumber()) decode.setArrayItem(i, oldDecode.getArrayItem(i));
    pending.push_back([sh, dict, data, layout, decode]() mutable {
      replaceStreamData(sh, data);
      // Type 5 is a lattice of vertices and has no edge flags, so it gets no such entry.
      if (layout.type != 5) dict.replaceKey("/BitsPerFlag", Handle::newInteger(layout.bitsPerFlag));
      dict.replaceKey("/BitsPerCoordinate", Handle::newInteger(layout.bitsPerCoordinate));
      dict.replaceKey("/BitsPerComponent", Handle::newInteger(layout.bitsPerComponent));
      dict.replaceKey("/Decode", decode);
    });
    return true;
  }

  // Palette spaces with an RGB base and separations with an RGB alternate
  // are converted in place.
  void convertSpace(Handle cs, Pending& pending, std::set<QPDFObjGen>& visiting) {
    // seen comes last, so only arrays that could be converted are marked. The read pass must not
    // convert, and RGBx4 leaves such spaces as they are.
    if (readPass || mode_ == ColourMode::RGBx4 || !cs.isArray() || cs.getArrayNItems() < 2 || seen(cs, visiting))
      return;
    auto family = cs.getArrayItem(0);
    if (family.isNameAndEquals("/Indexed") && cs.getArrayNItems() >= 4 && isRgbSpace(cs.getArrayItem(1))) {
      auto lookup = cs.getArrayItem(3);
      std::string table = lookup.isStream() ? streamData(lookup) : lookup.isString() ? lookup.getStringValue() : "";
      std::string out;
      // Each palette entry of three bytes becomes one or four bytes: a table of 6 bytes turns into
      // 2 or 8. The number of entries stays, so the highest index in the array still holds.
      for (std::size_t i = 0; i + 2 < table.size(); i += 3)
        for (double v : convertRgb(static_cast<unsigned char>(table[i]) / 255.0,
                                   static_cast<unsigned char>(table[i + 1]) / 255.0,
                                   static_cast<unsigned char>(table[i + 2]) / 255.0))
          out += static_cast<char>(static_cast<int>(std::clamp(v, 0.0, 1.0) * 255 + 0.5));
      auto space = targetSpace();
      pending.push_back([cs, space, out]() mutable {
        cs.setArrayItem(1, space);
        // The table is put back as a string even when it was a stream, so a lookup stream used
        // elsewhere is not altered.
        cs.setArrayItem(3, Handle::newString(out));
      });
    } else if ((family.isNameAndEquals("/Separation") || family.isNameAndEquals("/DeviceN")) &&
               cs.getArrayNItems() >= 4 && isRgbSpace(cs.getArrayItem(2))) {
      // The ink's name and the tints used in content streams stay valid; only the alternate space
      // and the function that leads to it change, and both must change together.
      if (convertFunction(cs.getArrayItem(3), pending, visiting)) {
        auto space = targetSpace();
        pending.push_back([cs, space]() mutable { cs.setArrayItem(2, space); });
      } else {
        report_.problems.push_back("a colour space keeps its RGB alternate: its tint function cannot be converted");
      }
    }
  }

 public:
  bool usedSpot_ = false;

 private:
  PdfDocument& doc_;
  ColourMode mode_;
  ColourReport& report_;
  // Objects finished on earlier pages. It lasts as long as the Rewriter, so one Rewriter has to
  // serve all pages of a pass.
  std::set<QPDFObjGen> visited_;
  Handle patternSpace_;
  Pending* pending_ = nullptr;
  std::set<QPDFObjGen>* visiting_ = nullptr;
};

// Operands pile up until an operator arrives, which then takes all of them. The data of an inline
// image come as a token of their own between ID and EI and are set aside.
void StreamParser::handleObject(Handle obj, size_t offset, size_t length) {
  if (!obj.isOperator()) {
    if (obj.isInlineImage() && inImage_) {
      imageData_ = obj;
      return;
    }
    operands_.push_back({obj, offset, length});
    return;
  }
  std::string op = obj.getOperatorValue();
  std::size_t start = operands_.empty() ? offset : operands_.front().offset;
  if (op == "BI") {
    inImage_ = true;
    imageStart_ = start;
    // Stray operands before BI are written out by themselves, and the image is then taken to start
    // at BI, so that they are not copied a second time.
    if (!operands_.empty()) line(source(start, offset));
    imageStart_ = offset;
    operands_.clear();
    return;
  }
  if (inImage_) {
    if (op == "ID") {
      imageDict_ = std::move(operands_);
      operands_.clear();
      return;
    }
    if (op == "EI") {
      inlineImage(imageStart_, offset + length);
      inImage_ = false;
      imageDict_.clear();
      operands_.clear();
      return;
    }
  }
  // An unchanged operator is copied from the start of its first operand to its own end, which
  // keeps the spelling of its numbers.
  if (!rw_.handle(*this, op, operands_)) line(source(start, offset + length));
  operands_.clear();
}

void StreamParser::inlineImage(std::size_t start, std::size_t end) {
  std::optional<std::string> converted;
  // The read pass does not look into inline images; they are not painted with the spot ink either.
  if (!rw_.readPass && imageData_.isInlineImage()) converted = rw_.convertInline(*this, imageDict_, imageData_);
  // The image is written as it stands in the source, its data untouched.
  line(converted ? std::string_view(*converted) : source(start, end));
}

std::filesystem::path profileFolder(const ColourOptions& o) {
  return o.profiles.empty() ? pycodedir() : o.profiles;
}

// Serves both CMYK and grey, which differ only in the mode the Rewriter gets. Page numbers in the
// report count from 1.
void fixpdfcmyk(PdfDocument& doc, ColourMode mode, ColourReport& report) {
  Rewriter rw(doc, mode, report);
  int n = 0;
  for (auto page : doc.qpdf().getAllPages()) rw.parsepage(page, ++n);
}

void fixpdfrgb(PdfDocument& doc, const ColourOptions& o, ColourReport& report) {
  auto profile = pushICC(doc, profileFolder(o) / "sRGB.icc", 3, o.copy);
  // Without a profile there is no space to move the colours into, so the pages are left alone.
  if (!profile) return;
  auto icc = doc.qpdf().makeIndirectObject(Handle::newStream(&doc.qpdf(), *profile));
  icc.getDict().replaceKey("/N", Handle::newInteger(3));
  icc.getDict().replaceKey("/Alternate", Handle::newName("/DeviceRGB"));
  auto space = Handle::newArray();
  space.appendItem(Handle::newName("/ICCBased"));
  space.appendItem(icc);
  Rewriter rw(doc, ColourMode::RGBx4, report);
  // Indirect, because spaceName compares object numbers and because all pages then share one
  // space.
  rw.iccSpace = doc.qpdf().makeIndirectObject(space);
  int n = 0;
  for (auto page : doc.qpdf().getAllPages()) rw.parsepage(page, ++n);
}

void fixpdfspot(PdfDocument& doc, const ColourOptions& o, ColourReport& report) {
  auto hsv = rgb_to_hsv(o.spot[0], o.spot[1], o.spot[2]);
  // A grey or black spot colour has no hue to look for. The read pass is then skipped and the
  // write pass turns the colours grey.
  bool hashue = hsv[1] > 0.01 && hsv[2] > 0.01;
  Rewriter read(doc, ColourMode::Spot, report);
  read.readPass = true;
  read.spot.h = hsv[0];
  read.spot.range = o.range;
  ColourReport ignored;
  if (hashue) {
    int n = 0;
    for (auto page : doc.qpdf().getAllPages()) read.parsepage(page, ++n);
  }
  Rewriter write(doc, ColourMode::Spot, report);
  // Both maxima stay 0 when no colour of the wanted hue was found. The spot ink is then not
  // defined, which also avoids a division by zero in colour.
  if (hashue && read.maxS > 0 && read.maxV > 0) {
    auto& q = doc.qpdf();
    Spot& s = write.spot;
    s.hashue = true;
    s.h = hsv[0];
    s.s = read.maxS;
    s.v = read.maxV;
    s.range = o.range;
    // The spot's RGB from its hue, saturation and value.
    double h6 = s.h * 6, f = h6 - std::floor(h6), p = s.v * (1 - s.s), qv = s.v * (1 - s.s * f),
           t = s.v * (1 - s.s * (1 - f));
    // The hue circle has six sectors and the remainder brings hue 1.0 back to sector 0. Hue 0.5
    // gives h6 = 3, f = 0 and sector 3: p, v, v, which is cyan.
    int i = static_cast<int>(std::floor(h6)) % 6;
    double rgb[6][3] = {{s.v, t, p}, {qv, s.v, p}, {p, s.v, t}, {p, qv, s.v}, {t, p, s.v}, {s.v, p, qv}};
    auto cmyk = rgb_to_cmyk(rgb[i][0], rgb[i][1], rgb[i][2]);
    std::string name = "/hsv" + hex2(s.h) + hex2(s.s) + hex2(s.v);
    // The ink by itself: tint 0 is no ink, tint 1 the full CMYK colour, and the values between are
    // linear.
    auto fn = Handle::parse("<< /FunctionType 2 /C0 [0 0 0 0] /C1 [" + simplefloat(cmyk[0]) + " " +
                            simplefloat(cmyk[1]) + " " + simplefloat(cmyk[2]) + " " + simplefloat(cmyk[3]) +
                            "] /Domain [0 1] /N 1.0 /Range [0 1 0 1 0 1 0 1] >>");
    auto sep = Handle::newArray();
    sep.appendItem(Handle::newName("/Separation"));
    sep.appendItem(Handle::newName(name));
    sep.appendItem(Handle::newName("/DeviceCMYK"));
    sep.appendItem(fn);
    s.separation = q.makeIndirectObject(sep);
    // Takes black k and tint t and leaves c m y k. Black becomes k + (1 - k) * t * K, where K is
    // the spot's own black: 0.2, 0.5 and 0.4 give 0.2 + 0.8 * 0.2 = 0.36. The loop below scales
    // the other three inks by the tint, and the final pop removes the tint.
    std::string prog = "{ exch dup 1.0 cvr exch sub 2 index " + fixedfloat(cmyk[3], 6) +
                       " mul mul add 2 1 roll\n";
    for (double x : {cmyk[0], cmyk[1], cmyk[2]}) prog += "dup " + fixedfloat(x, 6) + " mul 3 1 roll\n";
    prog += "pop }";
    auto tint = Handle::newStream(&q, prog);
    tint.getDict().replaceKey("/FunctionType", Handle::newInteger(4));
    tint.getDict().replaceKey("/Domain", Handle::parse("[0 1 0 1]"));
    tint.getDict().replaceKey("/Range", Handle::parse("[0 1 0 1 0 1 0 1]"));
    auto attrs = Handle::newDictionary();
    auto colorants = Handle::newDictionary();
    // Ties the ink's name to its Separation space, so the key must be the same name as in the
    // DeviceN array below.
    colorants.replaceKey(name, s.separation);
    attrs.replaceKey("/Colorants", colorants);
    attrs.replaceKey("/Subtype", Handle::newName("/DeviceN"));
    auto devn = Handle::newArray();
    devn.appendItem(Handle::newName("/DeviceN"));
    // Black first, then the spot: colour writes its operands in this order and the tint program
    // expects them so.
    devn.appendItem(Handle::parse("[/Black " + name + "]"));
    devn.appendItem(Handle::newName("/DeviceCMYK"));
    devn.appendItem(q.makeIndirectObject(tint));
    devn.appendItem(attrs);
    s.deviceN = q.makeIndirectObject(devn);
  }
  int n = 0;
  // Runs even when no spot ink was defined, since the colours must still become grey.
  for (auto page : doc.qpdf().getAllPages()) write.parsepage(page, ++n);
}

}  // namespace

std::optional<ColourMode> colourModeByName(std::string_view name) {
  if (name == "cmyk") return ColourMode::CMYK;
  if (name == "gray" || name == "grey") return ColourMode::Gray;
  if (name == "rgbx4") return ColourMode::RGBx4;
  if (name == "spot") return ColourMode::Spot;
  // None is a valid choice that leaves the colours alone, whereas no value means that the name is
  // unknown.
  if (name == "rgb" || name.empty()) return ColourMode::None;
  return std::nullopt;
}

ColourReport fixpdffile(PdfDocument& doc, const std::optional<std::filesystem::path>& outfile, ColourMode mode,
                        const ColourOptions& options) {
  ColourReport report;
  // Done for every mode, None included, and before the colours are converted.
  fixhighlights(doc, options.parlocs);
  ownPdfErrors("the PDF's colours cannot be converted: ", [&] {
    // Pages can inherit /Resources from the page tree, but parsepage looks only at the page
    // itself. Without this step it would take such a page to have no resources.
    QPDFPageDocumentHelper(doc.qpdf()).pushInheritedAttributesToPage();
    switch (mode) {
      case ColourMode::CMYK:
        fixpdfcmyk(doc, mode, report);
        pushICC(doc, profileFolder(options) / "default_cmyk.icc", 4, options.copy);
        break;
      case ColourMode::Gray: fixpdfcmyk(doc, mode, report); break;
      case ColourMode::RGBx4: fixpdfrgb(doc, options, report); break;
      case ColourMode::Spot: fixpdfspot(doc, options, report); break;
      case ColourMode::None: break;
    }
  });
  // Without a file the caller writes the document itself: it is not serialised here.
  if (outfile)
    outpdf(doc, outfile);
  else
    readyForOutput(doc);
  return report;
}

// Converts text alone: the resources are empty, so only device spaces are recognised by name, and
// the queued work is never run. Problems noted in the report are dropped with it.
std::string parsestream(PdfDocument& doc, std::string_view text, ColourMode mode) {
  ColourReport report;
  Rewriter rw(doc, mode, report);
  Pending pending;
  std::set<QPDFObjGen> visiting;
  return ownPdfErrors("the content stream does not parse: ",
                      [&] { return rw.parsestream(text, Handle::newDictionary(), pending, visiting); });
}

}  // namespace vellumix
