// The comparisons of a replayed GUI test.
#include "vellumix/windowlogic/capturecompare.h"

#include <algorithm>
#include <set>

#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/seqmatch.h"

namespace vellumix {

namespace {

using Names = std::set<std::string>;  // sorted

// The set is already sorted, so the text does not depend on the order in which the names were
// found.
std::string joined(const Names& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// The direction matters: the answer holds what `have` has and `other` lacks. Callers run it both
// ways round to name the losses as well as the additions.
template <class Keys>
Names missingFrom(const Keys& have, const Names& other) {
  Names out;
  for (const auto& k : have)
    if (!other.contains(k)) out.insert(k);
  return out;
}

// The lines of a text without their line ends (LF, CRLF or CR).
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    out.emplace_back(text.substr(start, i - start));
    // A CRLF is one line end; without this step "a\r\nb" would give an empty line between the two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end is a line, but a closing line end starts no further one: "a\n"
  // and "a" both give one line, and an empty text gives none. Empty lines inside the text are
  // kept.
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

Names sectionNames(const IniDocument& doc) {
  auto s = doc.sections();
  return Names(s.begin(), s.end());
}

Names optionNames(const IniDocument& doc, const std::string& section) {
  auto o = doc.options(section);
  return Names(o.begin(), o.end());
}

// A context diff's range: the first line (from 1) and the count, written
// "<first>" for one line and "<first>,<last>" for more; an empty range
// names the line before it.
std::string contextRange(std::size_t start, std::size_t stop) {
  // `start` counts from 0 and `stop` is excluded: 8 and 11 give "9,11", 0 and 1 give "1", 0 and 0
  // give "0". As `first` is at least 1 here, taking one off cannot wrap round.
  std::size_t first = start + 1;
  std::size_t length = stop - start;
  if (length == 0) --first;
  if (length <= 1) return std::to_string(first);
  return std::to_string(first) + "," + std::to_string(first + length - 1);
}

// The opcodes in groups of changes, each with at most `n` unchanged lines
// on either side.
std::vector<std::vector<Opcode>> groupedOpcodes(std::vector<Opcode> codes, std::size_t n) {
  if (codes.empty()) codes.push_back({OpTag::Equal, 0, 1, 0, 1});
  if (codes.front().tag == OpTag::Equal) {
    Opcode& c = codes.front();
    // Of a leading unchanged stretch only the last `n` lines stay. The numbers are unsigned, so
    // `a2` is compared with `n` before the subtraction.
    c.a1 = std::max(c.a1, c.a2 > n ? c.a2 - n : 0);
    c.b1 = std::max(c.b1, c.b2 > n ? c.b2 - n : 0);
  }
  if (codes.back().tag == OpTag::Equal) {
    Opcode& c = codes.back();
    // Of a closing stretch only the first `n` lines stay. After both cuts neither end stretch is
    // longer than `n`, so the loop below splits only stretches between two changes.
    c.a2 = std::min(c.a2, c.a1 + n);
    c.b2 = std::min(c.b2, c.b1 + n);
  }
  std::vector<std::vector<Opcode>> groups;
  std::vector<Opcode> group;
  // Taken by copy, because a split moves the start of `c` before it is added to the next group.
  for (Opcode c : codes) {
    // A long unchanged stretch ends a group and starts the next.
    if (c.tag == OpTag::Equal && c.a2 - c.a1 > 2 * n) {
      // With `n` 3 and nine unchanged lines from 2 to 11, this group takes 2 to 5 and the next
      // begins at 8. A stretch of exactly six lines is not split, as the two contexts would touch.
      group.push_back({c.tag, c.a1, std::min(c.a2, c.a1 + n), c.b1, std::min(c.b2, c.b1 + n)});
      groups.push_back(std::move(group));
      // A moved-from vector has no promised content, so it is emptied before the next group is
      // gathered.
      group.clear();
      c.a1 = std::max(c.a1, c.a2 - n);
      c.b1 = std::max(c.b1, c.b2 - n);
    }
    group.push_back(c);
  }
  // A single unchanged group means the two sides are the same; dropping it is what makes equal
  // texts give no lines.
  if (!group.empty() && !(group.size() == 1 && group.front().tag == OpTag::Equal)) groups.push_back(std::move(group));
  return groups;
}

// Each mark is two characters wide, so the text of all lines starts in the same column.
std::string_view mark(OpTag tag) {
  switch (tag) {
    case OpTag::Insert:
      return "+ ";
    case OpTag::Delete:
      return "- ";
    case OpTag::Replace:
      return "! ";
    case OpTag::Equal:
      break;
  }
  return "  ";
}

}  // namespace

CompareLines compare_cfg(std::string_view replayed, std::string_view recorded) {
  IniDocument a, b;
  // The two sides are parsed in separate blocks so that the message can say which one failed. If
  // neither can be read, only the replay's is named, and the line comparison covers both.
  try {
    a = IniDocument::parse(replayed, "the replay's file");
  } catch (const Error& e) {
    CompareLines out{std::string("The replay's file is no configuration file: ") + e.what()};
    for (auto& l : diffcompare(replayed, recorded)) out.push_back(std::move(l));
    return out;
  }
  try {
    b = IniDocument::parse(recorded, "the recorded file");
  } catch (const Error& e) {
    CompareLines out{std::string("The recorded file is no configuration file: ") + e.what()};
    for (auto& l : diffcompare(replayed, recorded)) out.push_back(std::move(l));
    return out;
  }
  CompareLines out;
  const Names sa = sectionNames(a), sb = sectionNames(b);
  if (Names only = missingFrom(sa, sb); !only.empty()) out.push_back("Differences in sections: " + joined(only));
  if (Names only = missingFrom(sb, sa); !only.empty())
    out.push_back("Differences in sections missing from the replay: " + joined(only));
  for (const auto& s : sa) {
    // A section on one side only has been named above; its options are not listed one by one.
    if (!sb.contains(s)) continue;
    const Names oa = optionNames(a, s), ob = optionNames(b, s);
    if (Names only = missingFrom(oa, ob); !only.empty())
      out.push_back("Differences in options in section " + s + ": " + joined(only));
    if (Names only = missingFrom(ob, oa); !only.empty())
      out.push_back("Differences in options missing from the replay in section " + s + ": " + joined(only));
    for (const auto& o : oa) {
      if (!ob.contains(o)) continue;
      // An option for which no value is returned counts as an empty text, so it equals an option
      // set to nothing.
      std::string va = a.get(s, o).value_or(""), vb = b.get(s, o).value_or("");
      if (va != vb) out.push_back(s + "/" + o + ": " + va + " -> " + vb);
    }
  }
  return out;
}

CompareLines compareMarkers(const MarkerFields& replayed, const MarkerFields& recorded) {
  // Generic, because it serves both the map of markers and each marker's map of fields.
  auto keys = [](const auto& map) {
    Names out;
    for (const auto& [k, v] : map) out.insert(k);
    return out;
  };
  CompareLines out;
  const Names ma = keys(replayed), mb = keys(recorded);
  // What the replay lacks is named first here, the other way round from compare_cfg; the tests fix
  // this order.
  if (Names only = missingFrom(mb, ma); !only.empty()) out.push_back("Different markers: " + joined(only));
  if (Names only = missingFrom(ma, mb); !only.empty())
    out.push_back("Different markers only in the replay: " + joined(only));
  for (const auto& m : mb) {
    if (!ma.contains(m)) continue;
    // The pointers are used unchecked: `m` comes from the recording's keys and was just found
    // among the replay's. The fields below rely on the same check.
    const auto& fa = *replayed.getptr(m);
    const auto& fb = *recorded.getptr(m);
    const Names ka = keys(fa), kb = keys(fb);
    if (Names only = missingFrom(kb, ka); !only.empty())
      out.push_back("Different fields in marker " + m + ": " + joined(only));
    if (Names only = missingFrom(ka, kb); !only.empty())
      out.push_back("Different fields only in the replay in marker " + m + ": " + joined(only));
    for (const auto& f : kb) {
      if (!ka.contains(f)) continue;
      const std::string& va = *fa.getptr(f);
      const std::string& vb = *fb.getptr(f);
      if (va != vb) out.push_back(m + "/" + f + ": " + va + " -> " + vb);
    }
  }
  return out;
}

CompareLines diffcompare(std::string_view replayed, std::string_view recorded,
                         const std::optional<std::string>& filename) {
  const std::string name = filename.value_or("UNK");
  // The replay is the first side, so "- " marks a line only the replay has and "+ " one only the
  // recording has.
  return contextDiff(linesOf(replayed), linesOf(recorded), "test/" + name, "result/" + name);
}

CompareLines contextDiff(const std::vector<std::string>& a, const std::vector<std::string>& b,
                         std::string_view fromfile, std::string_view tofile, std::size_t context) {
  CompareLines out;
  SequenceMatcher matcher = SequenceMatcher::of(a, b);
  for (const auto& group : groupedOpcodes(matcher.opcodes(), context)) {
    // The two labels are written with the first group only, so without a group the result stays
    // empty.
    if (out.empty()) {
      out.push_back("*** " + std::string(fromfile));
      out.push_back("--- " + std::string(tofile));
    }
    out.emplace_back("***************");
    // The opcodes of a group follow each other without gaps, so the first start and the last end
    // span the whole group.
    out.push_back("*** " + contextRange(group.front().a1, group.back().a2) + " ****");
    // A group that only inserts shows just the range on this side; its unchanged lines appear
    // once, under the second side.
    bool fromChanges = std::any_of(group.begin(), group.end(), [](const Opcode& c) {
      return c.tag == OpTag::Replace || c.tag == OpTag::Delete;
    });
    if (fromChanges)
      for (const auto& c : group)
        if (c.tag != OpTag::Insert)
          for (std::size_t i = c.a1; i < c.a2; ++i) out.push_back(std::string(mark(c.tag)) + a[i]);
    out.push_back("--- " + contextRange(group.front().b1, group.back().b2) + " ----");
    bool toChanges = std::any_of(group.begin(), group.end(), [](const Opcode& c) {
      return c.tag == OpTag::Replace || c.tag == OpTag::Insert;
    });
    if (toChanges)
      for (const auto& c : group)
        if (c.tag != OpTag::Delete)
          for (std::size_t j = c.b1; j < c.b2; ++j) out.push_back(std::string(mark(c.tag)) + b[j]);
  }
  return out;
}

}  // namespace vellumix
