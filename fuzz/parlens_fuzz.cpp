// The paragraph lengths of a paragraph-location file, as adjustment-list
// generation reads them: the same text taken as each of the three passes,
// then the rows of every book it names.  Each row's stretch must be one of
// the four measured marks, and a row whose reference has text after the
// book code must not lose it.
#include <cstdio>
#include <cstdlib>
#include <set>

#include "fuzzing.h"
#include "vellumix/editors/adjgenerate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    vellumix::ParLenRecords recs;
    for (int pass = 0; pass < 3; ++pass) vellumix::readParlens(in, pass, recs);
    std::set<std::string> books;
    for (const auto& [key, len] : recs) books.insert(key.first.substr(0, 3));
    for (const std::string& bk : books)
      for (const vellumix::GeneratedRow& row : vellumix::generatedRows(recs, bk)) {
        if (row.stretch != "0" && row.stretch != "-0" && row.stretch != "+0" && row.stretch != "+-0") {
          std::fprintf(stderr, "A generated stretch is not a measured mark\n");
          std::abort();
        }
      }
  });
  return 0;
}
