// The settings search of the window (the entry `t_find`): scoring the
// search index against a query, ordering the matches, the interface level
// a found widget needs and the height of the result list.  Plain data: the
// window's popover and the revealing walk use these.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vellumix/windowlogic/uidef.h"

namespace vellumix {

// How often `query` occurs in `text`, overlapping occurrences included
// (each next search starts one byte after the previous find); an empty
// query occurs once more than the text's length.
int countOccurrences(std::string_view text, std::string_view query);

// One entry of the search index, in index order.
using SearchIndexEntry = std::pair<std::string, FindEntry>;

// The ids of the widgets that match `query`, by falling score (the sum of
// occurrences times weight over a widget's entries); among equal scores
// the widget that scored first in index order comes first.  Widgets
// without a display name are left out.
std::vector<std::string> searchSettings(std::string_view query, const std::vector<SearchIndexEntry>& index,
                                        const std::map<std::string, std::string, std::less<>>& displayNames);

// The interface level at which a revealed widget shows: 2 for the minimal
// list, 4 for the basic list (never lower than `current`), else 6.
int levelToReveal(std::string_view id, int current);

// The result list's height in pixels: 30 per row, at most 7 rows (a search
// without results shows one row).
int resultListHeight(std::size_t results);

// One row of the result list: the widget it reveals and the text it shows.
struct FindRow {
  std::string id;
  std::string text;
  friend bool operator==(const FindRow&, const FindRow&) = default;
};
// The rows for a search's results: each widget's display name; without
// results one row, `noMatches`, that stands for the search entry `t_find`.
std::vector<FindRow> findRows(const std::vector<std::string>& results,
                              const std::map<std::string, std::string, std::less<>>& displayNames,
                              std::string_view noMatches);

// The dialogs that hold settings, and the operation of the window that
// opens each (as its button does); revealing a setting in one opens it.
struct DialogTrigger {
  std::string_view dialog;
  std::string_view opener;
};
std::span<const DialogTrigger> dialogTriggers();
// The opener of dialog `dialog`; empty when it is no such dialog.
std::string_view dialogOpener(std::string_view dialog);

}  // namespace vellumix
