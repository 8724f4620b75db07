/*
 * Collects the font names and picture names from an XDV file's commands into sets, so a name used
 * often appears once; procxdv runs the scan and moves the sets out.
 */
#include "vellumix/output/getfiles.h"

#include "markweft/logging.h"

namespace vellumix {

std::optional<std::string> pdfImageFile(std::string_view special) {
  constexpr std::string_view head = "pdf:image";
  if (!special.starts_with(head) || !special.ends_with(')')) return std::nullopt;
  // The final ")" closes the name, so brackets inside it stay: "pdf:image (a(1).png)" gives
  // a(1).png.
  std::size_t open = special.find('(', head.size());
  if (open == std::string_view::npos || open + 1 > special.size() - 1) return std::nullopt;
  return std::string(special.substr(open + 1, special.size() - 1 - (open + 1)));
}

void XDVFileReader::scan() {
  parse([&](Command& c) {
    if (auto* d = std::get_if<XFontDef>(&c.record)) allfonts.insert(d->font.name);
    else if (auto* x = std::get_if<Xxx>(&c.record))
      if (auto pic = pdfImageFile(x->text)) pics.insert(std::move(*pic));
  });
}

XdvFiles procxdv(const std::filesystem::path& inxdv) {
  XDVFileReader rdr(inxdv);
  try {
    rdr.scan();
  } catch (const XdvError& e) {
    MW_WARNING(markweft::getLogger("vellumix.getfiles"), e.what());
    // Names gathered before the damage are dropped too.
    return {};
  }
  return {std::move(rdr.allfonts), std::move(rdr.pics)};
}

}  // namespace vellumix
