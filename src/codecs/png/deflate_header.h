#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pic2bmp {

// What the reader of a deflate block's header needs to know of it: whether
// the block is the stream's last.
struct DeflateHeader {
  bool last = false;
};

// Reads the header of the deflate block whose first bit is the lowest of the
// `lead_bits` bits in `lead`, the bits after them being those of `data`,
// lowest first. `data` starts on a byte of the stream (ISA-L reads whole
// bytes ahead), so the stream's byte boundaries fall at the end of the lead
// bits and every 8 bits before it, wherever the header starts. Nothing when zlib would refuse the block for its header: a
// dynamic block's code that is oversubscribed or leaves codes unused (but
// for a lone one-bit code, which zlib allows for lengths and distances), no
// end-of-block code, too many codes, a repeat with nothing to repeat or past
// the last length; block type 3; or a header running past `data`. ISA-L's
// inflate refuses an oversubscribed code but decodes with one that is
// incomplete until it meets a missing code, so the program checks every
// header against zlib's rules itself.
std::optional<DeflateHeader> ReadDeflateHeader(uint64_t lead, unsigned lead_bits, const uint8_t* data, size_t size);

// The longest header a deflate block can have, in bytes (ISA-L's bound).
inline constexpr size_t kLongestDeflateHeader = 328;

}  // namespace pic2bmp
