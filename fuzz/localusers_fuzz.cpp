// The host's user list ("localUsers.txt"): the name the illustration forms
// are signed with is its first line; it must come out as one line.
#include <string>

#include "fuzzing.h"
#include "vellumix/windowlogic/requestforms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzing::bytes(data, size));
  const std::string name = vellumix::userNameFromList(text);
  if (name.find('\n') != std::string::npos || name.size() > text.size()) __builtin_trap();
  (void)vellumix::illustrationRequestFields({text, name, text, {name}});
  return 0;
}
