// The view model's stylesheet stack.
#include "vellumix/model/view.h"

namespace vellumix {

std::vector<std::filesystem::path> ViewModel::getStyleSheets(const StyleSheetOptions& opts) {
  namespace fs = std::filesystem;
  const Project* prj = opts.prj ? opts.prj : project ? &*project : nullptr;
  if (!prj) return {};
  // The macro package's sheets sit in the code folder when installed, and in
  // its "quillset" folder in a build tree.
  fs::path macros = scriptsdir;
  std::error_code ec;
  if (!fs::exists(macros / "usfm_sb.sty", ec) && fs::exists(scriptsdir / "quillset" / "usfm_sb.sty", ec))
    macros = scriptsdir / "quillset";
  std::vector<fs::path> sheets{macros / "usfm_sb.sty", macros / "quillset.sty"};
  if (truthy(get("c_useCustomSty"))) sheets.push_back(fs::path(prj->path) / "custom.sty");
  std::string cfgdir = prj->srcPath(opts.cfgname ? opts.cfgname : cfgid);
  if (cfgdir.empty()) return sheets;
  fs::path dir = opts.subdir.empty() ? fs::path(cfgdir) : fs::path(cfgdir) / opts.subdir;
  if (truthy(get("c_useModsSty")) && fs::exists(dir / "vellumix-mods.sty")) sheets.push_back(dir / "vellumix-mods.sty");
  sheets.push_back(dir / "vellumix.sty");
  return sheets;
}

}  // namespace vellumix
