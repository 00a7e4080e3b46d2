#include "codecs/png/png_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pic2bmp {
namespace {

// A stored block's length starts on the stream's next byte boundary. ISA-L
// hands over the bits it read ahead and has not used, and it reads whole
// bytes, so where that boundary lies depends on how many bits it holds: a
// stored block after a compressed one (or the empty one of a sync flush)
// seldom starts on a byte.
TEST(DeflateHeaderTest, AStoredBlocksLengthStartsAtTheStreamsByteBoundary) {
  constexpr uint16_t kLength = 0x1234;
  constexpr uint16_t kComplement = 0xEDCB;
  for (unsigned lead_bits : {0u, 3u, 6u, 8u, 13u}) {
    SCOPED_TRACE("lead bits " + std::to_string(lead_bits));
    // The header's three bits: the last block, stored.
    uint64_t lead = 1;
    std::vector<uint8_t> data;
    if (lead_bits == 0) data.push_back(0x01);
    // With 13 lead bits the boundary falls 5 bits in, and the length's low
    // byte is in the lead.
    if (lead_bits == 13) {
      lead |= uint64_t{kLength & 0xFF} << 5;
    } else {
      data.push_back(kLength & 0xFF);
    }
    data.push_back(kLength >> 8);
    data.push_back(kComplement & 0xFF);
    data.push_back(kComplement >> 8);
    const auto header = ReadDeflateHeader(lead, lead_bits, data.data(), data.size());
    ASSERT_TRUE(header.has_value());
    EXPECT_TRUE(header->last);
    // A length whose complement does not match is refused, as zlib does.
    data.back() ^= 0x01;
    EXPECT_FALSE(ReadDeflateHeader(lead, lead_bits, data.data(), data.size()).has_value());
  }
}

}  // namespace
}  // namespace pic2bmp
