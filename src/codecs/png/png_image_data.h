#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/byte_source.h"

namespace pic2bmp {

// The image data as one zlib stream, the IDAT chunks' contents read in turn
// with each chunk's CRC checked. Every method returns false when the data is
// anything but intact and ordinary, or when zlib would refuse it; the caller
// then falls back to libspng.
//
// ISA-L inflates the deflate data, but it takes blocks whose codes zlib
// refuses (see deflate_header.h). So each block's header is checked before
// ISA-L reads it, and the block is marked the stream's last in the input
// ISA-L is given, which makes ISA-L stop at its end, at the next header.
class PngImageData {
 public:
  explicit PngImageData(ByteSource& source);
  ~PngImageData();

  // Positions the stream at the first IDAT chunk's data, past the zlib
  // header: the chunks before were read by libspng.
  bool Start();
  // Fills `out` with the next `size` bytes of inflated data.
  bool Inflate(uint8_t* out, size_t size);
  // After the last row: the deflate stream must end there, its Adler-32
  // follow, with no bytes after it in its IDAT chunk, and IEND must follow.
  bool Finish();

 private:
  class Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace pic2bmp
