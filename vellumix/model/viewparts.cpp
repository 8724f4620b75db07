/*
 * Provides the lookup table for setting keys, a set of plain replacements for the view model's
 * parts, and the naming of files made by PDF finishing. The replacements come as one ViewParts
 * value whose members can be exchanged singly; some operations that cannot be done throw, others
 * return a failure. For finishing, a request's format becomes a colour name, that becomes a file
 * suffix, and the suffix is put onto the PDF's own name.
 */
#include "vellumix/model/viewparts.h"

#include <cctype>
#include <charconv>

#include "markweft/reference.h"
#include "markweft/ustring.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/standins.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

// Section, "/" and the option in lower case; a key without section as it is.
std::string normalisedKey(std::string_view key) {
  // Only the option part is folded: Paper/Width becomes Paper/width, so the section must match in
  // case.
  auto slash = key.find('/');
  if (slash == std::string_view::npos) return std::string(key);
  return std::string(key.substr(0, slash + 1)) + iniOptionName(key.substr(slash + 1));
}

}  // namespace

SettingKeyTable::SettingKeyTable(std::vector<SettingKey> entries) : entries_(std::move(entries)) {
  // emplace keeps the first entry when two keys become equal, so the order of entries decides. The
  // index stores positions, which hold as long as entries_ keeps its order.
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(normalisedKey(entries_[i].key), i);
}

const SettingKey* SettingKeyTable::find(std::string_view key) const {
  auto it = index_.find(normalisedKey(key));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

void PictureList::read_piclist_text(std::string_view) {
  throw UnavailableError("Reading a picture list is not available in this build");
}

void PictureList::merge_fields(const PictureList&, const std::vector<std::string>&, bool, bool) {
  throw UnavailableError("Merging picture fields is not available in this build");
}

std::vector<std::filesystem::path> PictureList::figureFiles(const std::vector<std::string>&, bool) {
  throw UnavailableError("Finding picture files is not available in this build");
}

std::shared_ptr<markweft::Environment> GenericScriptClass::getrefenv(ViewModel&) const {
  return std::make_shared<markweft::Environment>();
}

ViewParts ViewParts::standIns() {
  ViewParts p;
  p.styleModel = [](ViewModel&, const std::optional<std::filesystem::path>& basesheet) {
    return std::make_unique<StandInStyleModel>(basesheet);
  };
  p.pictureChecks = [](ViewModel&) { return std::make_unique<StandInPictureChecks>(); };
  p.report = [] { return std::make_unique<StandInReport>(); };
  p.pictureList = [](ViewModel&, bool) { return std::make_unique<StandInPictureList>(); };
  p.adjustmentList = [](const AdjListSpec& spec) { return std::make_unique<StandInAdjustmentList>(spec); };
  p.bookCache = [](const BookCacheSpec& spec) { return std::make_unique<StandInBookCache>(spec); };
  p.projectScript = scriptOfParsedBooks;
  p.printJob = [](ViewModel&, const PrintJobSpec&) { return std::make_unique<StandInPrintJob>(); };
  // Made once here, unlike the factories around it, so models built from copies of this value
  // share one options object.
  p.expertOptions = std::make_shared<StandInExpertOptions>();
  p.keys = ModelMap::table().keyTable();
  p.strongsData = [](const StrongsSpec& spec) { return std::make_shared<StandInStrongsData>(spec); };
  p.scriptClass = [](std::string_view) { return std::shared_ptr<const ScriptClass>(); };
  p.hyphenation = standInHyphenation;
  p.mergeStyleText = standInMergeStyleText;
  p.sanitisePdf = [](const std::filesystem::path&, const std::filesystem::path&, bool) { return false; };
  p.createDiff = [](const std::filesystem::path&, const std::filesystem::path&, const std::filesystem::path&,
                    const DiffPdfOptions&, const DiffErrorReporter&) { return DiffPdfResult{std::nullopt, 1, {}}; };
  p.xdvFiles = [](const std::filesystem::path&) -> XdvFileNames {
    throw UnavailableError("Reading XDV files is not available in this build");
  };
  p.finishPdf = [](const FinishingRequest& req) {
    FinishingResult r;
    // A request without any step succeeds, as there is nothing to do; only one that asks for work
    // gets the failure.
    if (req.anyStep()) r.failure = "PDF finishing is not available in this build";
    return r;
  };
  p.colourXdv = [](const std::filesystem::path&, const std::filesystem::path&) {
    throw UnavailableError("Colouring XDV files is not available in this build");
  };
  return p;
}

std::string finishingColourName(std::string_view format) {
  if (format == "Spot") return "spot";
  if (format == "Digital") return "rgbx4";
  if (format == "CMYK" || format == "Transparent") return "cmyk";
  if (format == "Gray") return "gray";
  std::string name;
  // Screen gives an empty name; a format not listed above is lower-cased. The cast keeps bytes
  // above 127 from reaching tolower as negative values, which is undefined.
  if (format != "Screen")
    for (char c : format) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string finishedSuffix(std::string_view colourName, int perside) {
  // A colour hides the page count: cmyk with 2 gives _cmyk, no colour with 2 gives _2up, and no
  // colour with 1 gives nothing.
  if (!colourName.empty()) return "_" + std::string(colourName);
  return perside > 1 ? "_" + std::to_string(perside) + "up" : std::string();
}

std::vector<std::filesystem::path> FinishingRequest::ownFiles() const {
  std::vector<std::filesystem::path> files;
  if (output) return files;
  using markweft::strip;
  auto named = [&](const std::string& suffix) {
    return pdffile.parent_path() / (pdffile.stem().string() + suffix + ".pdf");
  };
  const std::string perside = strip(pgsperspread);
  int n = 0;
  // from_chars takes no plus sign, so one is stepped over: +2 gives 2. Text after the number, as
  // in 2x, makes the count 0 and so adds no page suffix.
  auto r = std::from_chars(perside.data() + (perside.starts_with("+") ? 1 : 0), perside.data() + perside.size(), n);
  if (r.ec != std::errc() || r.ptr != perside.data() + perside.size()) n = 0;
  const std::string suffix = finishedSuffix(finishingColourName(strip(ispdfxa)), n);
  // An empty suffix would give the input PDF's own name, so it is not listed.
  if (!suffix.empty()) files.push_back(named(suffix));
  if (cover) files.push_back(named("_cover"));
  return files;
}

bool FinishingRequest::anyStep() const {
  auto strip = [](std::string t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(0, 1);
    return t;
  };
  std::string format = strip(ispdfxa), perside = strip(pgsperspread);
  // Empty text, 0 and 1 ask for no page joining, and an empty format or Screen for no colour work;
  // a count of 2 alone is enough for a step.
  return burst || cover || inclsettings || !(format.empty() || format == "Screen") ||
         !(perside.empty() || perside == "1" || perside == "0");
}

}  // namespace vellumix
