// The scripture-reference broadcast of the host family: on Windows the
// reference the user looks at is written to the per-user registry value
// "Software\Tallgrove\Zovaz\ScriptureReference" and the registered window
// message "TallgroveZovaz" is posted to all top-level windows, so that the
// host editor scrolls to it.  That facility exists only on Windows; here
// `on_broadcast_ref` does nothing and the preview does not offer it.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vellumix {

// The published form of a preview reference: "ROM3.23", "ROM 3.23" and
// "ROMR3.23" (a column letter L, R or A to G) all give "ROM 3:23"; anything
// after the verse is dropped.  Text that does not start so is returned
// unchanged (a glossary key, a reference without a verse).
std::string cleanRef(std::string_view reference);

// Publishes the reference to the host family (Windows only; a no-op here).
void on_broadcast_ref(std::string_view reference);

}  // namespace vellumix
