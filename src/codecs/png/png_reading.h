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
// would refuse it; the caller then falls back to libspng. The caller sums
// the Adler-32 of what is inflated itself, on whichever thread unfilters it.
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
  // follow (read into `stored_adler`, for the caller to compare), with no
  // bytes after it in its IDAT chunk, and IEND must follow.
  bool Finish(uint32_t& stored_adler);

 private:
  class Stream;
  std::unique_ptr<Stream> stream_;
};

// The image data inflated a batch of rows at a time, for the decoder to
// unfilter in place (png_pipeline.cc): on the decoding thread in turn with
// the unfiltering, or ahead of it on a worker thread that fills a small ring
// of batches. Either way the Adler-32 is summed on the decoding thread, and
// every refusal of PngImageData reaches the caller at the batch where it
// was found, after the batches before it, as when inflating in turn: the
// caller delivers the same rows before it falls back to libspng.
class PngBatches {
 public:
  virtual ~PngBatches() = default;
  // Zeros, as long as a batch's first row, until the second batch is asked for.
  virtual const uint8_t* AboveTheFirstRow() = 0;
  // The next batch, `size` bytes, or null when the data is not intact from
  // there on (or the stream cannot start, for the first). It stays valid
  // while the next one is asked for and unfiltered, for the row above that
  // one's first row; not after. Rethrows what inflating it threw.
  virtual uint8_t* Next(size_t size) = 0;
  // After the last batch: PngImageData::Finish, and its Adler-32 against
  // the one summed over the batches.
  virtual bool Finish() = 0;
};

// Which of the two ways OpenPngBatches takes.
enum class PngInflating {
  // Ahead on a worker from kInflateAheadFromPixels pixels, when the process
  // may run on two processors or more; in turn otherwise.
  kBySize,
  kInTurn,
  // Ahead whatever the size and the processors, for the tests and fuzzers.
  kAhead,
};

// Below this many pixels inflating ahead gains nothing worth a thread: in
// bench/png_decode_bench's size sweep of grainy pictures it is already
// faster from 384 x 384, but a whole conversion of a 512 x 512 logo, whose
// data inflates fast, takes as long either way. 600 x 600, a 24-bit bitmap
// of about 1 MiB.
inline constexpr uint64_t kInflateAheadFromPixels = 600 * 600;

// Batches of `batch_bytes` (the last may be shorter) from the image data of
// `source`, `total_bytes` in all. Inflates ahead only when its ring of
// batches, with `held_beside` (what the decoder holds of the rows beside
// the batches), fits in the working-memory limit, and a thread can be
// started; in turn otherwise.
std::unique_ptr<PngBatches> OpenPngBatches(ByteSource& source, size_t batch_bytes, uint64_t total_bytes,
                                           uint64_t pixels, uint64_t held_beside, const DecodeLimits& limits,
                                           PngInflating inflating);

// The PNG decoder as OpenPngDecoder, inflating as `inflating` says.
std::unique_ptr<ImageDecoder> OpenPngDecoderInflating(ByteSource& source, const DecodeLimits& limits,
                                                      PngInflating inflating);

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
