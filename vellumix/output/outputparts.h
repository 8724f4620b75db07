// The view model's parts that output finishing makes: the XDV archive scan
// (getfiles.h), the XDV colouring (colouring.h), PDF finishing
// (finishing.h), the clean-up of included PDFs (pdfdoc.h), the HTML report
// (report.h) and the difference PDF (pdfdiff.h), on top of the parts of the
// folders below (jobparts.h).
#pragma once

#include "vellumix/job/jobparts.h"
#include "vellumix/model/viewparts.h"

namespace vellumix {

// `parts` with output finishing's parts in place.
ViewParts withOutput(ViewParts parts = withJob());

}  // namespace vellumix
