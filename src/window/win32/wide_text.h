#pragma once

#include "platform/text.h"

namespace pic2bmp {

// wchar_t is UTF-16 on Windows: the system's text is ours as it is.
inline const wchar_t* WideOf(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline Text TextOfWide(const wchar_t* wide) { return Text(reinterpret_cast<const char16_t*>(wide)); }

}  // namespace pic2bmp
