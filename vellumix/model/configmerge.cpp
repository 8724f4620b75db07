/*
 * Merges a source into a target by comparing both with a base, the state they last had in common,
 * and renames files that carry a configuration's name. Settings are merged option by option and
 * other texts line by line. The file functions read all three files, merge them in memory, copy
 * the source over the base file so that the next merge starts from it, and then write the target.
 */
#include "vellumix/model/configmerge.h"

#include <algorithm>
#include <optional>

#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/seqmatch.h"

namespace vellumix {
namespace fs = std::filesystem;

// ---- settings ----

namespace {

// The options of `section` in any of the documents, each once, in the order
// of the documents.
std::vector<std::string> optionUnion(const std::string& section, std::initializer_list<const IniDocument*> docs) {
  std::vector<std::string> names;
  for (const IniDocument* d : docs) {
    if (!d->has_section(section)) continue;
    for (auto& o : d->options(section))
      if (std::find(names.begin(), names.end(), o) == names.end()) names.push_back(std::move(o));
  }
  return names;
}

}  // namespace

// What the target changed wins; what it left as in the base follows the source. With 10 in the
// base and the target, a 12 in the source is taken; with 11 in the target, the 11 stays.
IniDocument mergeSettings(const IniDocument& target, const IniDocument& source, const IniDocument& base) {
  IniDocument out = target;
  std::vector<std::string> sections = target.sections();
  for (const auto& s : source.sections()) {
    if (target.has_section(s)) continue;
    out.add_section(s);
    sections.push_back(s);
  }
  for (const auto& sect : sections) {
    bool removed = false;
    for (const auto& opt : optionUnion(sect, {&target, &base, &source})) {
      auto t = target.get(sect, opt), b = base.get(sect, opt), s = source.get(sect, opt);
      // An option that only the target has also counts as changed. One that the target lacks goes
      // on to the next test and is taken from the source, even when the base has it too.
      if (t && (!b || *t != *b)) continue;  // the target changed it
      if (s) {
        out.set(sect, opt, *s);
      } else if (t && b) {  // the source dropped what the target left alone
        // The removal stands first in the "or": the other way round it would be skipped once
        // `removed` is true.
        removed = out.remove_option(sect, opt) || removed;
      }
    }
    const auto* left = out.section(sect);
    // A section goes only if this merge emptied it and the source does not have it. One that was
    // already empty in the target stays.
    if (removed && !source.has_section(sect) && left && left->empty()) out.remove_section(sect);
  }
  return out;
}

// ---- lines ----

std::vector<std::string> splitLines(std::string_view text) {
  // Each line keeps its ending, written as "\n" whatever it was, so files with different line
  // endings compare equal: "a\r\nb\rc" gives "a\n", "b\n" and "c". Only the last line can be
  // without one.
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    cur += c;
    // A string that was moved from has no specified content, so it is cleared before the next line
    // is gathered.
    if (c == '\n') lines.push_back(std::move(cur)), cur.clear();
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

// Walks two diffs against the same base side by side. With the base a, b, a source a, x, b and a
// target a, y, b the result is a, x, y, b: insertions at the same place are all kept, the source's
// first.
std::vector<std::string> mergeLines(const std::vector<std::string>& target, const std::vector<std::string>& source,
                                    const std::vector<std::string>& base) {
  const auto src = diffLines(base, source);
  const auto tgt = diffLines(base, target);
  auto isBase = [](const DiffLine& l) { return l.mark != LineMark::Inserted; };
  std::vector<std::string> out;
  std::size_t i = 0, j = 0;
  // Base lines come in pairs: the two current base lines are always the same
  // line of the base, so every step moves on.
  while (i < src.size() && j < tgt.size()) {
    const DiffLine& s = src[i];
    const DiffLine& t = tgt[j];
    // Covers a base line both sides kept and a line both inserted at the same place, which is
    // written only once.
    if (s == t && s.mark != LineMark::Removed) {
      out.push_back(s.text);
      ++i, ++j;
    } else if (isBase(s) && isBase(t)) {  // one of them removed it
      // A base line that only one side removed is dropped as well, so a removal wins over an
      // unchanged line.
      ++i, ++j;
    } else if (s.mark == LineMark::Inserted) {
      out.push_back(s.text);
      ++i;
    } else {
      out.push_back(t.text);
      ++j;
    }
  }
  // Every base line has been paired by now, so what is left in either diff are lines inserted at
  // the end. At most one of the two loops has work to do.
  for (; i < src.size(); ++i) out.push_back(src[i].text);
  for (; j < tgt.size(); ++j) out.push_back(tgt[j].text);
  return out;
}

// ---- files ----

namespace {

std::string readText(const fs::path& p) {
  std::string bytes = ownErrors([&] { return markweft::readFileBytes(p.string()); });
  return markweft::decodeUtf8(bytes, markweft::DecodeErrorMode::Ignore);
}

void requireFile(const fs::path& p) {
  if (!markweft::isFile(p)) throw MissingFileError(markweft::messages::fileNotFound(p.string()));
}

void copyOver(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

void mergeSettingsFiles(const fs::path& srcp, const fs::path& destp, const fs::path& mergep) {
  requireFile(srcp);
  // The base has to be read before the next line replaces it with the source. Merged after that
  // copy, every option the target had not taken over yet would look like its own change.
  IniDocument merged = mergeSettings(IniDocument::read(destp), IniDocument::read(srcp), IniDocument::read(mergep));
  copyOver(srcp, mergep);
  merged.writeFile(destp);
}

void mergeTextFiles(const fs::path& srcp, const fs::path& destp, const fs::path& mergep) {
  for (const auto& p : {srcp, destp, mergep}) requireFile(p);
  auto merged = mergeLines(splitLines(readText(destp)), splitLines(readText(srcp)), splitLines(readText(mergep)));
  std::string text;
  // The lines carry their own endings, so nothing is put between them.
  for (const auto& l : merged) text += l;
  copyOver(srcp, mergep);
  ownErrors([&] { markweft::writeFileAtomically(destp, text); });
}

// ---- names ----

std::string renamedForConfig(std::string_view name, std::string_view oldcfg, std::string_view newcfg) {
  // With an empty old name the search text would be a bare "-" and match every hyphen.
  if (oldcfg.empty()) return std::string(name);
  std::string from(1, '-');
  from += oldcfg;
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = name.find(from, pos);
    if (hit == std::string_view::npos) break;
    std::size_t end = hit + from.size();
    // The old name has to fill a whole part of the file name. Going from "Default" to "Draft",
    // "GEN-Default.adj" becomes "GEN-Draft.adj", while "GEN-Defaults.adj" stays as it is.
    bool segment = end == name.size() || name[end] == '.' || name[end] == '-';
    out.append(name.substr(pos, hit - pos));
    if (segment) {
      out += '-';
      out += newcfg;
    } else {
      out += from;
    }
    // The character after the hit is not consumed, so a "-" there can begin the next hit: in
    // "x-A-A" both parts are replaced.
    pos = end;
  }
  out.append(name.substr(pos));
  return out;
}

}  // namespace vellumix
