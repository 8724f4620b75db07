// The view model's start, dates and user-interface operations as they run
// without a window, and its table of actions.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <set>

#include "markweft/logging.h"
#include "vellumix/model/initvalues.h"
#include "vellumix/model/view.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lmosettings.h"

namespace vellumix {
namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// `n` in at least `width` digits.
std::string digits(long n, int width) {
  // 24 characters hold the longest 64-bit number with its sign, so the conversion cannot run out
  // of room. Longer numbers are not cut to the width: 12345 in four digits stays 12345.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  std::string s(buf, res.ptr);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// "Z", or the sign and the offset as hours and minutes: +05'30'.
std::string zoneText(long utcOffset) {
  if (utcOffset == 0) return "Z";
  // The sign is set apart first, so hours and minutes come from a positive number: -12600 gives
  // 12600 / 3600 = 3 and 1800 / 60 = 30, thus -03'30'. Left-over seconds are dropped.
  long a = std::labs(utcOffset);
  std::string zone(1, utcOffset > 0 ? '+' : '-');
  zone += digits(a / 3600, 2);
  zone += '\'';
  zone += digits(a % 3600 / 60, 2);
  zone += '\'';
  return zone;
}

}  // namespace

DateTexts dateTexts(const std::tm& local, long utcOffset) {
  std::string year = digits(local.tm_year + 1900L, 4), month = digits(local.tm_mon + 1L, 2),
              day = digits(local.tm_mday, 2), hour = digits(local.tm_hour, 2), minute = digits(local.tm_min, 2),
              second = digits(local.tm_sec, 2);
  std::string zone = zoneText(utcOffset);
  std::string xmpzone = zone;
  for (char& c : xmpzone)
    if (c == '\'') c = ':';
  // Exchanging the marks turns +05'30' into +05:30: with a colon too many, which goes here; Z has
  // none and stays.
  if (xmpzone.ends_with(':')) xmpzone.pop_back();
  return {year + month + day + hour + minute + second + zone,
          year + "-" + month + "-" + day + " " + hour + ":" + minute + ":" + second + " " + zone,
          year + "-" + month + "-" + day + "T" + hour + ":" + minute + ":" + second + xmpzone};
}

// ---- start and dates ----

bool ViewModel::setup_ini() {
  setDate();
  report->clear();
  return true;
}

void ViewModel::setDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own struct instead of a shared one, and with it tm_gmtoff, the seconds east
  // of UTC that zoneText expects.
  localtime_r(&now, &local);
  DateTexts d = dateTexts(local, local.tm_gmtoff);
  SetOptions opts{.skipmissing = true};
  set("_pdfdate", d.pdfdate, opts);
  set("_date", d.date, opts);
  set("_xmpdate", d.xmpdate, opts);
}

// Puts the model back to its start values in two passes: first the values of a configuration are
// erased, then the initial ones are set. The order matters, as the erasing would take the new
// values too. updatebklist also resets the book choice, which is kept otherwise.
void ViewModel::resetToInitValues(bool updatebklist) {
  auto listed = [](std::string_view wid) {
    return std::find(_nonresetcontrols.begin(), _nonresetcontrols.end(), wid) != _nonresetcontrols.end();
  };
  // The book choice stays when asked, with every member of its radio group.
  auto kept = [&](std::string_view wid) {
    if (updatebklist) return false;
    auto radio = radioMember(wid);
    return listed(wid) || (radio && listed(radio->groupId()));
  };
  // Every value a configuration file holds (its keys' widget ids, and the
  // member ids of their radio groups) goes; values that belong to no
  // configuration (dates, the window's own state) stay.
  std::set<std::string, std::less<>> widgets;
  for (const auto& k : keys().entries()) {
    if (!k.widget || k.key.ends_with("_")) continue;
    widgets.insert(*k.widget);
    if (auto radio = radioMember(*k.widget)) widgets.insert(radio->groupId());
  }
  // The path fields go with the labels that show them; the module file is
  // part of the book choice.
  auto keptField = [&](const PathAttribute& a) { return !updatebklist && a.field == std::string_view("moduleFile"); };
  for (const auto& a : _attributes) {
    if (keptField(a)) continue;
    setPathField(a.field, PathValue{});
    if (a.label) widgets.insert(std::string(*a.label));
  }
  // A radio button is stored under its own id, so its group is looked up too. erase returns the
  // next entry, and only a kept entry moves the iterator itself.
  for (auto it = dict_.begin(); it != dict_.end();) {
    auto radio = radioMember(it->first);
    bool ofConfig = widgets.contains(it->first) || (radio && widgets.contains(radio->groupId()));
    if (ofConfig && !kept(it->first))
      it = dict_.erase(it);
    else
      ++it;
  }
  pubvars.clear();
  strongsvars.clear();
  polyglots.clear();
  diglotViews.clear();
  parts_.expertOptions->loadConfig(IniDocument{}, *this, ExpertLoad::All);
  setInitialValues(updatebklist);
  // Comes after the initial values, so a right-to-left project overrides what they set.
  if (lmosettings && lmosettings->dir == "right") set("fcb_textDirection", "rtl");
}

void ViewModel::setInitialValues(bool updatebklist) {
  for (const auto& v : initialValues()) {
    bool kept = !updatebklist &&
                std::find(_nonresetcontrols.begin(), _nonresetcontrols.end(), v.widget) != _nonresetcontrols.end();
    if (!kept) set(v.widget, v.value, {.skipmissing = true, .mod = false});
  }
}

std::pair<std::string, int> ViewModel::parse_fontname(std::string_view font) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The start of the run of digits that ends at `end`.
  auto digitsFrom = [&](std::size_t end) {
    while (end > 0 && isDigit(font[end - 1])) --end;
    return end;
  };
  // Reads a size at the end of the font text: for Serif 10.5 the digit run is first 5, then, as a
  // digit and a point stand before it, 10. The result is the name with its trailing blank and 10;
  // the fraction is dropped. Text without digits at the end gives size 0.
  std::size_t start = digitsFrom(font.size());
  if (start == font.size()) return {std::string(font), 0};
  std::size_t wholeEnd = font.size();
  if (start >= 2 && font[start - 1] == '.' && isDigit(font[start - 2])) {
    wholeEnd = start - 1;
    start = digitsFrom(wholeEnd);
  }
  long long n = 0;
  // The range holds digits only, so overflow is the one possible failure; n is then left as it
  // was, and the size is set to the largest int, as for numbers that fit long long but not int.
  auto res = std::from_chars(font.data() + start, font.data() + wholeEnd, n);
  if (res.ec == std::errc::result_out_of_range || n > std::numeric_limits<int>::max())
    n = std::numeric_limits<int>::max();
  return {std::string(font.substr(0, start)), static_cast<int>(n)};
}

// ---- user-interface operations ----

void ViewModel::doError(const std::string& txt, const std::optional<std::string>& secondary, const ErrorOptions&) {
  console() << txt << '\n';
  if (secondary) console() << *secondary << '\n';
}

void ViewModel::doStatus(const std::string& txt) {
  if (!txt.empty()) console() << "Status: " << txt << '\n';
}

void ViewModel::waitThread(std::thread& thread) {
  // Joining a thread that was never started or is already joined would throw, hence the test.
  if (thread.joinable()) thread.join();
}

void ViewModel::setPrintBtnStatus(int, const std::string& txt) { doStatus(txt); }

// The function runs at once in the calling thread, so its effects are there when this returns.
void ViewModel::onIdle(std::function<void()> fn) { fn(); }

bool ViewModel::msgQuestion(const std::string& q1, const std::string& q2, bool dflt) {
  console() << "Answering \"no\" to: " << q1 << '\n' << q2 << '\n';
  return dflt;
}

// These do nothing, so the model can call them whether or not there is a window.
void ViewModel::paintLock(std::string_view, bool, bool) {}
void ViewModel::updateSavedConfigList() {}
void ViewModel::updateimpProjectConfigList() {}
void ViewModel::updateBookList() {}
void ViewModel::editFile_delayed(const std::string&, const std::string&, const std::string&, bool) {}
void ViewModel::updatePicList(const std::optional<std::vector<std::string>>&, const std::string&, bool) {}
void ViewModel::onGeneratePicListClicked() {}
void ViewModel::finished(bool) {}
void ViewModel::incrementProgress(bool, JobStage, int) {}
void ViewModel::onShowPDF(const std::optional<std::filesystem::path>&, const std::map<std::string, std::string>&) {}
bool ViewModel::isCoverTabOpen() { return false; }
void ViewModel::setPrjConfig(const std::string& prjid, const std::string& guid, const std::string& configid) {
  setPrjid(prjid, guid, {.startup = true});
  setConfigId(configid);
}

// ---- for code without a model ----

void doError(const std::string& txt, const std::optional<std::string>& secondary) {
  std::cout << txt << '\n';
  // Unlike the member function, this one also writes to the log, with the second text as an entry
  // of its own.
  MW_ERROR(logger(), txt);
  if (secondary) {
    std::cout << *secondary << '\n';
    MW_ERROR(logger(), *secondary);
  }
}

}  // namespace vellumix
