/*
 * Answers the calls that need no work and refuses the others by throwing through one helper.
 * Methods that can do either test the harmless case first and throw last. The report is the
 * exception: it really stores messages, which arrive from the runtime log on whichever thread
 * logs, so its sections are guarded by a mutex.
 */
#include "vellumix/model/standins.h"

#include "vellumix/model/ini.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

// Being noreturn lets functions with a result, such as wait, end in this call without a return.
// "Printing" gives the message "Printing is not available in this build".
[[noreturn]] void unavailable(std::string_view work) {
  throw UnavailableError(std::string(work) + " is not available in this build");
}

}  // namespace

void StandInStyleModel::reset(const std::optional<std::filesystem::path>& basepath) {
  // Throws before the member is touched, so a refused reset keeps the old base sheet path.
  if (basepath) unavailable("Reading a stylesheet");
  basesheet_.reset();
}

void StandInStyleModel::load(const std::vector<std::filesystem::path>& sheetfiles) {
  if (!sheetfiles.empty()) unavailable("Reading a stylesheet");
}

void StandInStyleModel::setval(std::string_view, std::string_view, const SettingValue& val, bool) {
  // Tests for no value, not for falsehood: false, 0 and the empty text are values and are refused
  // too.
  if (!val.isNone()) unavailable("Changing a style");
}
void StandInStyleModel::merge(const StyleModel&, const StyleModel&) { unavailable("Merging styles"); }

void StandInStyleModel::output_diffile(std::ostream&, bool) { unavailable("Writing a stylesheet"); }
void StandInStyleModel::loadfh(std::istream&) { unavailable("Reading a stylesheet"); }
void StandInStyleModel::addMarker(const std::string&, const std::string&) { unavailable("Changing a style"); }
void StandInStyleModel::mergein(const StyleModel&, const StyleMergeInOptions&) { unavailable("Merging styles"); }

void StandInPictureChecks::init(const std::optional<std::filesystem::path>& basepath) {
  if (basepath) unavailable("Reading picture checks");
}

bool StandInPictureChecks::writeCfg(const std::filesystem::path&, const std::optional<std::string>&) { return false; }

void StandInPictureChecks::setMultiCreditOverlays(const std::vector<std::optional<std::string>>&, const std::string&,
                                                  const std::string&, std::string_view) {
  unavailable("Setting picture credits");
}

bool StandInPictureList::load_files(ViewModel& parent, bool, const PictureList*) {
  // Either one missing is enough: a view with a project but no cfgid gets false and never reaches
  // the throw.
  if (!parent.project || !parent.cfgid) return false;
  unavailable("Loading a picture list");
}

void StandInPictureList::out(const std::filesystem::path&) { unavailable("Writing a picture list"); }

void StandInPictureList::read_books(const std::vector<std::string>&, const markweft::OrderedMap<std::string, std::filesystem::path>&,
                                    const ReadBooksOptions&) {
  unavailable("Reading pictures from books");
}

void StandInPictureList::merge(const PictureList&, const std::string&, const std::function<bool(const std::string&)>&) {
  unavailable("Merging picture lists");
}

void StandInAdjustmentList::readAdjlist(const std::filesystem::path&) { unavailable("Reading an adjustment list"); }

bool StandInAdjustmentList::save() {
  if (!spec_.file) return false;
  unavailable("Saving an adjustment list");
}

std::set<std::string> StandInBookCache::moduleBookRefs(const std::filesystem::path&) {
  unavailable("Reading a module");
}

std::shared_ptr<const CachedBook> StandInBookCache::get(const std::string& bk) {
  // The callback is tested before it is called, so a spec that leaves it unset answers null for
  // every book.
  if (!spec_.bookPath || !spec_.bookPath(bk)) return nullptr;
  unavailable("Reading a book");
}

void StandInReport::clear() {
  std::lock_guard lk(mu_);
  // The registration stays, so records logged later start the runtime section again.
  sections_.clear();
}

// Copies under the lock, so the caller can walk the result while other threads go on filing. An
// unknown section gives an empty list.
std::vector<RuntimeEntry> StandInReport::entries(std::string_view section) const {
  std::lock_guard lk(mu_);
  auto p = sections_.getptr(section);
  return p ? *p : std::vector<RuntimeEntry>{};
}

void StandInReport::run_view(ViewModel&) { unavailable("Gathering the report"); }

void StandInReport::generate_html(const std::filesystem::path&, const std::map<std::string, std::string>&) {
  unavailable("Writing the report");
}

void StandInReport::fileRuntimeRecord(const markweft::LogRecord& rec) {
  // Runs inside dispatch, which already holds the registry's mutex, so the order is registry
  // first, then mu_. Code that holds mu_ must not log: the record would come back here on the same
  // thread and wait for mu_ forever.
  std::lock_guard lk(mu_);
  sections_[std::string(RuntimeSection)].push_back({rec.level, rec.message});
}

JobOutcome StandInPrintJob::doit(const JobRunOptions&) {
  // Asked first, so that a held lock reaches the caller as an outcome and not as an exception.
  if (isLocked()) return {JobOutcome::Kind::LockHeld, 0};
  unavailable("Printing");
}

int StandInPrintJob::wait() { unavailable("Printing"); }

void StandInStrongsData::generateStrongsIndex(const std::string&, int, const std::filesystem::path&, bool,
                                              ViewModel&) {
  unavailable("Writing a Strong's index");
}

void StandInExpertOptions::saveConfig(IniDocument&, ViewModel&) const {}

void StandInExpertOptions::loadConfig(const IniDocument& config, ViewModel&, ExpertLoad) const {
  auto section = config.section("texpert");
  // A missing section and an empty one pass alike; a single option is enough to throw.
  if (section && !section->empty()) unavailable("Reading expert options");
}

std::shared_ptr<Hyphenation> standInHyphenation(const std::string&, const std::filesystem::path&) {
  unavailable("Reading a hyphenation list");
}

// Looks at none of its arguments, so even two empty texts throw.
std::string standInMergeStyleText(std::string_view, std::string_view, bool, const std::set<std::string, std::less<>>&) {
  unavailable("Merging stylesheets");
}

}  // namespace vellumix
