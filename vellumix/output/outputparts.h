// The view model's parts that output finishing makes: the XDV archive scan
// (getfiles.h), the HTML report (report.h),
// the difference PDF (pdfdiff.h), on top of the parts of the folders below (jobparts.h).
#pragma once

#include "vellumix/app/viewparts.h"
#include "vellumix/job/jobparts.h"

namespace vellumix {

// `parts` with output finishing's parts in place.
ViewParts withOutput(ViewParts parts = withJob());

}  // namespace vellumix
