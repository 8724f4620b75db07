// Three-way merges of configuration files: a configuration copied to
// another place keeps a copy of each source file in its "base" folder, the
// common ancestor against which a later merge tells the target's own changes
// (which stay) from the source's newer ones (which are taken over).
//
// Plain functions over values and files; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/model/ini.h"

namespace vellumix {

// The settings `target` merged with `source` against their common ancestor
// `base`.  Sections are those of the target, then those only the source has
// (in its order).  For each option that any of the three has in a section:
//  - the target's value stays when the target has the option and the base
//    lacks it or holds another value (the target changed it);
//  - otherwise the source's value is taken when the source has the option;
//  - otherwise an option that the base had and the source dropped is
//    removed from the target (which did not change it); a section left empty
//    that way, and not in the source, goes too.
// Options compare without regard to case, inherited (DEFAULT) ones included.
IniDocument mergeSettings(const IniDocument& target, const IniDocument& source, const IniDocument& base);

// The lines of `target` merged with `source` against `base`, line by line:
// a line that either side removed goes, every line either side inserted is
// kept (the source's first where both inserted at one place), lines nobody
// touched stay.  Lines keep their line ends.
std::vector<std::string> mergeLines(const std::vector<std::string>& target, const std::vector<std::string>& source,
                                    const std::vector<std::string>& base);

// The lines of a text, each with its line end; "\r\n" and "\r" become "\n".
std::vector<std::string> splitLines(std::string_view text);

// The file-level merges.  Each reads the target `destp`, the source `srcp`
// and the base copy `mergep` as UTF-8 (bytes that do not decode are
// dropped), copies the source over the base copy and then writes the merged
// text over the target (replacing it in one step).  MissingFileError when
// any of the three is missing; nothing is written then.
void mergeSettingsFiles(const std::filesystem::path& srcp, const std::filesystem::path& destp,
                        const std::filesystem::path& mergep);
void mergeTextFiles(const std::filesystem::path& srcp, const std::filesystem::path& destp,
                    const std::filesystem::path& mergep);

// The name of a copied file or folder of configuration `oldcfg` when it goes
// to configuration `newcfg`: every "-<oldcfg>" that ends the name or is
// followed by "." or "-" becomes "-<newcfg>"; nothing else changes (so with
// configurations "A" and "B", 41MATxyz-A.SFM.adj becomes 41MATxyz-B.SFM.adj
// and the "A" of "MAT" stays).
std::string renamedForConfig(std::string_view name, std::string_view oldcfg, std::string_view newcfg);

}  // namespace vellumix
