#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace pic2bmp {

// A deflate block's header: whether the block is the stream's last, and how
// many bits the header takes (for a stored block, up to and including its
// length and the length's complement).
struct DeflateHeader {
  bool last = false;
  uint64_t bits = 0;
};

// Reads the header of the deflate block whose first bit is the lowest of the
// `lead_bits` bits in `lead`, the bits after them being those of `data`,
// lowest first. Nothing when zlib would refuse the block for its header: a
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
