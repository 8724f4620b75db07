#include "vellumix/output/finishing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <future>
#include <optional>

#include "markweft/errors.h"
#include "markweft/utils.h"
#include "vellumix/output/finishing_pdf.h"
#include "vellumix/pdf/fixcol.h"
#include "vellumix/pdf/pdfsig.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {

namespace fs = std::filesystem;
using detail::addCropMarks;
using detail::embedSettings;
using detail::joinProblems;
using detail::withSuffix;
using detail::writeCategories;

namespace {

constexpr double MmPts = 72 / 25.4;
// Room around a page that is not imposed for its crop marks: half an inch.
constexpr double PageCropRoom = 36;

std::string stripped(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return std::string(t);
}

std::string badSetting(std::string_view key, std::string_view text, std::string_view why) {
  return "Bad setting finishing/" + std::string(key) + ": '" + std::string(text) + "' " + std::string(why);
}

// A count as a whole number (blanks and a sign allowed); empty text gives
// `dflt`.
int wholeNumber(std::string_view key, const std::string& text, int dflt) {
  std::string t = stripped(text);
  if (t.empty()) return dflt;
  const char* from = t.data() + (t.front() == '+' ? 1 : 0);
  int v = 0;
  auto r = std::from_chars(from, t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size())
    throw InvalidSettingError(badSetting(key, text, "is not a whole number"));
  return v;
}

double decimal(std::string_view key, const std::string& text, double dflt) {
  std::string t = stripped(text);
  if (t.empty()) return dflt;
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) throw InvalidSettingError(badSetting(key, text, "is not a number"));
  return v;
}

// The settings of one request, read before anything is written.
struct Settings {
  std::optional<ColourMode> mode;  // no value: no colour step
  std::string modeName;
  ColourOptions colour;
  int perside = 1;
  ImposeOptions impose;
  bool pageCrops = false;  // crop marks on pages that are not imposed
};

Settings readSettings(const FinishingRequest& req) {
  Settings s;
  const std::string format = stripped(req.ispdfxa);
  s.modeName = finishingColourName(format);
  if (format == "Spot") {
    s.mode = ColourMode::Spot;
    s.colour.spot = coltoonemax(req.spotcolor);
    s.colour.range = decimal("spottolerance", req.spottolerance, 1) / 100;
  } else if (format == "Digital") {
    s.mode = ColourMode::RGBx4;
  } else if (format == "CMYK" || format == "Transparent") {
    s.mode = ColourMode::CMYK;
  } else if (format == "Gray") {
    s.mode = ColourMode::Gray;
  } else if (!s.modeName.empty()) {
    // A format without a conversion of its own: only the annotations merge.
    s.mode = ColourMode::None;
  }
  s.perside = wholeNumber("pgsperspread", req.pgsperspread, 1);
  if (s.perside > 1) {
    if (std::find(PagesPerSide.begin(), PagesPerSide.end(), s.perside) == PagesPerSide.end())
      throw InvalidSettingError(badSetting("pgsperspread", req.pgsperspread, "has no layout: use 2, 4 or 8 pages"));
    auto [w, h] = sheetSize(req.sheetsize);
    if (w <= 0 || h <= 0)
      throw InvalidSettingError(badSetting("sheetsize", req.sheetsize, "gives no width and height (such as 210mm, 297mm)"));
    s.impose.sheetw = w;
    s.impose.sheeth = h;
    s.impose.perside = s.perside;
    s.impose.sigsheets = wholeNumber("sheetsinsigntr", req.sheetsinsigntr, 0);
    if (s.impose.sigsheets < 0) throw InvalidSettingError(badSetting("sheetsinsigntr", req.sheetsinsigntr, "is negative"));
    s.impose.fold = wholeNumber("foldcutmargin", req.foldcutmargin, 0) * MmPts;
    s.impose.crops = req.cropmarks;
    std::string rtl = stripped(req.ifrtl);
    for (char& c : rtl) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    s.impose.rtl = rtl == "true";
    s.impose.foldfirst = req.foldfirst;
  }
  s.pageCrops = req.cropmarks && s.perside <= 1;
  s.colour.profiles = req.profiles;
  return s;
}


// marksStretches of one file, with the stamp the file kept throughout.
struct StretchesLook {
  bool marks = false;
  std::optional<markweft::FileState> stamp;  // none: the file changed (or went) during the look
};

class StretchesAhead : public FinishingAhead {
 public:
  explicit StretchesAhead(fs::path parlocs)
      : parlocs_(std::move(parlocs)), look_(std::async(std::launch::async, [p = parlocs_] {
          StretchesLook look;
          try {
            std::optional<markweft::FileState> before = markweft::fileState(p);
            look.marks = marksStretches(p);
            if (before && markweft::fileState(p) == before) look.stamp = before;
          } catch (const std::exception&) {
            look.stamp.reset();  // finishing looks itself, and says why it cannot
          }
          return look;
        })) {}

  void wait() const {
    if (look_.valid()) look_.wait();
  }

  // The answer for `parlocs` when it is the file looked through, unchanged
  // since; no value otherwise.
  std::optional<bool> take(const fs::path& parlocs) {
    if (!look_.valid() || parlocs != parlocs_) return std::nullopt;
    StretchesLook look = look_.get();
    if (!look.stamp || markweft::fileState(parlocs) != look.stamp) return std::nullopt;
    return look.marks;
  }

 private:
  fs::path parlocs_;
  std::future<StretchesLook> look_;
};

bool stretchesIn(const FinishingRequest& req, const fs::path& parlocs) {
  if (auto* ahead = dynamic_cast<StretchesAhead*>(req.ahead.get()))
    if (std::optional<bool> marks = ahead->take(parlocs)) return *marks;
  return marksStretches(parlocs);
}

FinishingResult finish(const FinishingRequest& req) {
  FinishingResult result;
  const Settings s = readSettings(req);
  std::optional<PdfDocument> doc;
  auto source = [&]() -> PdfDocument& {
    if (!doc) doc = PdfDocument::open(req.pdffile);
    return *doc;
  };
  const fs::path base = req.output.value_or(req.pdffile);
  bool pending = false;
  std::optional<std::string> ext;

  if (req.burst || req.cover) {
    auto wanted = [&](const std::string& category) { return category == "cover" ? req.cover : req.burst; };
    for (auto& file : writeCategories(source(), base, wanted, stripped(req.ispdfxa) != "Screen", s.colour))
      result.files.push_back(std::move(file));
    pending = true;
  }
  const fs::path parlocs = fs::path(req.outfname).replace_extension(".parlocs");
  // A stopped run ends between the steps, before anything is written.
  throwIfStopped();
  if (s.mode) {
    if (!ext) ext = finishedSuffix(s.modeName, s.perside);
    ColourOptions opts = s.colour;
    opts.parlocs = parlocs;
    ColourReport r = fixpdffile(source(), std::nullopt, *s.mode, opts);
    if (!r.problems.empty()) throw InvalidValueError("The colours cannot be converted: " + joinProblems(r));
    pending = true;
  } else if (stretchesIn(req, parlocs)) {
    // Without a colour step the job's highlights and shaded stretches
    // (a diglot side's background) are still merged and painted: left as
    // pieces, no viewer or printer would show them.
    fixhighlights(source(), parlocs);
    pending = true;
  }
  throwIfStopped();
  if (s.perside > 1) {
    if (!ext) ext = finishedSuffix(s.modeName, s.perside);
    make_signatures(source(), s.impose);
    pending = true;
  }
  throwIfStopped();
  if (s.pageCrops) {
    // Not imposed: the marks go around each page (the sheet's marks are
    // drawn by the imposition).
    if (!ext) ext = "";
    addCropMarks(source(), PageCropRoom);
    pending = true;
  }
  if (req.inclsettings) {
    if (!ext) ext = "";
    std::string zip = req.settingsZip ? req.settingsZip() : std::string();
    if (!zip.empty()) {
      embedSettings(source(), std::move(zip), req.date);
      pending = true;
    }
  }
  if (!pending) return result;
  throwIfStopped();

  const std::string suffix = ext.value_or("");
  std::string bytes = outpdf(*doc);
  if (req.output || !suffix.empty()) {
    fs::path target = req.output ? *req.output : withSuffix(req.pdffile, suffix);
    markweft::writeFileAtomically(target, bytes);
    result.files.emplace_back(" Finished", target);
    return result;
  }
  // The finished PDF takes the job PDF's name; the unfinished one moves to
  // the print folder.  The new file is complete before either moves.
  fs::path prepress = fs::path(req.outfname).replace_extension(".prepress.pdf");
  fs::path fresh = req.pdffile;
  fresh += ".finished" + std::to_string(::getpid());
  try {
    markweft::writeFileBytes(fresh, bytes);
    safeRename(req.pdffile, prepress);
  } catch (...) {
    std::error_code ec;
    fs::remove(fresh, ec);
    throw;
  }
  std::error_code ec;
  fs::rename(fresh, req.pdffile, ec);
  if (ec) {
    std::error_code back;
    fs::rename(prepress, req.pdffile, back);
    fs::remove(fresh, back);
    throw FileAccessError(markweft::messages::cannotWrite(req.pdffile.string(), ec.message()));
  }
  result.files.emplace_back(" Original", prepress);
  return result;
}

}  // namespace

std::pair<double, double> sheetSize(std::string_view text) {
  double v[2] = {0, 0};
  std::size_t from = 0;
  for (int i = 0; i < 2 && from <= text.size(); ++i) {
    std::size_t comma = text.find(',', from);
    std::string part = stripped(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
    double n = 0;
    auto r = std::from_chars(part.data(), part.data() + part.size(), n);
    if (r.ec == std::errc() && n > 0) {
      std::string_view unit(r.ptr, part.data() + part.size() - r.ptr);
      if (unit.starts_with("mm")) v[i] = n * MmPts;
      else if (unit.starts_with("in")) v[i] = n * 72;
      else if (unit.starts_with("pt")) v[i] = n;
    }
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return {v[0], v[1]};
}

void safeRename(const fs::path& infile, const fs::path& outfile) {
  std::error_code ec;
  if (!fs::exists(infile, ec)) throw MissingFileError(markweft::messages::fileNotFound(infile.string()));
  fs::rename(infile, outfile, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link)
    throw FileAccessError("Cannot move '" + infile.string() + "' to '" + outfile.string() + "': " + ec.message());
  markweft::replaceFile(outfile, [&](const fs::path& tmp) {
    fs::copy_file(infile, tmp, fs::copy_options::overwrite_existing);
  });
  fs::remove(infile, ec);
}

std::shared_ptr<FinishingAhead> finishingAhead(const fs::path& outfname) {
  return std::make_shared<StretchesAhead>(fs::path(outfname).replace_extension(".parlocs"));
}

void waitForFinishingAhead(FinishingAhead& ahead) {
  if (auto* look = dynamic_cast<StretchesAhead*>(&ahead)) look->wait();
}

FinishingResult procpdf(const FinishingRequest& req) {
  try {
    return finish(req);
  } catch (const SheetTooSmallError& e) {
    // The message says the sheet is too small and names the smallest sheet
    // that would do; the job reports it, once.
    return {{}, e.what()};
  } catch (const Error& e) {
    return {{}, e.what()};
  } catch (const markweft::Error& e) {
    return {{}, e.what()};
  } catch (const std::exception& e) {  // qpdf's own failures
    return {{}, std::string("The PDF cannot be finished: ") + e.what()};
  }
}

}  // namespace vellumix
