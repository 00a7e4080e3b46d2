#pragma once

#include "platform/text.h"

namespace pic2bmp {

// The common dialog's filter, pairs of description and pattern list
// separated by "|", as the open-file dialog takes it: each "|" a NUL and the
// list ended by two. Empty for an empty filter, for which the dialog gets
// none and lists every file.
//   "PNG(*.png)|*.png" -> "PNG(*.png)\0*.png\0\0"
Text FilterListOf(const Text& filter);

}  // namespace pic2bmp
