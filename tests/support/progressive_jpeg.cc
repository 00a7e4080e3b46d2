#include "support/progressive_jpeg.h"

#include <stdexcept>

namespace pic2bmp::testing {
namespace {

// Successive approximation goes down from bit 13, the most a decoder takes.
constexpr unsigned kTopBit = 13;

// Entropy-coded bits, most significant first, with a 0 after every 0xFF
// byte and the last byte padded with ones, as the format wants.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t bits, unsigned count) {
    for (unsigned i = count; i-- > 0;) {
      byte_ = static_cast<uint8_t>(byte_ << 1 | ((bits >> i) & 1));
      if (++used_ == 8) Flush();
    }
  }
  void End() {
    while (used_ != 0) Put(1, 1);
  }

 private:
  void Flush() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0);
    byte_ = 0;
    used_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t byte_ = 0;
  unsigned used_ = 0;
};

void Marker(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
  const size_t length = body.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  out.insert(out.end(), body.begin(), body.end());
}

// The AC table holds only the end-of-band runs EOB0 to EOB14, each a 4-bit
// code equal to its run class: a run of n blocks (1 to 32767) is class
// floor(log2 n) followed by that many low bits of n.
void PutEndOfBandRuns(BitWriter& bits, uint64_t blocks) {
  while (blocks > 0) {
    const uint32_t run = static_cast<uint32_t>(blocks < 32767 ? blocks : 32767);
    unsigned run_class = 0;
    while ((run >> (run_class + 1)) != 0) ++run_class;
    bits.Put(run_class, 4);
    bits.Put(run - (1u << run_class), run_class);
    blocks -= run;
  }
}

}  // namespace

std::vector<uint8_t> EncodeManyScanJpeg(uint16_t width, uint16_t height, unsigned ac_coefficients,
                                        unsigned components) {
  if (width == 0 || height == 0 || ac_coefficients < 1 || ac_coefficients > 63 ||
      (components != 1 && components != 3)) {
    throw std::invalid_argument("EncodeManyScanJpeg: no such picture");
  }
  const uint64_t blocks = uint64_t{(width + 7u) / 8} * ((height + 7u) / 8);
  std::vector<uint8_t> out = {0xFF, 0xD8};

  std::vector<uint8_t> quantisation = {0x00};
  quantisation.resize(65, 1);
  Marker(out, 0xDB, quantisation);
  std::vector<uint8_t> frame = {8,
                                static_cast<uint8_t>(height >> 8),
                                static_cast<uint8_t>(height),
                                static_cast<uint8_t>(width >> 8),
                                static_cast<uint8_t>(width),
                                static_cast<uint8_t>(components)};
  for (uint8_t id = 1; id <= components; ++id) frame.insert(frame.end(), {id, 0x11, 0});
  Marker(out, 0xC2, frame);
  // DC: one code, "0", for a difference of zero.
  std::vector<uint8_t> dc_table = {0x00, 1};
  dc_table.resize(17, 0);
  dc_table.push_back(0);
  Marker(out, 0xC4, dc_table);
  std::vector<uint8_t> ac_table = {0x10, 0, 0, 0, 15};
  ac_table.resize(17, 0);
  for (uint8_t run_class = 0; run_class <= 14; ++run_class) ac_table.push_back(static_cast<uint8_t>(run_class << 4));
  Marker(out, 0xC4, ac_table);

  // All components interleaved, one block of each per unit.
  std::vector<uint8_t> dc_scan = {static_cast<uint8_t>(components)};
  for (uint8_t id = 1; id <= components; ++id) dc_scan.insert(dc_scan.end(), {id, 0x00});
  dc_scan.insert(dc_scan.end(), {0, 0, 0});
  Marker(out, 0xDA, dc_scan);
  {
    BitWriter bits(out);
    for (uint64_t i = 0; i < blocks * components; ++i) bits.Put(0, 1);
    bits.End();
  }
  for (uint8_t id = 1; id <= components; ++id) {
    for (uint8_t k = 1; k <= ac_coefficients; ++k) {
      for (int low = kTopBit; low >= 0; --low) {
        // The first scan of a coefficient has no high bit; each refinement
        // scan's high bit is the low bit of the scan before.
        const uint8_t high = low == kTopBit ? 0 : static_cast<uint8_t>(low + 1);
        Marker(out, 0xDA, {1, id, 0x00, k, k, static_cast<uint8_t>(high << 4 | low)});
        BitWriter bits(out);
        PutEndOfBandRuns(bits, blocks);
        bits.End();
      }
    }
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

}  // namespace pic2bmp::testing
