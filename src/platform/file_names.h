#pragma once

#include "platform/text.h"

namespace pic2bmp {

// What separates folders in a path on this platform.
inline constexpr char16_t kFolderSeparator = u'/';

}  // namespace pic2bmp
