/*
 * Gives the model minimal parts that accept calls with nothing to do and throw UnavailableError,
 * through one helper, when real work is asked for. The report differs: it does store entries, in
 * named sections guarded by a mutex.
 */
#include "vellumix/app/standins.h"

#include "vellumix/app/ini.h"
#include "vellumix/app/joblock.h"
#include "vellumix/app/view.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

// Being noreturn, it can end a function that has a result without a return statement after it.
[[noreturn]] void unavailable(std::string_view work) {
  throw UnavailableError(std::string(work) + " is not available in this build");
}

}  // namespace

void StandInStyleModel::reset(const std::optional<std::filesystem::path>& basepath) {
  if (basepath) unavailable("Reading a stylesheet");
  basesheet_.reset();
}

void StandInStyleModel::load(const std::vector<std::filesystem::path>& sheetfiles) {
  if (!sheetfiles.empty()) unavailable("Reading a stylesheet");
}

// No value is accepted as no change; any other value throws, without a comparison with what is
// set.
void StandInStyleModel::setval(std::string_view, std::string_view, const SettingValue& val, bool) {
  if (!val.isNone()) unavailable("Changing a style");
}

void StandInPictureChecks::init(const std::optional<std::filesystem::path>& basepath) {
  if (basepath) unavailable("Reading picture checks");
}

bool StandInPictureChecks::writeCfg(const std::filesystem::path&, const std::optional<std::string>&) { return false; }

bool StandInPictureList::load_files(ViewModel& parent, bool, const PictureList*) {
  if (!parent.project || !parent.cfgid) return false;
  unavailable("Loading a picture list");
}

void StandInPictureList::out(const std::filesystem::path&) { unavailable("Writing a picture list"); }

void StandInAdjustmentList::readAdjlist(const std::filesystem::path&) { unavailable("Reading an adjustment list"); }

bool StandInAdjustmentList::save() {
  if (!spec_.file) return false;
  unavailable("Saving an adjustment list");
}

std::shared_ptr<const CachedBook> StandInBookCache::get(const std::string& bk) {
  // Null means that no path is known for the book; a book with a path throws instead, so the two
  // cases stay distinct.
  if (!spec_.bookPath || !spec_.bookPath(bk)) return nullptr;
  unavailable("Reading a book");
}

void StandInReport::clear() {
  std::lock_guard lk(mu_);
  sections_.clear();
}

std::vector<ReportEntry> StandInReport::entries(std::string_view section) const {
  std::lock_guard lk(mu_);
  auto p = sections_.getptr(section);
  // The copy is made under the lock, so later records do not alter what the caller holds. An
  // unknown section gives an empty list.
  return p ? *p : std::vector<ReportEntry>{};
}

void StandInReport::fileRuntimeRecord(const markweft::LogRecord& rec) {
  std::lock_guard lk(mu_);
  sections_[std::string(RuntimeSection)].push_back({rec.level, rec.message});
}

JobOutcome StandInPrintJob::doit(const JobRunOptions&) {
  // A held lock is an ordinary outcome and is tested first; printing throws only when the lock is
  // free.
  if (isLocked()) return {JobOutcome::Kind::LockHeld, 0};
  unavailable("Printing");
}

int StandInPrintJob::wait() { unavailable("Printing"); }

void StandInExpertOptions::saveConfig(IniDocument&, ViewModel&) const {}

void StandInExpertOptions::loadConfig(const IniDocument& config, ViewModel&, ExpertLoad) const {
  // An absent or empty section passes, so a configuration without expert options still loads.
  auto section = config.section("texpert");
  if (section && !section->empty()) unavailable("Reading expert options");
}

}  // namespace vellumix
