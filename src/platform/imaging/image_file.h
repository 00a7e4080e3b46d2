#pragma once

#include <memory>

#include "platform/image_decoder.h"
#include "platform/text.h"

namespace pic2bmp {

// Why a picture file could not be opened for decoding.
class ImageFileError : public DecodeError {
 public:
  enum class Kind {
    kNotFound,     // no such file (or the path is empty)
    kUnreadable,   // exists but cannot be opened or read (permissions, a folder, I/O error)
    kUndecodable,  // opened, but not a picture this program reads, refused by the limits, or damaged
  };
  ImageFileError(Kind kind, const std::string& reason, DecodeFailure failure = DecodeFailure::kReadError)
      : DecodeError(failure, reason), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A picture file opened for decoding: the open file and its decoder, owned
// together so that the decoder never outlives the bytes it reads.
class ImageFile {
 public:
  // Opens `path` (turned into the file-system name at this edge) and reads
  // the picture's header. Throws ImageFileError.
  static std::unique_ptr<ImageFile> Open(const Text& path, const DecodeLimits& limits);

  virtual ~ImageFile() = default;
  virtual ImageDecoder& decoder() = 0;
  const ImageInfo& info() { return decoder().info(); }
};

}  // namespace pic2bmp
