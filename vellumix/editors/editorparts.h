// The view model's parts that this folder makes: the style model, the
// picture list and the adjustment lists (without a window: their rows in
// memory), and the Strong's index of text preparation, in place of the
// stand-ins of viewparts.h.
#pragma once

#include "vellumix/app/viewparts.h"

namespace vellumix {

// `parts` with the style model, picture list, adjustment list and Strong's
// index factories replaced.
ViewParts withEditors(ViewParts parts = ViewParts::standIns());

}  // namespace vellumix
