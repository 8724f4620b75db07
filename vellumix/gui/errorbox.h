// The modal error box and the support letter it can put on the clipboard.
#pragma once

#include <optional>
#include <string>

namespace vellumix {

// The default recipient of the support letter.
inline constexpr const char* SupportAddress = "support@vellumix.invalid";

// What the error box shows and copies.
struct ErrorLetter {
  std::string clipboard;                // the letter ("Mailto: <...>" and its lines)
  std::optional<std::string> secondary;  // the box's secondary text with the clipboard note
};

// The letter for an error `text` with `secondary` (none: absent) and
// `title`, to `recipient`; `version` is the full version text.
ErrorLetter errorLetter(const std::string& text, const std::optional<std::string>& secondary,
                        const std::optional<std::string>& title, const std::string& recipient,
                        const std::string& version);

// The box's title: `title`, or "Vellumix Version <short version>" when none
// is given and the recipient is the support address; none otherwise.
std::optional<std::string> errorBoxTitle(const std::optional<std::string>& title, const std::string& recipient);

// Runs a modal error box without parent, with one OK button; destroyed after.
void runErrorBox(const std::string& text, const std::optional<std::string>& secondary,
                 const std::optional<std::string>& title);

// Puts `text` on the clipboard and asks it to keep the text after the
// program ends.
void copyToClipboard(const std::string& text);

}  // namespace vellumix
