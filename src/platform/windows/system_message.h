#pragma once

#include <cstdint>
#include <string>

namespace pic2bmp {

// The system's own text for an HRESULT or a Windows error code, in UTF-8,
// followed by the code in hexadecimal: "The parameter is incorrect.
// (0x80070057)". Just the code when the system has no text for it.
std::string SystemMessage(uint32_t code);

}  // namespace pic2bmp
