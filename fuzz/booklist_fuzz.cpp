// What a user types into the book scope and the configuration name: the
// book list, the chapter fields and a new configuration name.  A tidied
// book list keeps only its allowed characters and is tidy already; chapter
// digits are digits; a range ends no earlier than it starts and within the
// book; a cleaned name passes the save-as check unless it is empty.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/windowlogic/bookscope.h"
#include "vellumix/windowlogic/configchoice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumix;
  const std::string_view text = fuzzing::bytes(data, size);
  const std::string tidy = normaliseBookList(text);
  for (char c : tidy)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == ';' || c == ',' ||
          c == ' ' || c == 'e' || c == 'n' || c == 'd'))
      std::abort();
  if (normaliseBookList(tidy) != tidy) std::abort();
  for (char c : chapterDigits(text))
    if (c < '0' || c > '9') std::abort();
  const std::size_t half = text.size() / 2;
  for (std::optional<int> chapters : {std::optional<int>(), std::optional<int>(50)}) {
    ChapterRange start = leaveStartChapter(text.substr(0, half), text.substr(half), chapters);
    if (start.from < 1 || start.to < start.from || start.from > chapters.value_or(999)) std::abort();
    ChapterRange end = leaveEndChapter(text.substr(0, half), text.substr(half), chapters);
    if (chapters && end.to > *chapters) std::abort();
  }
  const std::string name = cleanConfigName(text);
  NewNameCheck check = checkNewConfigName(name, [](const std::string&) { return false; });
  if (check.ok != !name.empty()) std::abort();
  return 0;
}
