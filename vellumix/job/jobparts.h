// The view model's parts that the typesetting job makes: the program's
// expert TeX options (texpert.h) and the writing-system classes
// (scriptsnippets.h) in place of the stand-ins of viewparts.h,
// on top of the parts of the folders below (editorparts.h).
#pragma once

#include "vellumix/editors/editorparts.h"
#include "vellumix/model/viewparts.h"

namespace vellumix {

// `parts` with the job's parts in place.  When the options' data file cannot
// be read, the stand-in stays (a configuration with expert options then
// refuses to open rather than lose them) and the reason goes to the log.
ViewParts withJob(ViewParts parts = withEditors());

}  // namespace vellumix
