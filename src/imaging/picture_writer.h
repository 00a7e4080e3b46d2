#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/bitmap.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace pic2bmp {

class BmpFileAhead;

// The BMP file the writer makes: its header, then the bitmap's pixel array
// as it is.


// A BITMAPFILEHEADER (14 bytes) and a BITMAPINFOHEADER (40 bytes).
inline constexpr size_t kBmpHeaderSize = 54;
using BmpHeader = std::array<uint8_t, kBmpHeaderSize>;

// Whether the file for `bitmap` stays within the 4 GiB that BMP sizes hold.
bool FitsInBmpFile(const Bitmap& bitmap);

// The header of a 24-bit, uncompressed, bottom-up BMP file at 96 dpi whose
// pixel array is `bitmap`'s as it is. `bitmap` must fit in a BMP file.
BmpHeader EncodeBmpHeader(const Bitmap& bitmap);

// The picture writer: writes `picture` to `target` as a Windows BMP file (24
// bits, BI_RGB, 40-byte BITMAPINFOHEADER, 96 dpi), replacing any file of that
// name as a whole or not at all. Raises RuntimeError when there is no picture
// or the write fails (75 "Path/File access error", 76 "Path not found", 61
// "Disk full", with the system's reason as the detail); the old file is then
// as it was and nothing is left behind. A picture that `written_ahead`, when
// not null, was told of while it was drawn needs only completing there.
void SavePicture(FileSystem& files, const Picture& picture, const Text& target,
                 BmpFileAhead* written_ahead = nullptr);

}  // namespace pic2bmp
