#pragma once

#include <memory>

#include "codecs/image_decoder.h"
#include "platform/bitmap.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace pic2bmp {

// A picture file opened for decoding: the open file and its decoder, owned
// together so that the decoder never outlives the bytes it reads.
class ImageFile {
 public:
  // Opens `path` on `files` and reads the picture's header. Throws FileError
  // when the file cannot be opened (an empty name, or one with a NUL inside,
  // is kInvalidName), DecodeError when it is no picture this program reads.
  static std::unique_ptr<ImageFile> Open(FileSystem& files, const Text& path, const DecodeLimits& limits);

  ImageFile(std::unique_ptr<ByteSource> source, const DecodeLimits& limits);
  ImageDecoder& decoder() { return *decoder_; }
  const ImageInfo& info() const { return decoder_->info(); }

 private:
  std::unique_ptr<ByteSource> source_;  // outlives decoder_, declared first
  std::unique_ptr<ImageDecoder> decoder_;
};

// The general picture loader: BMP, JPEG and GIF files at their own size with
// their pixels untouched (alpha and transparency ignored). An empty path
// gives an empty picture. Raises RuntimeError 53 "File not found" for a
// missing file, 75 "Path/File access error" for one it may not read, 481
// "Invalid picture" for anything it cannot decode. `final_rows`, when not
// null, is told of the bitmap and its rows as they are decoded.
Picture LoadPicture(FileSystem& files, const Text& path, const DecodeLimits& limits = {},
                    FinalRowSink* final_rows = nullptr);

}  // namespace pic2bmp
