// Adjustment lists (.adj): read, written back and read again (which must give
// the same lines), then the preview's edits on the first row's paragraph.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzzing.h"
#include "vellumix/editors/adjlist.h"

namespace {

using vellumix::AdjList;
using vellumix::AdjListSpec;

// Renders the rows in their current order through genline with the list's own centre, so a
// reordered row shows as a difference just as a changed one does.
std::string linesOf(const AdjList& l) {
  std::string out;
  for (std::size_t i = 0; i < l.size(); ++i) out += vellumix::genline(l.liststore().row(i), l.centre) + "\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in = fuzzing::writeScratch("in.adj", fuzzing::bytes(data, size));
  auto out = fuzzing::scratchDir() / "out.adj";
  fuzzing::expectErrors([&] {
    AdjList list(AdjListSpec{.file = out, .triggerFile = fuzzing::scratchDir() / "out.triggers"});
    list.readAdjlist(in);
    // save() has to write out.adj, because the second list reads that path back.
    list.adjfile = out;
    list.save();
    AdjList back(AdjListSpec{.file = out, .triggerFile = {}});
    back.readAdjlist(out);
    if (linesOf(back) != linesOf(list)) {
      std::fprintf(stderr, "An adjustment list read back differently:\n%s----\n%s", linesOf(list).c_str(),
                   linesOf(back).c_str());
      std::abort();
    }
    // An empty list has no row 0 to edit; the return leaves only the lambda.
    if (list.size() == 0) return;
    vellumix::AdjRow row = list.liststore().row(0);
    std::string ref = row.book;
    ref += ' ';
    ref += row.cv;
    // The suffix appears from the second paragraph on: book MAT, cv 5.3 and para 2 give "MAT
    // 5.3[2]", while para 1 gives "MAT 5.3".
    if (row.para > 1) {
      ref += '[';
      ref += std::to_string(row.para);
      ref += ']';
    }
    auto info = list.getinfo(ref, true);
    list.expand(ref, -5, "p");
    list.addTrigger(ref, "x");
    (void)list.getTriggers(ref);
    if (info) list.increment(info->handle, 1);  // an unreadable stretch is an InvalidValueError
    list.sort();
    list.save();
  });
  return 0;
}
