// The view model's parts that this folder makes: the style model, the
// picture list, the picture checks and the adjustment lists (without a
// window: their rows in memory), and those of text preparation (the book
// cache, the hyphenation list, stylesheet-text merging, the Strong's index),
// in place of the stand-ins of viewparts.h.
#pragma once

#include "vellumix/model/viewparts.h"

namespace vellumix {

// `parts` with those factories replaced.
ViewParts withEditors(ViewParts parts = ViewParts::standIns());

}  // namespace vellumix
