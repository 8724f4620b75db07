// The settings search's scoring and ordering (see settingsearch.h).
#include "vellumix/windowlogic/settingsearch.h"

#include <algorithm>

#include "vellumix/windowlogic/uilevels.h"

namespace vellumix {

int countOccurrences(std::string_view text, std::string_view query) {
  // This is the count the loop would reach, as an empty query is found at each position from 0 to
  // the text's length.
  if (query.empty()) return static_cast<int>(text.size()) + 1;
  int n = 0;
  // For "aaa" and "aa" the finds are at 0 and 1, and the search from 2 ends the loop with a count
  // of 2.
  for (auto at = text.find(query); at != std::string_view::npos; at = text.find(query, at + 1)) ++n;
  return n;
}

std::vector<std::string> searchSettings(std::string_view query, const std::vector<SearchIndexEntry>& index,
                                        const std::map<std::string, std::string, std::less<>>& displayNames) {
  struct Score {
    std::string id;
    int score = 0;
  };
  std::vector<Score> scores;  // in the order widgets first scored
  // Holds each widget's index in `scores`; an index stays valid when push_back moves the elements.
  std::map<std::string, std::size_t, std::less<>> slot;
  for (const auto& [text, entry] : index) {
    int n = countOccurrences(text, query) * entry.weight;
    // Skipping before the slot is taken means an entry without a match does not fix the widget's
    // place among equal scores.
    if (n == 0) continue;
    // The size before the push is the index the new score will get; for an id seen before, the map
    // keeps the earlier index.
    auto [it, fresh] = slot.try_emplace(entry.id, scores.size());
    if (fresh) scores.push_back({entry.id, 0});
    scores[it->second].score += n;
  }
  // The sort must be stable, or widgets with equal scores would lose their index order.
  std::stable_sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) { return a.score > b.score; });
  std::vector<std::string> out;
  for (auto& s : scores) {
    auto name = displayNames.find(s.id);
    if (name != displayNames.end() && !name->second.empty()) out.push_back(std::move(s.id));
  }
  return out;
}

int levelToReveal(std::string_view id, int current) {
  auto holds = [&](std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  // The minimal list is asked first, so an id in both lists gives 2 and not 4.
  if (holds(uiMinimal())) return std::max(current, 2);
  if (holds(uiBasic())) return std::max(current, 4);
  return 6;
}

// Clamping before the cast keeps a huge count from overflowing int: 0 results give 30, 3 give 90,
// and 8 or more give 210.
int resultListHeight(std::size_t results) { return 30 * static_cast<int>(std::clamp<std::size_t>(results, 1, 7)); }

std::vector<FindRow> findRows(const std::vector<std::string>& results,
                              const std::map<std::string, std::string, std::less<>>& displayNames,
                              std::string_view noMatches) {
  std::vector<FindRow> rows;
  for (const auto& id : results)
    if (auto it = displayNames.find(id); it != displayNames.end()) rows.push_back({id, it->second});
  // This also covers results that are not empty but have no entry in `displayNames`.
  if (rows.empty()) rows.push_back({"t_find", std::string(noMatches)});
  return rows;
}

namespace {

constexpr DialogTrigger kTriggers[] = {
    {"dlg_multiBookSelector", "onChooseBooksClicked"},
    {"dlg_about", "onAboutClicked"},
    {"dlg_password", "onLockUnlockSavedConfig"},
    {"dlg_generatePL", "onGeneratePicListClicked"},
    {"dlg_generateFRT", "onGenerateClicked"},
    {"dlg_fontChooser", "getFontNameFace"},
    {"dlg_features", "onFontFeaturesClicked"},
    {"dlg_multiProjSelector", "onChooseTargetProjectsClicked"},
    {"dlg_gridSettings", "adjustGridSettings"},
    {"dlg_overlayCredit", "onOverlayCreditClicked"},
    {"dlg_sbPosition", "onSBpositionClicked"},
    {"dlg_strongsGenerate", "onGenerateStrongsClicked"},
    {"dlg_generateCover", "onGenerateCoverClicked"},
    {"dlg_borders", "onSBborderClicked"},
};

}  // namespace

// The span points at a constant array with static storage, so callers may keep it.
std::span<const DialogTrigger> dialogTriggers() { return kTriggers; }

std::string_view dialogOpener(std::string_view dialog) {
  for (const auto& t : kTriggers)
    if (t.dialog == dialog) return t.opener;
  return {};
}

}  // namespace vellumix
