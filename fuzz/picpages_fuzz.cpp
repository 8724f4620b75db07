// Picture page files written by the macro package: the artist table and the
// credit text made from it must hold on any input.  The text is decoded as
// the program decodes the file (undecodable bytes dropped).
#include <nlohmann/json.hpp>

#include "fuzzing.h"
#include "markweft/ustring.h"
#include "vellumix/job/texmodel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const nlohmann::json credits = nlohmann::json::parse(
      R"({"copyrights": {"va": {"copyright": {"en": "A"}}},
          "templates": {"imageCopyright": {"en": {"1": "p {0}", "mult": "pp {0}"}},
                        "allIllustrations": {"en": "{0}{1}"}, "exceptIllustrations": {"en": "{0}{1}"}},
          "plurals": {"en": {"end": "{0} and {1}", "middle": "{0}, {1}"}}})");
  static vellumix::TexModel model(nullptr, nullptr);
  std::string text = markweft::decodeUtf8(fuzzing::bytes(data, size), markweft::DecodeErrorMode::Ignore);
  (void)vellumix::readPicturePages(text, {"va", "vb"}, std::pair<std::string, std::string>{"vb", "va"});
  (void)vellumix::imageCreditText(model, credits, text);
  return 0;
}
