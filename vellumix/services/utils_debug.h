// Debug aids for log lines: the call stack and the caller of a function.
// Any thread.
#pragma once

#include <string>

namespace vellumix {

// ---- debug aids ----

// Writes the call stack, one frame a line, to the error output (from `f`
// frames above the caller).
void print_traceback(int f = 0);
// The stack entry `s` levels above the caller's caller, stripped.
std::string calledme(int s = 0);
// "<function>(<binary>)" of the caller's caller, `count` more levels up
// (for debug log lines; "?" where the stack cannot tell).
std::string getcaller(int count = 0);

}  // namespace vellumix
