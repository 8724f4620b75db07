// The merge driver: arguments, merge configuration files, writing the
// merged text.
#include <filesystem>
#include <iostream>

#include "markweft/logging.h"
#include "markweft/numtext.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_search.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usfmerge.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {
markweft::Logger& logger() { return markweft::getLogger("vellumix.usfmerge"); }
}  // namespace

// The names must match exactly, in lower case. Anything else throws and never falls back to a
// default mode.
MergeMode mergeModeOf(std::string_view text) {
  if (text == "doc") return MergeMode::Doc;
  if (text == "simple") return MergeMode::Simple;
  if (text == "scores") return MergeMode::Scores;
  throw InvalidValueError("Unknown merge mode '" + std::string(text) + "'");
}

// ---- writing the merged text ----

namespace {

// The text without its "\zcolsync ... \*" spans (each ending on its own line).
std::string withoutColSync(std::string s) {
  // Shared by all calls. The search for the closing "\*" starts just after these nine characters.
  static constexpr std::string_view start = "\\zcolsync";
  std::size_t from = 0;
  while ((from = s.find(start, from)) != std::string::npos) {
    std::size_t close = s.find("\\*", from + start.size());
    std::size_t eol = s.find('\n', from);
    // A start with no "\*" after it, or with a line end before it, is no whole span. It stays in
    // the text and the search moves past it; without that step the loop would find the same place
    // for ever.
    if (close == std::string::npos || (eol != std::string::npos && eol < close)) {
      from += start.size();
      continue;
    }
    // The 2 takes in the "\*" itself. The position stays where it is, so a second span that
    // directly follows is found too: "a \zcolsync\* b" becomes "a  b", with both spaces kept.
    s.erase(from, close + 2 - from);
  }
  return s;
}

// The chunk kinds after which mergeText adds no "\p" in the Doc and Simple modes.
bool endsWithoutPara(ChunkType t) {
  return t == ChunkType::PREVERSEHEAD || t == ChunkType::HEADING || t == ChunkType::TITLE ||
         t == ChunkType::CHAPTERHEAD;
}

std::string joinList(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::string joinPaths(const std::vector<fs::path>& items) {
  std::vector<std::string> s;
  for (const auto& p : items) s.push_back(p.string());
  return joinList(s);
}

}  // namespace

// Aligns the columns into rows and writes each row as one cell per column, closed by
// "\polyglotendcols". When debugTexts is given, it is reset to one string per column and collects
// that column's chunks as they were before any span was taken out and without the polyglot markers
// or added "\p" lines.
std::string mergeText(std::vector<MergeColumn>& cols, MergeMode mode, MergeFlags flags,
                      std::vector<std::string>* debugTexts) {
  std::vector<MergeRow> rows;
  switch (mode) {
    case MergeMode::Doc:
      rows = alignChunks(cols);
      break;
    case MergeMode::Simple:
      rows = alignSimple(cols);
      break;
    case MergeMode::Scores:
      rows = alignScores(cols, flags);
      break;
  }
  if (debugTexts) debugTexts->assign(cols.size(), {});
  std::string out;
  for (const auto& row : rows) {
    // Both limits are needed, since the row's length comes from the aligner and the code is read
    // from the column of the same index.
    for (std::size_t c = 0; c < row.size() && c < cols.size(); ++c) {
      const std::string& code = cols[c].collector->colkey;
      if (mode == MergeMode::Scores) {
        // A column with nothing in this row gets no cell, not even its "\polyglotcolumn" line.
        if (row[c].empty()) continue;
        out += "\\polyglotcolumn " + code + "\n";
        for (const auto& chunk : row[c]) {
          std::string text = chunk->astext();
          // This has to come before the next line, which moves the text away.
          if (debugTexts) (*debugTexts)[c] += text;
          out += withoutColSync(std::move(text));
        }
        continue;
      }
      // Every column under its own code, however many there are.
      if (row[c].empty() || row[c].front()->elements.empty()) continue;
      // In the Doc and Simple modes the cell's text is that of its first chunk, whereas the Scores
      // branch above writes each chunk of the cell.
      const Chunk& chunk = *row[c].front();
      std::string text = chunk.astext();
      if (debugTexts) (*debugTexts)[c] += text;
      out += "\\polyglotcolumn " + code + "\n" + text;
      // After a heading or title kind the cell ends as it is. Other cells get a closing "\p", so a
      // row holding "\s1 Head" ends there while one holding a verse paragraph has "\p" as its last
      // line.
      if (!endsWithoutPara(chunk.type)) out += "\\p\n";
    }
    // In Scores mode an empty line comes before the row's end marker, as no "\p" line was added
    // there.
    out += mode == MergeMode::Scores ? "\n\\polyglotendcols\n" : "\\polyglotendcols\n";
  }
  return out;
}

// ---- merge configuration files ----

ChunkScores ReadSyncPointsText(std::string_view text, std::string_view source,
                               const std::optional<std::string>& colkey, const std::string& variety,
                               const std::string& cfgname, MergeFlags& flags, double weight) {
  // Turns one configuration text into a score for each chunk kind. The flags are both input and
  // output: a flag named in [FLAGS] is overwritten, and the others keep the value the caller
  // passed in.
  IniDocument doc = IniDocument::parse(text, source);
  if (doc.has_section("FLAGS")) {
    for (const auto& [flag, name] : mergeFlagNames())
      if (doc.has_option("FLAGS", name)) flags.set(flag, doc.getboolean("FLAGS", name));
  }
  // Sections from the most to the least specific. With variety "x", column "R" and configuration
  // "Default" the order is x-R, x, R, Default, zzzDEFAULT. Without a column code the two names
  // that contain it drop out.
  std::vector<std::string> order;
  if (colkey && !variety.empty()) order.push_back(variety + "-" + *colkey);
  if (!variety.empty()) order.push_back(variety);
  if (colkey) order.push_back(*colkey);
  order.push_back(cfgname);
  order.push_back("zzzDEFAULT");
  // Makes sure the search below ends with a section. An empty zzzDEFAULT has no options of its
  // own, so reading it yields the values of [DEFAULT].
  if (!doc.has_section("zzzDEFAULT")) doc.add_section("zzzDEFAULT");
  std::string section;
  for (const auto& s : order)
    if (s != "DEFAULT" && doc.has_section(s)) {
      // Only the first section that exists is used. What it lacks comes from [DEFAULT], not from
      // the next section in the order, so a WEIGHT in [L] has no effect once [x] has been chosen.
      section = s;
      break;
    }
  // The section has to be chosen before this runs, because the error message names it.
  auto number = [&](const std::string& value) {
    auto v = markweft::parseFloat(value);
    if (!v) throw InvalidSettingError(std::string(source) + ": [" + section + "]: Not a number: " + value);
    return *v;
  };
  // Read before the scores, which are multiplied by it. Without a WEIGHT the caller's value
  // stands.
  if (auto w = doc.get(section, "WEIGHT")) weight = number(*w);
  ChunkScores out;
  // Starts at 1, so the kind numbered 0 never gets an entry. Every other kind gets one, 0 if the
  // text does not name it.
  for (int i = 1; i < chunkTypeCount; ++i) {
    auto kind = static_cast<ChunkType>(i);
    double v = number(doc.get(section, chunkTypeName(kind)).value_or("0"));
    // Both ends of the range count as multipliers. With a weight of 40, a value of 2 gives 80,
    // while 150 is taken as it stands.
    out[kind] = (v >= -2 && v <= 2) ? v * weight : v;
  }
  return out;
}

// Reads the file and hands its text on. The path becomes the source name in error messages, and
// decoding in the ignore mode keeps malformed UTF-8 from stopping the merge.
ChunkScores ReadSyncPoints(const fs::path& file, const std::optional<std::string>& colkey, const std::string& variety,
                           const std::string& cfgname, MergeFlags& flags, double weight) {
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(file.string()); });
  std::string text = markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore);
  return ReadSyncPointsText(text, file.string(), colkey, variety, cfgname, flags, weight);
}

// Builds the default configuration text that ReadSyncPointsText can read back. The lines starting
// with "#" are only for the reader of the file.
std::string SyncPointsText(const std::string& variety, const std::string& cfgname, SyncMode mode,
                           const std::string& sync, MergeFlags flags) {
  std::string out;
  auto line = [&out](std::string_view s) {
    out += s;
    out += '\n';
  };
  line("# Custom merge configuration file.");
  line("# This was written because no merge-" + sync + ".cfg file could be found.");
  line("# As generated it contains all potential break-points the program expects,");
  line("# with settings appropriate for the '" + sync + "' merge. Customisation of");
  line("# this file can entirely change the behaviour of merge strategy '" + sync + "'");
  line("#(delete file to reverse any customisation)");
  line("#");
  line("# YOU HAVE BEEN WARNED! ");
  line("# ");
  line("# Items in the [FLAGS] section (if specified) are global values, affecting the");
  line("# entire merge process, and override the defaults, including such matters as");
  line("# whether verses are synchronisation points or not.");
  line("#");
  line("# Items in the [DEFAULT] section define the global defaults, which apply if");
  line("# there are no overriding values in a given section.  Valid sections include");
  line("# [L] and [R] (primary and secondary), [configuration], and [variety] for");
  line("# custom-variety.");
  line("# Sections [L] and [R] are ignored if the file is in the root lumora");
  line("# directory.  The scores (from all columns) are added and a sum of 100 or more");
  line("# at a given point causes splitting and synchronisation.");
  line("# Any value not listed is assumed to be 0.");
  line("# Values -2<=x<=2 are treated as multiplyers of the WEIGHT value.  Other values");
  line("# are treated as absolute values. Non-integer values (e.g. 0.5) are allowed.");
  line("# Chapter and verse numbers are remembered, other break-points increment a");
  line("# paragraph counter.");
  auto section = [&](const std::string& name) { out += "\n[" + name + "]\n\n"; };
  section("FLAGS");
  // The flags are written as comments, so the file shows the values in force without fixing them:
  // reading it back changes no flag until somebody uncomments a line.
  for (const auto& [flag, name] : mergeFlagNames())
    line("# " + std::string(name) + " = " + (flags.has(flag) ? "True" : "False"));
  section("DEFAULT");
  for (int i = 1; i < chunkTypeCount; ++i) {
    auto kind = static_cast<ChunkType>(i);
    std::string_view desc = chunkDescription(kind);
    // Kinds whose description starts with "(!)" are not offered in the file. Read back, they score
    // 0 like any name that is not listed.
    if (desc.starts_with("(!)")) continue;
    if (!desc.empty()) line("#" + std::string(desc));
    // A kind for which the mode has no weight is written as 0, the value it would have if the line
    // were absent.
    line(std::string(chunkTypeName(kind)) + " = " + std::to_string(syncWeight(mode, kind).value_or(0)));
  }
  section("L");
  // With 51 in both sections, a break-point valued 1 counts 51 in one column, short of the 100
  // needed, and 102 when both columns have it.
  line("WEIGHT = 51");
  section("R");
  line("WEIGHT = 51");
  // These sections are left empty as places for customisation. They take effect only where
  // ReadSyncPointsText finds no section earlier in its order.
  if (!variety.empty()) section(variety);
  if (!cfgname.empty()) section(cfgname);
  return out;
}

void WriteSyncPoints(const fs::path& file, const std::string& variety, const std::string& cfgname, SyncMode mode,
                     const std::string& sync, MergeFlags flags) {
  // The text is complete before the file is touched, so only the writing itself runs inside
  // ownErrors.
  const std::string text = SyncPointsText(variety, cfgname, mode, sync, flags);
  ownErrors([&] { markweft::writeFileBytes(file, text); });
}

// ---- the merge ----

namespace {

// Where a column's file lies: <project>/local/vellumix/<configuration>/.
struct ColumnPlace {
  // For /a/prj/local/vellumix/Default/L.usfm, printdir is /a/prj/local/vellumix/Default, prjdir is
  // /a/prj and cfgdir is /a/prj/shared/vellumix/Default. The configuration's name is the print
  // folder's own name.
  fs::path printdir, prjdir, cfgdir;
  std::string cfgname;

  explicit ColumnPlace(const fs::path& file) {
    // Made absolute first, since a bare file name has no parent folders to climb.
    printdir = fs::absolute(file).parent_path();
    cfgname = printdir.filename().string();
    prjdir = printdir.parent_path().parent_path().parent_path();
    cfgdir = prjdir / "shared" / "vellumix" / cfgname;
  }
};

// One place to look for a configuration file.
struct Candidate {
  fs::path file;
  // Whether the column's code is passed on when the file is read. It is false for files in a
  // project folder, where sections such as [L] and [R] are therefore passed over.
  bool sectionsCount;
};

// Looks up one column's scores in the merge configuration files, or writes
// the default file when there is none.  No value: the column keeps its
// number.
std::optional<ChunkScores> columnScores(const ColumnPlace& prim, const ColumnPlace& own, bool secondary,
                                        const std::string& code, const std::string& syncArg,
                                        const std::string& syncName, MergeFlags& flags) {
  // Built from the whole synchronise argument, not from this column's part of it, so all columns
  // look for the same general file: "normal,verse" gives merge-normal,verse.cfg.
  const std::string general = "merge-" + syncArg + ".cfg";
  // Every name but "custom" has a variety (empty for the standard names)
  // and so a variety file, searched first, from the column's own folders.
  const bool hasVariety = syncName != "custom";
  std::string variety;
  // The variety is what follows the first seven characters. "normal", "verse" and "chapter" are no
  // longer than that, so their variety is empty and the variety file has the same name as the
  // general one.
  if (hasVariety && syncName.size() > 7) variety = syncName.substr(7);
  // True only for a later column whose file lies in another print folder than the first column's.
  // Otherwise the two sets of folders are the same and need no second look.
  const bool elsewhere = secondary && own.printdir != prim.printdir;
  std::vector<Candidate> list;
  if (hasVariety) {
    const std::string vname = "merge-" + syncArg + variety + ".cfg";
    if (elsewhere) {
      // For a column elsewhere the order is the primary's print and shared folders, then the
      // column's own print, shared and project folders, and after those the primary's project
      // folder. The order matters because the first file found decides alone.
      list.push_back({prim.printdir / vname, true});
      list.push_back({prim.cfgdir / vname, true});
    }
    list.push_back({own.printdir / vname, true});
    list.push_back({own.cfgdir / vname, true});
    list.push_back({own.prjdir / vname, false});
  }
  list.push_back({prim.printdir / general, true});
  list.push_back({prim.cfgdir / general, true});
  list.push_back({prim.prjdir / general, false});
  if (elsewhere) list.push_back({own.prjdir / general, false});
  for (const auto& c : list) {
    // With an error code, a path that cannot be examined counts as absent instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(c.file, ec)) continue;
    MW_INFO(logger(), "Merge scores of column " + code + " from " + c.file.string());
    // No other file is consulted after this one. The flags are changed in place, so what this
    // column's file sets is still there when the next column is looked up.
    return ReadSyncPoints(c.file, c.sectionsCount ? std::optional<std::string>(code) : std::nullopt, variety,
                          own.cfgname, flags);
  }
  std::error_code ec;
  const fs::path dir = fs::is_directory(prim.cfgdir, ec) ? prim.cfgdir : prim.printdir;
  MW_INFO(logger(), "No merge configuration file found; writing " + (dir / general).string());
  // The next column finds the file written here, in the primary's shared or print folder, and
  // reads its scores from it. In a two-column merge the first column thus keeps its number, 51,
  // while the second gets a score for each kind.
  WriteSyncPoints(dir / general, variety, own.cfgname, syncModeOf(syncName), syncName, flags);
  return std::nullopt;
}

// Scores by column code, and how many were given.
struct GivenScores {
  std::map<std::string, int> byKey;
  // How many scores the caller gave, which can be more than byKey holds. Three scores for two
  // codes leave two entries and a count of 3, which is how numericScores notices the surplus.
  std::size_t count = 0;
};

// Scores given in column order are paired with the codes: a code may not
// repeat.  No value when none were given.
std::optional<GivenScores> pairedScores(const std::vector<std::string>& keys, const MergeScores& given) {
  // No scores at all is different from an empty list, which comes back with a count of 0 and is
  // then refused.
  if (std::holds_alternative<std::monostate>(given)) return std::nullopt;
  if (const auto* byKey = std::get_if<std::map<std::string, int>>(&given)) return GivenScores{*byKey, byKey->size()};
  const auto& list = std::get<std::vector<int>>(given);
  GivenScores out{{}, list.size()};
  for (std::size_t i = 0; i < list.size() && i < keys.size(); ++i) {
    if (out.byKey.count(keys[i]))
      throw InvalidValueError("Cannot have reapeated entries in key array! (" + keys[i] + " already seen)");
    out.byKey[keys[i]] = list[i];
  }
  return out;
}

// Each column's score: the given one, or 1 + 100 / (number of columns).
std::vector<int> numericScores(const std::vector<std::string>& keys, const std::optional<GivenScores>& given) {
  const std::size_t n = keys.size();
  // Rounded down after adding 1, so the columns together always reach 100: two columns get 51 each
  // (102), three get 34 each (102), four get 26 each (104).
  if (!given) return std::vector<int>(n, static_cast<int>(1 + 100.0 / static_cast<double>(n)));
  if (given->count != n)
    throw InvalidValueError("Cannot have " + std::to_string(n) + " keys and " + std::to_string(given->count) +
                            " scores!");
  std::vector<int> out;
  for (const auto& k : keys) {
    auto it = given->byKey.find(k);
    // The counts can agree while the codes differ, so each code is looked up by itself.
    if (it == given->byKey.end()) throw InvalidValueError("No score provided for " + k);
    out.push_back(it->second);
  }
  return out;
}

// Without an output path the merged text goes to standard output.
void writeOutput(const std::optional<fs::path>& outpath, const std::string& text) {
  if (outpath)
    ownErrors([&] { markweft::writeFileBytes(*outpath, text); });
  else
    std::cout << text << std::flush;
}

}  // namespace

// Reads one column's USFM with the shared grammar. An error while reading and a reader that
// returns nothing both end in an exception, so the caller always gets a book.
Usfm readMergeColumn(const fs::path& file, const std::shared_ptr<markweft::Grammar>& grammar) {
  markweft::ReadOptions ro;
  ro.informat = "usfm";
  ro.grammar = grammar;
  ro.keepparser = false;  // a kept parser would take a copy of the grammar
  ro.tagger = lmoxTagger();
  auto doc = ownErrors([&] { return markweft::readFile(markweft::Source::path(file.string()), ro); });
  if (!doc) throw FileAccessError("Cannot read " + file.string());
  // The book code is taken out in a step of its own, before the document is moved into the result.
  std::optional<std::string> bk;
  if (doc->xml) bk = markweft::bookCode(*doc->xml);
  return Usfm(std::move(*doc), nullptr, grammar, std::move(bk));
}

// Runs a whole merge. Keys, stylesheets, synchronisation modes and scores are checked first, so a
// mismatch among them is refused before a column is read or a file is written.
void usfmerge2(const std::vector<fs::path>& files, const MergeOptions& opts) {
  std::vector<std::string> keys = opts.keys.empty() ? std::vector<std::string>{"L", "R"} : opts.keys;
  if (keys.size() != files.size())
    throw InvalidValueError("Cannot have keys " + joinList(keys) + " different length from files " +
                            joinPaths(files));
  const auto paired = pairedScores(keys, opts.scores);

  // One stylesheet and one grammar for each list of stylesheet files, shared
  // by the columns that name the same list.
  struct Styling {
    // Filled in two steps: the sheets are moved into the map first, and the grammar is then made
    // from them where they will stay.
    Sheets sheets;
    std::shared_ptr<markweft::Grammar> grammar;
  };
  std::map<std::vector<fs::path>, Styling> stylings;
  // Points into the map above, whose elements do not move when others are added.
  std::map<std::string, Styling*> styling;
  // Every list given is loaded, also one for a code that is not among the keys.
  for (const auto& [code, paths] : opts.stylesheets) {
    auto found = stylings.find(paths);
    if (found == stylings.end()) {
      Sheets s(paths);
      if (s.empty()) throw InvalidValueError("Could not find styling data in " + joinPaths(paths));
      found = stylings.emplace(paths, Styling{std::move(s), nullptr}).first;
      found->second.grammar = createGrammar(found->second.sheets);
    }
    styling.emplace(code, &found->second);
  }
  for (const auto& k : keys)
    if (!styling.count(k)) throw InvalidValueError("No stylesheet provided for " + k);

  std::vector<std::string> syncs;
  {
    std::string part;
    // The added comma closes the last part, so "normal" gives one part and "normal,verse" gives
    // two.
    for (char ch : opts.synchronise + ",") {
      if (ch != ',') {
        part += ch;
        continue;
      }
      syncs.push_back(part);
      part.clear();
    }
  }
  // A single mode holds for all columns.
  if (syncs.size() == 1) syncs.assign(keys.size(), syncs.front());
  if (syncs.size() != keys.size())
    throw InvalidValueError("Cannot have " + std::to_string(keys.size()) + " keys and " +
                            std::to_string(syncs.size()) + " synchronisation modes!");

  const std::vector<int> numbers = numericScores(keys, paired);

  // One set of flags for the whole merge, started afresh on each call so that nothing carries over
  // from an earlier merge.
  MergeFlags flags = MergeFlags::defaults();
  const bool scoresMode = opts.mode == MergeMode::Scores;
  // A mode asked for by one column changes the flags for all: "normal,verse" turns on cutting at
  // verses in both.
  auto anySync = [&](std::string_view name) { return std::find(syncs.begin(), syncs.end(), name) != syncs.end(); };
  if (scoresMode || anySync("verse") || anySync("chapter")) flags.set(MergeF::NoSplitNB, false);
  if (scoresMode || anySync("verse")) flags.set(MergeF::ChunkOnVerses);
  if (scoresMode) flags.set(MergeF::HeadWithChapter, false);

  std::vector<ScoreSpec> specs;
  // Each column starts with its plain number. In Scores mode the scores from a file replace it,
  // where there is one.
  for (std::size_t i = 0; i < keys.size(); ++i) specs.emplace_back(static_cast<double>(numbers[i]));
  if (scoresMode) {
    const ColumnPlace prim(files.front());
    // This loop has to finish before the first collector is built. Each file may change the shared
    // flags, and every collector is to get the final set.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (auto s = columnScores(prim, ColumnPlace(files[i]), i > 0, keys[i], opts.synchronise, syncs[i], flags))
        specs[i] = std::move(*s);
    }
  }

  std::vector<Usfm> books;
  std::vector<std::unique_ptr<Collector>> collectors;
  std::vector<MergeColumn> cols;
  // Keeps the books where they are while more are added, as the collectors are built on their
  // roots.
  books.reserve(files.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    books.push_back(readMergeColumn(files[i], styling.at(keys[i])->grammar));
    CollectorOptions co;
    // Primary goes by the code "L", not by the position in the list.
    co.primary = keys[i] == "L";
    co.fsecondary = opts.fsecondary;
    co.stylesheet = &styling.at(keys[i])->sheets;
    co.colkey = keys[i];
    co.scores = specs[i];
    co.synchronise = syncs[i];
    co.protect = opts.protect;
    co.flags = flags;
    collectors.push_back(std::make_unique<Collector>(books.back().getroot(), std::move(co)));
    // The column only borrows the collector. The collectors vector owns it and has to outlive the
    // call of mergeText.
    MergeColumn col{collectors.back().get(), {}};
    // One label for each chunk, in the same order as acc.
    for (const auto& c : col.collector->acc) col.labels.push_back(c->labelText());
    cols.push_back(std::move(col));
  }

  std::vector<std::string> debugTexts;
  std::string text = mergeText(cols, opts.mode, flags, opts.debug ? &debugTexts : nullptr);
  if (opts.debug) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // With an output path of out.usfm the files are out.usfm-L and out.usfm-R. Without one they
      // go to the current folder as mergerewrite-L and so on.
      fs::path dbg = opts.outpath ? fs::path(opts.outpath->string() + "-" + keys[i]) : fs::path("mergerewrite-" + keys[i]);
      // Written before the change rules run, so these files show the columns as they were
      // collected.
      ownErrors([&] { markweft::writeFileBytes(dbg, debugTexts[i]); });
    }
  }
  if (opts.changes && !opts.changes->empty()) {
    // A failing rule is reported and passed over; the others still run.
    auto report = [](const std::string& msg) { MW_WARNING(logger(), msg); };
    // When runChanges has no result to give, the merged text stays as it was.
    text = runChanges(*opts.changes, opts.book, text, report).value_or(text);
  }
  writeOutput(opts.outpath, text);
}

}  // namespace vellumix
