#pragma once

#include "platform/bitmap.h"
#include "platform/file_system.h"
#include "codecs/image_decoder.h"
#include "platform/text.h"

namespace pic2bmp {

// The general picture loader: BMP, JPEG and GIF files at their own size with
// their pixels untouched (alpha and transparency ignored). An empty path
// gives an empty picture. Raises RuntimeError 53 "File not found" for a
// missing file, 75 "Path/File access error" for one it may not read, 481
// "Invalid picture" for anything it cannot decode. `final_rows`, when not
// null, is told of the bitmap and its rows as they are decoded.
Picture LoadPicture(FileSystem& files, const Text& path, const DecodeLimits& limits = {},
                    FinalRowSink* final_rows = nullptr);

}  // namespace pic2bmp
