// Picture lists (.piclist): read as a plain and as a diglot list, written,
// read again (which must give the same lines), then merged, positioned and
// searched by image id the way the program uses a list.  Read from its
// file and saved unchanged, a list leaves the file as it was; edited, it
// writes a file that reads back.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzing.h"
#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "vellumix/editors/piclist.h"

namespace {

using vellumix::Piclist;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

void roundTrip(std::string_view text, bool diglot) {
  Piclist list(nullptr, diglot);
  list.read_piclist_text(text);
  std::string first = joined(list.outLines());
  Piclist back(nullptr, diglot);
  back.read_piclist_text(first);
  std::string second = joined(back.outLines());
  if (first != second) {
    std::fprintf(stderr, "A picture list read back differently:\n");
      std::fwrite(first.data(), 1, first.size(), stderr);
      std::fputs("----\n", stderr);
      std::fwrite(second.data(), 1, second.size(), stderr);
    std::abort();
  }
  Piclist other(nullptr, diglot);
  other.read_piclist_text(first);
  list.merge(other, "R", [](const std::string& bk) { return bk != "FRT"; });
  list.set_positions(2, false, "R");
  (void)list.outLines({.usedest = true, .media = 'p'});
  list.unmerge("R");
  list.merge_fields(back, {"caption", "scale", "mirror"}, true, true);
  for (const auto* p : list.get_pics()) (void)vellumix::newBase(p->get("src"));
  (void)list.emptyAnchor("MOD");
}

void keptAsWritten(std::string_view text) {
  auto path = fuzzing::writeScratch("P-Default.piclist", text);
  Piclist list(nullptr);
  list.read_piclist(path);
  list.out(path);
  if (!list.empty() && markweft::readFileBytes(path.string()) != text) {
    std::fprintf(stderr, "An unchanged picture list was written again\n");
    std::abort();
  }
  if (list.empty()) return;
  list.get_pics().front()->set("caption", "changed");
  list.erase(list.get_pics().back()->key());
  list.out(path);
  Piclist back(nullptr);
  back.read_piclist(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The program reads a list through the text opener, which gives UTF-8.
  std::string text = markweft::decodeUtf8(fuzzing::bytes(data, size));
  fuzzing::expectErrors([&] {
    roundTrip(text, false);
    roundTrip(text, true);
  });
  fuzzing::expectErrors([&] { keptAsWritten(text); });
  return 0;
}
