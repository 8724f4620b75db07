// Single-byte code pages that this program decodes from its own tables,
// where the platform's converters differ from the code page's published
// table: Windows-874 and the Windows-125x pages (whose undefined bytes must
// fail, so that the fall-backs of universalopen run), the DOS pages (ICU's
// IBM forms move the control bytes 1A, 1C and 7F and give Greek mu for the
// micro sign), code page 720 (unknown to ICU), 1006, 1026 and Mac Icelandic.
// Internal to the files module; the tables are built once, on first use, and
// are read-only afterwards (any thread).
#pragma once

#include <array>
#include <string_view>

namespace vellumix::codepages {

// A byte's character, or `undefinedByte` for a byte the code page does not
// define.  Every character of these pages lies in the Basic Multilingual Plane.
using Table = std::array<char16_t, 256>;
inline constexpr char16_t undefinedByte = 0xFFFF;

// The table of a code page by the name decodeText was given, lower-cased
// ("cp874", "windows-1250", "cp10079"), or null for a page these tables do
// not cover.
const Table* ownTable(std::string_view name);

}  // namespace vellumix::codepages
