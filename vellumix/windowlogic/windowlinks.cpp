/*
 * Decides whether an update notice is shown and how urgent it looks, builds form addresses and the
 * permission letter, picks free names and list positions, and deletes folders. Network access,
 * variable lookup and the test for taken ids come in as callbacks, so apart from logging and the
 * folder deletion the results follow from the arguments. The update path runs from checkForUpdate
 * through updateNotice to compareVersions, and an unreadable version travels back along it as an
 * empty optional, distinct from a notice with newer left false.
 */
#include "vellumix/windowlogic/windowlinks.h"

#include <charconv>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Splits at each "." and strips blanks around the parts, so " 2 . 10" gives {2, 10}. An empty part
// makes the whole version unreadable, which covers "", "1..2" and "1.".
std::optional<std::vector<long long>> versionParts(std::string_view v) {
  std::vector<long long> out;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = v.find('.', pos);
    std::string_view part = v.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string t = markweft::strip(part);
    long long n = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // from_chars stops at the first character it cannot use, so the end has to be checked too:
    // "3b1" would otherwise pass as 3. A number too large for long long is reported in ec.
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    out.push_back(n);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return out;
}

std::string lower(std::string_view s) { return markweft::lowerAscii(std::string(s)); }

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto pa = versionParts(a), pb = versionParts(b);
  if (!pa || !pb) return std::nullopt;
  // Padding makes "2.7" and "2.7.0" equal. Parts compare as numbers, so 2.10 is newer than 2.9.
  std::size_t n = std::max(pa->size(), pb->size());
  pa->resize(n, 0);
  pb->resize(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if ((*pa)[i] != (*pb)[i]) return (*pa)[i] < (*pb)[i] ? -1 : 1;
  return 0;
}

std::optional<UpdateNotice> updateNotice(std::string_view available, std::string_view current, double ageSeconds) {
  auto cmp = compareVersions(available, current);
  if (!cmp) return std::nullopt;
  UpdateNotice out;
  if (*cmp <= 0) return out;
  // Both versions parse again here, because compareVersions gave a value for the same texts.
  auto pa = *versionParts(available), pc = *versionParts(current);
  // At least two parts, since the tests below read indexes 0 and 1 even for a version like "3".
  std::size_t n = std::max({pa.size(), pc.size(), std::size_t{2}});
  pa.resize(n, 0);
  pc.resize(n, 0);
  const bool twoMonths = ageSeconds > TwoMonths, sixMonths = ageSeconds > SixMonths;
  out.newer = true;
  out.colour = "blue";
  out.message = (pa[0] == pc[0] && pa[1] == pc[1]) ? _("FYI: Minor patch version change.")
                                                   : _("Recent major version change.");
  // For a patch such as 2.5.1 over 2.5.0 age alone decides: blue up to and including TwoMonths,
  // orange up to and including SixMonths, red after that. A higher second part, 2.6 over 2.5, is
  // orange from the first day.
  if ((pa[0] == pc[0] && pa[1] > pc[1]) || (twoMonths && !sixMonths)) {
    out.colour = "orange";
    out.message = _("You are using an outdated version!");
  } else if ((pa[0] > pc[0] && twoMonths) || sixMonths) {
    out.colour = "red";
    out.message = _("WARNING: This is a very old version!");
  }
  // Built after the branches, so that it repeats the message finally chosen.
  out.tooltip = out.message + "\n" +
                f_("A newer version of Vellumix ({v}) is available.\nClick to visit download page on the website.",
                   {{"v", std::string(available)}});
  return out;
}

std::optional<UpdateNotice> checkForUpdate(const std::function<std::string()>& fetch, std::string_view current,
                                           double ageSeconds) {
  // fetch runs inside the try, so a std::exception it throws ends as no value, just like a parse
  // error.
  try {
    nlohmann::json doc = nlohmann::json::parse(fetch());
    // The type is tested before get, so a document without a text version leaves by this return
    // and not by an exception.
    if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string()) return std::nullopt;
    return updateNotice(doc["version"].get<std::string>(), current, ageSeconds);
  } catch (const std::exception& e) {
    MW_DEBUG(markweft::getLogger("vellumix.window"), std::string("Update check: ") + e.what());
    return std::nullopt;
  }
}

// Both limits are inclusive: a window started at 1000 may check from 1300, and a check made at
// 50000 allows the next from 136400.
bool updateCheckDue(double now, double startedtime, double checkedupdate) {
  if (now - startedtime < 300) return false;
  if (checkedupdate != 0 && now - checkedupdate < 86400) return false;
  return true;
}

std::string prefilledUrl(std::string_view base, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out(base);
  // Even the first field gets an "&", so `base` must already contain the start of the query.
  for (const auto& [k, v] : fields) out += "&" + k + "=" + v;
  for (char& c : out)
    if (c == ' ') c = '+';
  return out;
}

std::vector<std::string> picsInConfig(const std::vector<std::pair<std::string, std::string>>& pictures,
                                      const std::vector<std::string>& books) {
  // std::less<> lets the lookup below take a string_view without building a string for each
  // anchor.
  std::set<std::string, std::less<>> bks(books.begin(), books.end());
  std::vector<std::string> out;
  for (const auto& [anchor, src] : pictures) {
    if (anchor.size() < 3 || !bks.contains(std::string_view(anchor).substr(0, 3))) continue;
    // the source name without its extension (".jpg ", ".tif" and the like: five characters)
    std::string cut = src.size() > 5 ? src.substr(0, src.size() - 5) : std::string();
    // "Ab12.jpg " with its trailing blank becomes "ab12". A source of five characters or fewer
    // adds an empty entry, and repeated pictures stay repeated.
    out.push_back(lower(cut));
  }
  return out;
}

// permissionLetter asks for these same eight names but does not consult the table, so a
// placeholder reaches the letter only if `vars` returns it. The table is built on the first call
// and the reference stays valid afterwards.
const std::vector<std::pair<std::string, std::string>>& permissionPlaceholders() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"country", "<Country>"},
      {"langiso", "<Language code (ISO 639-3)>"},
      {"languagename", "<Language>"},
      {"maintitle", "<Title>"},
      {"englishtitle", "<Title in English>"},
      {"pubtype", "<[Portion|NT|Bible]>"},
      {"copiesprinted", "<99>"},
      {"pubentity", "<Publishing Entity>"},
  };
  return table;
}

std::string permissionLetter(const PermissionLetter& in, const std::function<std::string(std::string_view)>& vars) {
  auto join = [](const std::vector<std::string>& v, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) out += (i ? std::string(sep) : std::string()) + v[i];
    return out;
  };
  std::string l;
  l += "\nTO: " + in.addressee + "\n\n";
  l += _("I am writing to request permission to use the following illustrations in a publication.") + "\n\n";
  auto item = [&](const std::string& q, const std::string& a) { l += q + "\n\t" + a + "\n\n"; };
  item(_("1. The country, the language and its code:"),
       vars("country") + ", " + vars("languagename") + ", " + vars("langiso"));
  item(_("2. The title of the book in the vernacular:"), vars("maintitle"));
  item(_("3. The title of the book in English:"), vars("englishtitle"));
  item(_("4. The kind of book:"), vars("pubtype") + " (" + join(in.books, " ") + ")");
  item(_("5. The number of books to be printed:"), vars("copiesprinted") + _(" copies"));
  l += _("6. The number of illustrations and specific catalog number(s) of the illustrations/pictures:") + "\n";
  // Counts the entries as given, so a picture listed twice counts twice.
  l += "\t" + std::to_string(in.pictures.size()) + _(" illustrations:") + "\n";
  l += join(in.pictures, ", ") + "\n";
  if (in.sensitive)
    l += "\n" +
         _("Because of regional sensitivities, the abbreviated form of the illustrations' rights holders will be "
           "used in the rights statement.") +
         "\n\n";
  l += _("Thank you,") + "\n" + in.userName + "\n" + vars("pubentity");
  return l;
}

std::string uniqueProjectId(std::string proposed, const std::function<bool(const std::string&)>& exists) {
  // The id is tested before it is changed, so a free one comes back as it was. With "AB9" and
  // "AB10" taken the steps are "AB9", "AB10", "AB11". After the last step the answer may still be
  // taken.
  for (int step = 0; step < 10000 && exists(proposed); ++step) {
    char last = proposed.empty() ? 'x' : proposed.back();
    if (last >= '0' && last <= '9') {
      proposed.pop_back();
      proposed += std::to_string(last - '0' + 1);
    } else {
      proposed += "1";
    }
  }
  return proposed;
}

std::optional<std::size_t> sortedInsertIndex(const std::vector<std::string>& list, std::string_view name) {
  const std::string key = markweft::lower(std::string(name));
  // The whole list is searched for the name before a position is sought, so a duplicate is found
  // even where the list is out of order. "Beta" into {"Alpha", "gamma"} gives 1.
  for (const auto& e : list)
    if (markweft::lower(e) == key) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (markweft::lower(list[i]) > key) return i;
  return list.size();
}

std::string imageSetTermsText(std::string_view name, std::string_view readme) {
  return "\n" + _("Image Set: ") + std::string(name) + "\n\n" + std::string(readme);
}

std::vector<fs::path> deleteFolders(const std::vector<fs::path>& folders) {
  std::vector<fs::path> failed;
  std::set<fs::path> seen;
  for (const auto& f : folders) {
    std::error_code ec;
    // symlink_status looks at a link itself, so a link whose target is gone still counts as
    // existing and is removed.
    if (!fs::exists(fs::symlink_status(f, ec))) continue;
    // With ec a failed deletion is recorded and does not throw, so the folders after it still get
    // their turn. For a link, remove_all deletes the link and not its target.
    fs::remove_all(f, ec);
    // A folder listed twice is tried twice if the first try fails, and `seen` keeps it from being
    // reported again.
    if ((ec || fs::exists(fs::symlink_status(f))) && seen.insert(f).second) failed.push_back(f);
  }
  return failed;
}

}  // namespace vellumix
