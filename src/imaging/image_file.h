#pragma once

#include <memory>

#include "platform/file_system.h"
#include "codecs/image_decoder.h"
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

  virtual ~ImageFile() = default;
  virtual ImageDecoder& decoder() = 0;
  const ImageInfo& info() { return decoder().info(); }
};

}  // namespace pic2bmp
