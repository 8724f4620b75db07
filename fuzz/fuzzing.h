// What every harness shares: the one entry point libFuzzer calls, a way to
// hand bytes to readers that only take files, and the one place that says
// which failures of a reader are expected.
//
// A harness feeds one input to one reader of outside input and then uses the
// result the way the program does (writes it back, looks things up).  A
// reader may refuse an input with its library's Error; anything else
// escaping (another exception, a crash, a sanitizer report, a hang) is a
// finding.  Each harness is built twice: with libFuzzer under VELLUMIX_FUZZ,
// and with replay.cpp into a test that runs the inputs kept in
// fuzz/regressions/<reader>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "markweft/errors.h"
#include "vellumix/services/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzzing {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Runs `f`, letting through only the failures a reader may give for a bad
// input: the library errors of markweft and vellumix.
template <typename F>
void expectErrors(F&& f) {
  try {
    f();
  } catch (const markweft::Error&) {
  } catch (const vellumix::Error&) {
  }
}

// A folder of this process below the system's temporary folder, made on
// first use and removed at exit, for readers that take only paths.
const std::filesystem::path& scratchDir();

// Writes `data` to `name` in scratchDir() and gives its path.
std::filesystem::path writeScratch(const std::string& name, std::string_view data);

// Starts the image library once for harnesses that decode pictures: its
// warnings dropped, no operation cache or worker threads, its global state
// made before the first input and freed at exit, so that leak checking
// stays on and sees only what an input loses.
void quietImageLibrary();

// Splits an input at the first occurrence of `sep` (the rest is empty when
// there is none): lets one input carry two files.
std::pair<std::string_view, std::string_view> splitAt(std::string_view in, std::string_view sep);

}  // namespace fuzzing
