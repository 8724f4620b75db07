// Stand-ins for the parts of the view model that later subsystems build
// (viewparts.h).  Each does the least its interface asks: it keeps what it is
// given, answers where the honest answer needs no work ("nothing changed",
// "no file"), and throws UnavailableError ("<work> is not available in this
// build") for everything else, so that no caller takes work as done that was
// not done.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "markweft/orderedmap.h"
#include "vellumix/model/runtimelog.h"
#include "vellumix/model/viewparts.h"

namespace vellumix {

// Holds no styles; keeps the base sheet path it was given without reading it.
class StandInStyleModel : public StyleModel {
 public:
  explicit StandInStyleModel(std::optional<std::filesystem::path> basesheet) : basesheet_(std::move(basesheet)) {}
  // No path: the base sheet becomes empty.  A path: UnavailableError.
  void reset(const std::optional<std::filesystem::path>& basepath) override;
  // No files: nothing.  Files: UnavailableError.
  void load(const std::vector<std::filesystem::path>& sheetfiles) override;
  // Holds no styles: no markers, no values, nothing to clear or move.
  std::vector<std::string> allStyles() const override { return {}; }
  std::vector<std::string> sheetMarkers() const override { return {}; }
  SettingValue getval(std::string_view, std::string_view) const override { return {}; }
  // No value: nothing.  A value: UnavailableError.
  void setval(std::string_view marker, std::string_view key, const SettingValue& val, bool mapin) override;
  void moveMarker(std::string_view, const std::string&) override {}
  // UnavailableError.
  void merge(const StyleModel& basese, const StyleModel& newse) override;
  // UnavailableError: an empty stand-in must not replace a stylesheet.
  void output_diffile(std::ostream& out, bool inArchive) override;
  // UnavailableError.
  void loadfh(std::istream& in) override;
  std::set<std::string> allValueKeys(std::string_view) const override { return {}; }
  // UnavailableError.
  void addMarker(const std::string& marker, const std::string& name) override;
  // UnavailableError.
  void mergein(const StyleModel& newse, const StyleMergeInOptions& opts) override;
  std::unique_ptr<StyleModel> clone() const override { return std::make_unique<StandInStyleModel>(basesheet_); }
  // The base sheet named when the model was made or last reset.
  const std::optional<std::filesystem::path>& basesheet() const { return basesheet_; }

 private:
  std::optional<std::filesystem::path> basesheet_;
};

// Holds no picture settings.
class StandInPictureChecks : public PictureChecks {
 public:
  // No folder: nothing.  A folder: UnavailableError.
  void init(const std::optional<std::filesystem::path>& basepath) override;
  // Holds no settings, so writes nothing and answers false.
  bool writeCfg(const std::filesystem::path& basepath, const std::optional<std::string>& configid) override;
  // No image is ever shown or stored.
  void loadpic(std::string_view) override {}
  bool savepic() override { return false; }
  // With no checks every image is unchecked and none approved.
  bool filter(std::string_view, int level) const override { return level != 3; }
  void onReverseRadioChanged(bool) override {}
  // No image has a credit.
  CreditInfo getCreditInfo(std::string_view) const override { return {}; }
  // UnavailableError.
  void setMultiCreditOverlays(const std::vector<std::optional<std::string>>& names, const std::string& text,
                              const std::string& box, std::string_view modelName) override;
};

// Never loaded.
class StandInPictureList : public PictureList {
 public:
  bool loaded() const override { return false; }
  void clear(ViewModel&) override {}
  // False when the model has no project or configuration; otherwise
  // UnavailableError.
  bool load_files(ViewModel& parent, bool force, const PictureList* base) override;
  // UnavailableError: an empty stand-in must not delete the file.
  void out(const std::filesystem::path& fpath) override;
  bool empty() const override { return true; }
  // UnavailableError.
  void read_books(const std::vector<std::string>& bks, const markweft::OrderedMap<std::string, std::filesystem::path>& allbooks,
                  const ReadBooksOptions& opts) override;
  // UnavailableError.
  void merge(const PictureList& other, const std::string& suffix,
             const std::function<bool(const std::string& bk)>& mergeCaptions) override;
  // Holds no pictures, so there is nothing to remove.
  void unmerge(const std::string&) override {}
};

class StandInAdjustmentList : public AdjustmentList {
 public:
  explicit StandInAdjustmentList(AdjListSpec spec) : spec_(std::move(spec)) {}
  // UnavailableError.
  void readAdjlist(const std::filesystem::path& fname) override;
  // False without a file; with one UnavailableError.
  bool save() override;

 private:
  AdjListSpec spec_;
};

class StandInBookCache : public BookCache {
 public:
  explicit StandInBookCache(BookCacheSpec spec) : spec_(std::move(spec)) {}
  // Null for a book without a file; otherwise UnavailableError.
  std::shared_ptr<const CachedBook> get(const std::string& bk) override;
  void clear(const std::string&) override {}
  // Reads no stylesheets.
  std::vector<std::filesystem::path> sheetFiles() const override { return {}; }
  // UnavailableError.
  std::set<std::string> moduleBookRefs(const std::filesystem::path& modulefile) override;

 private:
  BookCacheSpec spec_;
};

// One message of a report section.
struct RuntimeEntry {
  int severity = 0;  // the log level of a runtime record
  std::string message;
  friend bool operator==(const RuntimeEntry&, const RuntimeEntry&) = default;
};

// Files the runtime log in its section "1. Runtime"; writes no report.
// Any thread may log into it.
class StandInReport : public MessageReport, private RuntimeLogSink {
 public:
  static constexpr std::string_view RuntimeSection = "1. Runtime";

  StandInReport() : registration_(*this) {}
  void clear() override;
  // UnavailableError.
  void run_view(ViewModel& view) override;
  // UnavailableError.
  void generate_html(const std::filesystem::path& fpath, const std::map<std::string, std::string>& tm) override;
  // A copy of one section's messages.
  std::vector<RuntimeEntry> entries(std::string_view section) const;

 private:
  void fileRuntimeRecord(const markweft::LogRecord& rec) override;

  mutable std::mutex mu_;
  markweft::OrderedMap<std::string, std::vector<RuntimeEntry>> sections_;
  // Last, so that it is dropped first: no record arrives while the sections go.
  RuntimeLogRegistration registration_;
};

// Prints nothing.
class StandInPrintJob : public PrintJob {
 public:
  // LockHeld when another job holds the job lock; otherwise UnavailableError.
  JobOutcome doit(const JobRunOptions& opts) override;
  // UnavailableError.
  int wait() override;
};

// Keeps what it was made from; writes no index.
class StandInStrongsData : public StrongsData {
 public:
  explicit StandInStrongsData(StrongsSpec spec) : spec_(std::move(spec)) {}
  // UnavailableError.
  void generateStrongsIndex(const std::string& bkid, int cols, const std::filesystem::path& outfile, bool onlylocal,
                            ViewModel& view) override;
  const StrongsSpec& spec() const { return spec_; }

 private:
  StrongsSpec spec_;
};

// Knows no expert options.
class StandInExpertOptions : public ExpertOptions {
 public:
  // There are no options, so nothing differs from its default.
  void saveConfig(IniDocument& config, ViewModel& view) const override;
  // Nothing to do when [texpert] holds no options; otherwise
  // UnavailableError, so that options are not silently dropped.
  void loadConfig(const IniDocument& config, ViewModel& view, ExpertLoad which) const override;
  bool hasOption(std::string_view) const override { return false; }
  std::vector<std::string> idents() const override { return {}; }
};

// The hyphenation list and stylesheet merging: UnavailableError.
std::shared_ptr<Hyphenation> standInHyphenation(const std::string& prjid, const std::filesystem::path& prjdir);
std::string standInMergeStyleText(std::string_view target, std::string_view source, bool forced,
                                  const std::set<std::string, std::less<>>& excluded);

}  // namespace vellumix
