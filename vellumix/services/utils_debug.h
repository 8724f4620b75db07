// Debug aids for log lines: the call stack and the caller of a function.
// Any thread.
#pragma once

#include <source_location>
#include <string>

namespace vellumix {

// ---- debug aids ----

// Writes the call stack, one frame a line, to the error output (from `f`
// frames above the caller).
void print_traceback(int f = 0);
// The stack entry `s` levels above the caller's caller, stripped.
std::string calledme(int s = 0);
// "<function>(<file>:<line>)" of a place in the source: a function that logs
// who called it takes `std::source_location where =
// std::source_location::current()` as its last parameter and passes it
// here ("vellumix::ViewModel::onIdle(view.cpp:123)"; the file without its
// folders, the function without its return type and parameters).
std::string getcaller(const std::source_location& where);
// "<function>(<binary>)" of the caller's caller, `count` more levels up,
// read from the stack (for debug log lines; the executables export their
// symbols so that functions are named; "?" where the stack cannot tell).
std::string getcaller(int count = 0);

}  // namespace vellumix
