#pragma once

#include <string>
#include <string_view>

namespace pic2bmp {

// The system's text is UTF-16; positions and lengths count UTF-16 code units.
using Text = std::u16string;
using TextView = std::u16string_view;

// True when `text` holds anything but spaces: what is left after trimming
// spaces from both ends is not empty.
inline bool HasText(TextView text) { return text.find_first_not_of(u' ') != TextView::npos; }

// Decodes bytes as UTF-8. A byte that is not part of valid UTF-8 becomes the
// lone surrogate U+DC00 + byte (U+DC80..U+DCFF), so that a POSIX file name,
// which is only bytes, survives the round trip through Text unchanged.
Text TextFromBytes(std::string_view bytes);

// The inverse of TextFromBytes: U+DC80..U+DCFF become their byte again, every
// other code point is encoded as UTF-8 (a lone surrogate outside that range
// is encoded on its own, three bytes, as WTF-8 does).
std::string BytesFromText(TextView text);

}  // namespace pic2bmp
