// The debug aids read the call stack through the C library's backtrace.
#include "vellumix/services/utils_debug.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <typeinfo>

#include <cxxabi.h>

#include "markweft/ustring.h"
#include "markweft/utils.h"

namespace vellumix {

namespace fs = std::filesystem;

// ---- debug aids ----

namespace {

// "binary(mangled+0x1f) [0x...]" -> "function(binary)".
std::string describeFrame(const std::string& frame) {
  auto open = frame.find('(');
  // The search starts at the parenthesis, so a plus sign in the binary's path is not taken for the
  // offset. A frame without a symbol, "prog(+0x1f)", has an empty name and gives "?(prog)".
  auto plus = frame.find_first_of("+)", open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos) return "?";
  std::string binary = fs::path(frame.substr(0, open)).filename().string();
  std::string mangled = frame.substr(open + 1, plus - open - 1);
  std::string func = mangled.empty() ? "?" : mangled;
  int status = 0;
  // The demangled text is allocated with malloc and must be freed here. A plain C name such as
  // "main" does not demangle and is kept as it stands.
  if (char* dem = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status)) {
    if (status == 0) func = dem;
    std::free(dem);
  }
  return func + "(" + binary + ")";
}

}  // namespace

std::string getcaller(const SourceLocation& where) {
  std::string out = where.function_name();
  if (out.empty()) out.push_back('?');
  out += '(';
  out += fs::path(where.file_name()).filename().string();
  out += ':';
  out += std::to_string(where.line());
  out += ')';
  return out;
}

void print_traceback(int f) {
  auto trace = markweft::get_trace();
  // A negative `f` counts as 0; cast directly it would wrap to a huge index.
  for (std::size_t i = static_cast<std::size_t>(std::max(f, 0)) + 1; i < trace.size(); ++i) std::cerr << trace[i] << '\n';
}

std::string calledme(int s) {
  auto trace = markweft::get_trace();
  // Starts one entry further up than print_traceback; a level beyond the stack gives the empty
  // text.
  std::size_t i = static_cast<std::size_t>(std::max(s, 0)) + 2;
  return i < trace.size() ? markweft::strip(trace[i]) : "";
}

std::string getcaller(int count) {
  auto trace = markweft::get_trace();
  std::size_t i = static_cast<std::size_t>(std::max(count, 0)) + 2;
  return i < trace.size() ? describeFrame(trace[i]) : "?";
}

std::string exceptionKind(const std::exception& e) {
  // typeid on a reference to a polymorphic type gives the type of the object thrown, not
  // std::exception.
  const char* mangled = typeid(e).name();
  int status = 0;
  std::string kind = mangled;
  if (char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status)) {
    if (status == 0) kind = dem;
    std::free(dem);
  }
  return kind;
}

}  // namespace vellumix
