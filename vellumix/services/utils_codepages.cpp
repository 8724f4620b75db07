// The own code-page tables.  Each is either written out here in full (874,
// 720) or made from an ICU converter's single-byte table with the bytes in
// which the published table differs written over it.  The differences are
// those of the published vendor tables (Microsoft's for the Windows and DOS
// pages, IBM's for 1006, Apple's for Mac Icelandic).
#include "vellumix/services/utils_codepages.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <unicode/ucnv.h>

namespace vellumix::codepages {

namespace {

constexpr char16_t U = undefinedByte;

struct Change {
  unsigned char byte;
  char16_t to;  // undefinedByte: the byte is not defined
};

// Every byte of an ICU converter, strictly: a byte it does not map is
// undefined.
Table fromIcu(const char* name) {
  Table t;
  t.fill(U);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &status);
  if (U_FAILURE(status)) return t;
  for (int b = 0; b < 256; ++b) {
    status = U_ZERO_ERROR;
    ucnv_reset(conv);
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const char in = static_cast<char>(b);
    const char* src = &in;
    UChar out[4];
    UChar* dst = out;
    ucnv_toUnicode(conv, &dst, out + 4, &src, &in + 1, nullptr, true, &status);
    if (U_SUCCESS(status) && dst == out + 1) t[static_cast<std::size_t>(b)] = out[0];
  }
  ucnv_close(conv);
  return t;
}

Table changed(Table t, std::initializer_list<Change> changes) {
  for (const auto& c : changes) t[c.byte] = c.to;
  return t;
}

Table undefine(Table t, std::initializer_list<unsigned char> bytes) {
  for (auto b : bytes) t[b] = U;
  return t;
}

// ASCII in the lower half; the upper half from `high` (128 entries).
Table withHigh(const char16_t (&high)[128]) {
  Table t;
  for (std::size_t b = 0; b < 128; ++b) t[b] = static_cast<char16_t>(b);
  for (std::size_t b = 0; b < 128; ++b) t[128 + b] = high[b];
  return t;
}

// The DOS pages as Microsoft publishes them keep the control bytes 1A, 1C
// and 7F as themselves; ICU's IBM tables rotate them.
Table dos(const char* icu, std::initializer_list<Change> more = {}) {
  return changed(changed(fromIcu(icu), {{0x1A, 0x1A}, {0x1C, 0x1C}, {0x7F, 0x7F}}), more);
}

// Windows-874: TIS-620 Thai with the Windows punctuation.
Table windows874() {
  Table t;
  t.fill(U);
  for (std::size_t b = 0; b < 128; ++b) t[b] = static_cast<char16_t>(b);
  for (auto [b, c] : std::initializer_list<std::pair<unsigned char, char16_t>>{
           {0x80, 0x20AC}, {0x85, 0x2026}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C},
           {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014}, {0xA0, 0x00A0}})
    t[b] = c;
  for (unsigned b = 0xA1; b <= 0xDA; ++b) t[b] = static_cast<char16_t>(0x0E01 + (b - 0xA1));
  for (unsigned b = 0xDF; b <= 0xFB; ++b) t[b] = static_cast<char16_t>(0x0E3F + (b - 0xDF));
  return t;
}

// Code page 720 (DOS Arabic).
constexpr char16_t cp720High[128] = {
    U,      U,      0x00E9, 0x00E2, U,      0x00E0, U,      0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, U,
    U,      U,      U,      0x0651, 0x0652, 0x00F4, 0x00A4, 0x0640, 0x00FB, 0x00F9, 0x0621, 0x0622, 0x0623, 0x0624,
    0x00A3, 0x0625, 0x0626, 0x0627, 0x0628, 0x0629, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F, 0x0630, 0x0631,
    0x0632, 0x0633, 0x0634, 0x0635, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0636, 0x0637,
    0x0638, 0x0639, 0x063A, 0x0641, 0x00B5, 0x0642, 0x0643, 0x0644, 0x0645, 0x0646, 0x0647, 0x0648, 0x0649, 0x064A,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// Mac Icelandic: Mac Roman with six Icelandic letters.
Table macIcelandic() {
  return changed(fromIcu("macintosh"), {{0xA0, 0x00DD}, {0xDC, 0x00D0}, {0xDD, 0x00F0}, {0xDE, 0x00DE},
                                        {0xDF, 0x00FE}, {0xE0, 0x00FD}});
}

std::map<std::string, Table, std::less<>> buildTables() {
  std::map<std::string, Table, std::less<>> t;
  // Windows: undefined bytes fail (ICU maps them to C1 controls).
  t["cp1250"] = undefine(fromIcu("windows-1250"), {0x81, 0x83, 0x88, 0x90, 0x98});
  t["cp1251"] = undefine(fromIcu("windows-1251"), {0x98});
  t["cp1252"] = undefine(fromIcu("windows-1252"), {0x81, 0x8D, 0x8F, 0x90, 0x9D});
  t["cp1253"] = undefine(fromIcu("windows-1253"),
                         {0x81, 0x88, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x98, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xAA});
  t["cp1254"] = undefine(fromIcu("windows-1254"), {0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E});
  t["cp1255"] = undefine(fromIcu("windows-1255"), {0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F});
  t["cp1256"] = fromIcu("windows-1256");
  t["cp1257"] = undefine(fromIcu("windows-1257"), {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F});
  t["cp1258"] = undefine(fromIcu("windows-1258"), {0x81, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9D, 0x9E});
  for (const char* n : {"1250", "1251", "1252", "1253", "1254", "1255", "1256", "1257", "1258"})
    t[std::string("windows-") + n] = t[std::string("cp") + n];
  t["cp874"] = windows874();
  t["windows-874"] = t["cp874"];
  // DOS.
  for (const char* n : {"737", "775", "850", "855", "857", "858", "866"}) t[std::string("cp") + n] = dos((std::string("ibm-") + n).c_str());
  for (const char* n : {"437", "860", "861", "862", "863", "865"})
    t[std::string("cp") + n] = dos((std::string("ibm-") + n).c_str(), {{0xE6, 0x00B5}});  // micro sign, not mu
  t["cp852"] = dos("ibm-852", {{0xAA, 0x00AC}});
  t["cp864"] = dos("ibm-864", {{0x25, 0x066A}, {0x9F, U}, {0xD7, 0xFEC1}, {0xD8, 0xFEC5}, {0xF1, 0x0651}});
  t["cp869"] = dos("ibm-869", {{0xEF, 0x0384}});
  t["cp1125"] = dos("ibm-1125", {{0xFA, 0x00B7}, {0xFB, 0x221A}});
  t["cp720"] = withHigh(cp720High);
  // IBM: Urdu and Turkish EBCDIC.
  t["cp1006"] = changed(fromIcu("ibm-1006"), {{0xB2, 0xFE8E}, {0xC7, 0xFB84}, {0xD5, 0xFEC1}, {0xD6, 0xFEC5},
                                               {0xF9, 0xFEF1}, {0xFA, 0xFEF2}, {0xFB, 0xFEF3}});
  t["cp1026"] = changed(fromIcu("ibm-1026"), {{0x9A, 0x00AA}});
  // Apple.
  t["x-mac-icelandic"] = macIcelandic();
  return t;
}

}  // namespace

const Table* ownTable(std::string_view name) {
  static const std::map<std::string, Table, std::less<>> tables = buildTables();
  auto it = tables.find(name);
  return it == tables.end() ? nullptr : &it->second;
}

}  // namespace vellumix::codepages
