// Texts a user types that the print job reads or writes: a fill-in text
// over a small dictionary, a length and a page height, and the same text
// escaped for TeX and for a PDF string.  The escapes must hold no character
// TeX or PDF would act on.
#include <cctype>
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/dimension.h"
#include "vellumix/job/fillin.h"
#include "vellumix/job/texescape.h"
#include "vellumix/job/texmodel.h"

namespace {

// A character TeX would act on stands only in an escape "\char`\<c> " (or
// "\char`\<c>\ "); so does every backslash.  `more` names the characters that act besides.
void checkTeX(std::string_view tex, std::string_view more) {
  constexpr std::string_view escape = "\\char`\\";
  for (std::size_t i = 0; i < tex.size(); ++i) {
    if (tex.substr(i, escape.size()) == escape) {
      std::size_t at = i + escape.size();
      if (at >= tex.size()) std::abort();
      auto lead = static_cast<unsigned char>(tex[at]);
      std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      std::size_t end = at + len;
      if (end < tex.size() && tex[end] == ' ') {
        i = end;
      } else if (tex.substr(end, 2) == "\\ ") {
        i = end + 1;
      } else {
        std::abort();
      }
      continue;
    }
    char c = tex[i];
    if (c == '\\' || c == '{' || c == '}' || c == '%' || c == '$' || c == '&' || c == '#' || c == '^' || c == '_' ||
        c == '~' || c == '\n' || c == '\r' || more.find(c) != std::string_view::npos)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  vellumix::TexModel tm(nullptr, nullptr);
  tm.set("paper/width", std::string(bytes));
  tm.set("paper/height", std::string(bytes));
  tm.set("list", vellumix::SettingList{"a", "b"});
  fuzzing::expectErrors([&] { (void)vellumix::fillIn(bytes, tm); });
  fuzzing::expectErrors([&] { (void)vellumix::Dimension(bytes, "mm").asunits("in"); });
  (void)tm.getTextBlockSize();
  (void)tm.headerChoiceTeX(bytes);

  checkTeX(vellumix::texEscape(bytes), "");
  checkTeX(vellumix::usfmTextEscape(bytes), "/|");
  // A caption without markup to keep is escaped as any text but for the
  // no-break space "~" it keeps.
  std::string noTilde(bytes);
  std::erase(noTilde, '~');
  const vellumix::MarkerFilter none = [](std::string_view) { return false; };
  if (vellumix::usfmMarkupEscape(noTilde, none) != vellumix::texEscape(noTilde)) std::abort();
  (void)vellumix::usfmMarkupEscape(bytes, [](std::string_view) { return true; });
  // A book escaped for TeX: every backslash stands in USFM's escaped
  // backslash, before "*", "|", "~" or "/", or before a marker the filter
  // knows; escaping again changes nothing.
  const vellumix::MarkerFilter few = [](std::string_view m) { return m == "v" || m == "p" || m == "w"; };
  const std::string book = vellumix::usfmBookEscape(bytes, few);
  for (std::size_t i = 0; i < book.size(); ++i) {
    if (book[i] != '\\') continue;
    const char c = i + 1 < book.size() ? book[i + 1] : '\0';
    if (c == '\\' || c == '*' || c == '|' || c == '~' || c == '/') {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < book.size() && (static_cast<unsigned char>(book[end]) >= 0x80 ||
                                 std::isalnum(static_cast<unsigned char>(book[end])) || book[end] == '-' ||
                                 book[end] == '+' || book[end] == '@'))
      ++end;
    std::string_view name = std::string_view(book).substr(i + 1, end - i - 1);
    if (name.starts_with('+')) name.remove_prefix(1);
    if (!few(name)) std::abort();
  }
  if (vellumix::usfmBookEscape(book, few) != book) std::abort();
  std::string pdf = vellumix::pdfTextString(bytes);
  if (pdf.size() < 6 || pdf.substr(0, 5) != "<FEFF" || pdf.back() != '>') std::abort();
  for (std::size_t i = 1; i + 1 < pdf.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(pdf[i]))) std::abort();
  return 0;
}
