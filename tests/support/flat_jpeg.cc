#include "support/flat_jpeg.h"

namespace pic2bmp::test {
namespace {

// The DC table of the standard's luminance example: how many codes of each
// length from 1 to 16 bits, for the sizes 0 to 11 of a DC difference.
constexpr uint8_t kDcLengths[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>(byte_ << 1 | ((bits >> i) & 1));
      if (++filled_ == 8) Flush();
    }
  }
  // Pads the last byte with ones, as the standard asks.
  void Finish() {
    while (filled_ != 0) Put(1, 1);
  }

 private:
  void Flush() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0);  // a data byte 0xFF is stuffed
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

void Segment(std::vector<uint8_t>& jpeg, uint8_t marker, const std::vector<uint8_t>& body) {
  const size_t length = body.size() + 2;
  jpeg.insert(jpeg.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  jpeg.insert(jpeg.end(), body.begin(), body.end());
}

}  // namespace

std::vector<uint8_t> FlatJpeg(uint16_t blocks_wide, uint16_t blocks_high, bool grey,
                              const std::function<std::array<uint8_t, 3>(uint32_t bx, uint32_t by)>& ycbcr) {
  const int components = grey ? 1 : 3;
  const uint16_t width = blocks_wide * 8, height = blocks_high * 8;
  std::vector<uint8_t> jpeg = {0xFF, 0xD8};

  std::vector<uint8_t> quantizer = {0};
  quantizer.resize(65, 8);
  Segment(jpeg, 0xDB, quantizer);

  std::vector<uint8_t> frame = {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                                static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                                static_cast<uint8_t>(components)};
  for (int c = 1; c <= components; ++c) frame.insert(frame.end(), {static_cast<uint8_t>(c), 0x11, 0});
  Segment(jpeg, 0xC0, frame);

  std::vector<uint8_t> tables;
  tables.push_back(0x00);  // DC table 0
  for (uint8_t count : kDcLengths) tables.push_back(count);
  for (uint8_t size = 0; size <= 11; ++size) tables.push_back(size);
  // AC table 0 holds one code, "0", for end-of-block: no block has AC.
  tables.push_back(0x10);
  tables.insert(tables.end(), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  tables.push_back(0x00);
  Segment(jpeg, 0xC4, tables);

  std::vector<uint8_t> scan;
  scan.push_back(static_cast<uint8_t>(components));
  for (int c = 1; c <= components; ++c) {
    scan.push_back(static_cast<uint8_t>(c));
    scan.push_back(0x00);  // DC and AC table 0
  }
  scan.insert(scan.end(), {0, 63, 0});
  Segment(jpeg, 0xDA, scan);

  // The canonical codes of the DC table, by size of difference.
  uint32_t codes[12], lengths[12];
  uint32_t code = 0, symbol = 0;
  for (uint32_t length = 1; length <= 16; ++length, code <<= 1) {
    for (int i = 0; i < kDcLengths[length - 1]; ++i, ++code, ++symbol) {
      codes[symbol] = code;
      lengths[symbol] = length;
    }
  }
  BitWriter bits(jpeg);
  int previous[3] = {0, 0, 0};
  for (uint32_t by = 0; by < blocks_high; ++by) {
    for (uint32_t bx = 0; bx < blocks_wide; ++bx) {
      const auto levels = ycbcr(bx, by);
      for (int c = 0; c < components; ++c) {
        // A flat block's DC is 8 times its level less 128; quantized by 8.
        const int dc = levels[c] - 128;
        const int difference = dc - previous[c];
        previous[c] = dc;
        int magnitude = difference < 0 ? -difference : difference;
        int size = 0;
        while (magnitude >> size) ++size;
        bits.Put(codes[size], static_cast<int>(lengths[size]));
        if (size) bits.Put(static_cast<uint32_t>(difference < 0 ? difference + (1 << size) - 1 : difference), size);
        bits.Put(0, 1);  // end of block
      }
    }
  }
  bits.Finish();
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

}  // namespace pic2bmp::test
