#pragma once

#include <cstdint>
#include <vector>

namespace pic2bmp::test {

// Appends samples of 1, 2, 4, 8 or 16 bits to a row: the small ones packed
// most significant first, 16-bit ones in host byte order, as libspng and
// libtiff take them.
class SamplePacker {
 public:
  SamplePacker(std::vector<uint8_t>& out, int bits) : out_(out), bits_(bits) {}
  void Put(unsigned sample);
  // The next sample starts a new byte.
  void EndRow() { used_ = 0; }

 private:
  std::vector<uint8_t>& out_;
  int bits_;
  int used_ = 0;
};

// An 8-bit value at `bits`: 16 bits repeat the byte, so a decoder that keeps
// the high byte gives it back exactly; fewer bits round to the nearest level.
unsigned ScaleSample(uint8_t value, int bits);

}  // namespace pic2bmp::test
