#pragma once

// How the PNG decoder (OpenPngDecoder, png_decoder.cc) reads a file: libspng
// reads and checks the chunks before the image data and decodes what the
// decoder leaves it; the image data is inflated by ISA-L, each deflate
// block's header held to zlib's rules first; and the rows' filters are
// undone here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/byte_source.h"
#include "codecs/image_decoder.h"

namespace pic2bmp {

// What the chunks before the image data say, once libspng has read and
// checked every one of them against the limits.
struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 0;
  uint8_t colour_type = 0;
  bool interlaced = false;
  // Palette pictures: red, green, blue and alpha (from tRNS, else opaque)
  // of each entry.
  std::array<uint8_t, 256 * 4> palette{};
  uint32_t palette_entries = 0;
  // Grey and truecolour pictures: the samples of the one clear colour, at
  // the picture's own depth.
  bool has_key = false;
  uint16_t key[3] = {};
};

// libspng's PNG decoder (spng_decoder.cc). The program's own reads the
// header through it, and leaves it interlaced pictures and any file whose
// image data or later chunks are not plainly intact.
// Reads the header and checks it against the limits. Throws DecodeError.
// With `header`, also says what it read there.
std::unique_ptr<ImageDecoder> OpenSpngDecoder(ByteSource& source, const DecodeLimits& limits,
                                              PngHeader* header = nullptr);

// The image data as one zlib stream, the IDAT chunks' contents read in turn
// with each chunk's CRC checked (png_image_data.cc). Every method returns
// false when the data is anything but intact and ordinary, or when zlib
// would refuse it; the caller then falls back to libspng.
//
// ISA-L inflates the deflate data, but it takes blocks whose codes zlib
// refuses (see ReadDeflateHeader below). So each block's header is checked
// before ISA-L reads it, and the block is marked the stream's last in the
// input ISA-L is given, which makes ISA-L stop at its end, at the next
// header.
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

// What the reader of a deflate block's header needs to know of it: whether
// the block is the stream's last.
struct DeflateHeader {
  bool last = false;
};

// Reads the header of the deflate block whose first bit is the lowest of the
// `lead_bits` bits in `lead`, the bits after them being those of `data`,
// lowest first (deflate_header.cc). `data` starts on a byte of the stream
// (ISA-L reads whole bytes ahead), so the stream's byte boundaries fall at
// the end of the lead bits and every 8 bits before it, wherever the header
// starts. Nothing when zlib would refuse the block for its header: a dynamic
// block's code that is oversubscribed or leaves codes unused (but for a lone
// one-bit code, which zlib allows for lengths and distances), no
// end-of-block code, too many codes, a repeat with nothing to repeat or past
// the last length; block type 3; or a header running past `data`. ISA-L's
// inflate refuses an oversubscribed code but decodes with one that is
// incomplete until it meets a missing code, so the program checks every
// header against zlib's rules itself.
std::optional<DeflateHeader> ReadDeflateHeader(uint64_t lead, unsigned lead_bits, const uint8_t* data, size_t size);

// The longest header a deflate block can have, in bytes (ISA-L's bound).
inline constexpr size_t kLongestDeflateHeader = 328;

// Undoes a PNG row's filter in place (png_unfilter.cc): `row` holds `bytes`
// filtered bytes, `prior` the row above as unfiltered (zeros above the first
// row), and `pixel_bytes` is the distance to the byte's left neighbour (1
// below 8 bits a pixel). False when `filter` names no filter.
bool UnfilterPngRow(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t bytes, unsigned pixel_bytes);

}  // namespace pic2bmp
