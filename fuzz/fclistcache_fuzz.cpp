// fc-list's kept answer and the fontconfig files its fingerprint reads.  The
// first part of an input is the kept answer's file: it serves only under its
// own fingerprint, and an answer it does not hold is asked for.  The second
// is a fonts.conf: its folders and includes are followed without failing (a
// folder named there is walked within the fingerprint's limit).
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/services/font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumix;
  const auto [answer, conf] = fuzzing::splitAt(fuzzing::bytes(data, size), "\n====\n");
  const std::filesystem::path kept = fuzzing::writeScratch("fc-list.txt", answer);
  int calls = 0;
  const std::string listed = cachedFcList(kept, std::string("fingerprint"), [&] {
    ++calls;
    return std::string("/f/a.ttf: A:style=Regular\n");
  });
  if (calls == 0 && !std::string_view(answer).ends_with(listed)) std::abort();
  if (cachedFcList(kept, std::string("fingerprint"), [] { return std::string("asked again"); }) != listed)
    std::abort();
  const std::filesystem::path file = fuzzing::writeScratch("fonts.conf", conf);
  const std::filesystem::path home = fuzzing::scratchDir() / "home";
  EnvOverrides env{{"FONTCONFIG_FILE", file.string()}, {"FONTCONFIG_PATH", fuzzing::scratchDir().string()},
                   {"HOME", home.string()}, {"XDG_DATA_HOME", home.string()}, {"XDG_CONFIG_HOME", home.string()}};
  std::optional<std::string> fp = fcListFingerprint(env, fuzzing::scratchDir());
  if (fp && fp->find(file.string()) == std::string::npos) std::abort();
  return 0;
}
