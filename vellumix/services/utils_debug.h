// Debug aids for log lines: the call stack and the caller of a function.
// Any thread.
#pragma once

#include <exception>
#include <string>

namespace vellumix {

// A place in the source: what a function that logs its caller takes as its
// last parameter, `SourceLocation where = SourceLocation::current()`.  Ours,
// not std::source_location, so that every compiler the build uses (gcc for
// the program, clang for the fuzzing harnesses, which link against the
// program's objects) gives the functions that take one the same signature.
// The function is named as the compiler's builtin names it (no class or
// namespace).
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          const char* function = __builtin_FUNCTION(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return SourceLocation{file, function, line};
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr unsigned line() const noexcept { return line_; }
  const char* file_;
  const char* function_;
  unsigned line_;
};

// ---- debug aids ----

// Writes the call stack, one frame a line, to the error output (from `f`
// frames above the caller).
void print_traceback(int f = 0);
// The stack entry `s` levels above the caller's caller, stripped.
std::string calledme(int s = 0);
// "<function>(<file>:<line>)" of a place in the source: a function that logs
// who called it takes `SourceLocation where = SourceLocation::current()` as
// its last parameter and passes it here ("onIdle(view.cpp:123)"; the file
// without its folders).
std::string getcaller(const SourceLocation& where);
// "<function>(<binary>)" of the caller's caller, `count` more levels up,
// read from the stack (for debug log lines; the executables export their
// symbols so that functions are named; "?" where the stack cannot tell).
std::string getcaller(int count = 0);

// The exception's type as the source names it ("vellumix::SyntaxError").
std::string exceptionKind(const std::exception& e);

}  // namespace vellumix
