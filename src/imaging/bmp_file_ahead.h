#pragma once

#include <cstddef>

#include "platform/bitmap.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace pic2bmp {

// Starts writing `bitmap`, which is about to be drawn, as the BMP file that
// SavePicture will make of it at `target`: its rows reach the new file as
// they are said final, and the save then completes that file. Does nothing
// when `files` writes new files in order only, or when the new file cannot
// be started (the save then meets the same failure and reports it).
// A bitmap of fewer than `smallest` bytes is left to the save as well: its
// write is over before writing ahead would have paid for itself.
inline constexpr size_t kSmallestWrittenAhead = size_t{4} << 20;
void StartBmpFileAhead(FileSystem& files, Bitmap& bitmap, const Text& target,
                       size_t smallest = kSmallestWrittenAhead);

}  // namespace pic2bmp
