#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text.h"

namespace pic2bmp {

// An HRESULT or a Windows error code as the system's texts show it:
// "0x80070057".
inline std::string SystemCode(uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return hex;
}

// The system's own text for an HRESULT or a Windows error code, in UTF-8,
// followed by the code in hexadecimal: "The parameter is incorrect.
// (0x80070057)". Just the code when the system has no text for it.
inline std::string SystemMessage(uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  TextView message(reinterpret_cast<const char16_t*>(text), length);
  // The system ends its texts with a line break.
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
    message.remove_suffix(1);
  }
  std::string result = BytesFromText(message);
  if (text) ::LocalFree(text);
  return result.empty() ? SystemCode(code) : result + " (" + SystemCode(code) + ")";
}

}  // namespace pic2bmp
