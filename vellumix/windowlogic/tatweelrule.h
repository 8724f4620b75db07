// The tatweel rule as plain data: the change rule that lengthens one copied
// word at one reference, which clipboard texts the dialog takes as the word,
// and tatweels put into the word.  The dialog (gui/tatweeldialog.h) applies
// them to its entries.  Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumix {

// The most characters a copied word may have.
inline constexpr std::size_t TatweelWordMax = 60;

// "at <ref> '<copied>' > '<edited>'": the reference and the edited word
// without surrounding white space ("???" for an empty reference), the
// copied word as it was copied.
std::string tatweelRule(std::string_view ref, std::string_view copied, std::string_view edited);

// Whether a clipboard text becomes the word: not empty, not the last word
// taken, at most TatweelWordMax characters.
bool takesClipboardWord(std::string_view text, std::string_view last);

// A word with `count` tatweels (U+0640) put in at character `pos` (at most
// its length), and the character position just after them.
struct TatweelEdit {
  std::string text;
  std::size_t cursor = 0;
};
TatweelEdit insertTatweels(std::string_view word, std::size_t pos, int count);

}  // namespace vellumix
