/*
 * Builds the text of a tatweel rule, decides which clipboard texts count as a word, and inserts
 * tatweels, measuring lengths and positions in code points instead of UTF-8 bytes.
 */
#include "vellumix/windowlogic/tatweelrule.h"

#include <algorithm>

#include "markweft/ustring.h"

namespace vellumix {

namespace {

std::string_view trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string tatweelRule(std::string_view ref, std::string_view copied, std::string_view edited) {
  std::string_view r = trimmed(ref);
  return "at " + std::string(r.empty() ? "???" : r) + " '" + std::string(copied) + "' > '" +
         std::string(trimmed(edited)) + "'";
}

bool takesClipboardWord(std::string_view text, std::string_view last) {
  return !text.empty() && text != last && markweft::toU32(text).size() <= TatweelWordMax;
}

TatweelEdit insertTatweels(std::string_view word, std::size_t pos, int count) {
  std::u32string w = markweft::toU32(word);
  pos = std::min(pos, w.size());
  // A negative count becomes 0 before the cast, which would otherwise turn it into an enormous
  // unsigned length.
  std::size_t n = static_cast<std::size_t>(std::max(count, 0));
  w.insert(pos, n, U'\u0640');
  // With position 2 and count 3 the cursor ends at 5.
  return {markweft::toUtf8(w), pos + n};
}

}  // namespace vellumix
