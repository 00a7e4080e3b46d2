#include "support/sample_packer.h"

#include <cstring>

namespace pic2bmp::test {

void SamplePacker::Put(unsigned sample) {
  if (bits_ == 16) {
    const uint16_t value = static_cast<uint16_t>(sample);
    uint8_t bytes[2];
    std::memcpy(bytes, &value, 2);
    out_.insert(out_.end(), bytes, bytes + 2);
  } else if (bits_ == 8) {
    out_.push_back(static_cast<uint8_t>(sample));
  } else {
    if (used_ == 0) out_.push_back(0);
    used_ += bits_;
    out_.back() |= static_cast<uint8_t>(sample << (8 - used_));
    if (used_ == 8) used_ = 0;
  }
}

unsigned ScaleSample(uint8_t value, int bits) {
  if (bits == 16) return value * 257u;
  const unsigned top = (1u << bits) - 1;
  return (value * top + 127) / 255;
}

}  // namespace pic2bmp::test
