#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pic2bmp::test {

// Deflate data written by hand, bit by bit, to make the codes and blocks no
// encoder would: least significant bit first, Huffman codes most first.
class DeflateWriter {
 public:
  void Bits(uint32_t value, int count);
  // The symbol's code in the canonical code of these lengths.
  void Symbol(const std::vector<int>& lengths, int symbol);
  // A dynamic block's header: the code lengths, each sent with a code of
  // four bits for 0..15 unless `precode` gives the code-length code.
  void DynamicHeader(bool last, const std::vector<int>& literals, const std::vector<int>& distances,
                     std::vector<int> precode = {});
  // A stored block of `data`.
  void Stored(bool last, const std::vector<uint8_t>& data);
  // The zlib stream: header, the blocks written, and the Adler-32 of `data`.
  std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data) const;

 private:
  void Bit(uint32_t bit);
  std::vector<uint8_t> bytes_;
  uint8_t partial_ = 0;
  int bits_ = 0;
};

// zlib streams of the 20 bytes of zeros that are the rows of a blank 4 x 4
// 8-bit grey PNG, or of what fails to be them: codes that leave codes unused
// (which zlib refuses at the header, but for a lone one-bit code, and ISA-L
// only when the data meets a missing one), codes oversubscribed or without
// an end-of-block code, the fixed code's lengths 286 and 287 and distances 30
// and 31, a distance too far back; alone and after sound blocks and empty
// stored ones. `sound` says whether zlib inflates it.
struct HandMadeStream {
  std::string name;
  std::vector<uint8_t> zlib;
  bool sound = false;
};
std::vector<HandMadeStream> DeflateCornerCases();

}  // namespace pic2bmp::test
