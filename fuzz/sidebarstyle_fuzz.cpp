// A stylesheet's box records read as the sidebar dialogs read them: the
// border (sides, widths, colours) and the background and foreground images
// (position codes, scales) of every marker, written back into the style;
// and the same text scanned as a front matter for the publication
// variables it uses.
#include <memory>
#include <sstream>
#include <string>

#include "fuzzing.h"
#include "fuzzmodel.h"
#include "markweft/ustring.h"
#include "vellumix/model/ini.h"
#include "vellumix/windowlogic/periphtexts.h"
#include "vellumix/model/view.h"
#include "vellumix/editors/borderstyle.h"
#include "vellumix/editors/imagestyle.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    vellumix::StyleEditor se(fuzzing::quietModel());
    std::istringstream in{std::string(text)};
    se.loadfh(in);
    for (const std::string& mkr : se.allStyles()) {
      if (auto border = vellumix::borderStyleFromStyle(se, mkr)) border->toStyle(se, mkr);
      for (bool isbg : {true, false}) {
        std::optional<vellumix::ImageStyle> image;
        try {
          image = vellumix::imageStyleFromStyle(se, mkr, isbg);
        } catch (const vellumix::InvalidValueError&) {
          continue;  // an unknown foreground position is refused
        }
        if (image) image->toStyle(se, mkr);
      }
    }
  });
  // The front matter file is read as text (UTF-8, else its code page).
  (void)vellumix::zvarsToAdd(markweft::decodeUtf8(text, markweft::DecodeErrorMode::Replace), {"maintitle"});
  return 0;
}
