#include "support/plain_gif.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "support/byte_order.h"

namespace pic2bmp::test {
namespace {

// Codes packed from the lowest bit up.
class CodeWriter {
 public:
  void Put(uint32_t code, unsigned width) {
    bits_ |= uint64_t{code} << count_;
    for (count_ += width; count_ >= 8; count_ -= 8, bits_ >>= 8) bytes_.push_back(static_cast<uint8_t>(bits_));
  }
  std::vector<uint8_t> Take() {
    if (count_) bytes_.push_back(static_cast<uint8_t>(bits_));
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
};

// Every index a literal code, 9 bits wide. After a clear the next free code
// is 258; 254 literals take it to 511, so the codes stay 9 bits wide
// whichever moment a reader widens them.
std::vector<uint8_t> LiteralCodes(const std::vector<uint8_t>& indices) {
  constexpr uint32_t kClear = 256, kEnd = 257, kWidth = 9;
  CodeWriter codes;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 254 == 0) codes.Put(kClear, kWidth);
    codes.Put(indices[i], kWidth);
  }
  codes.Put(kEnd, kWidth);
  return codes.Take();
}

// LZW as GIF writers use it: the table holds 4096 codes, the codes widen up
// to 12 bits as it fills, and a clear code starts it again once it is full.
// From a minimum code size of 12 there is no room for a string at all.
std::vector<uint8_t> CompressedCodes(const std::vector<uint8_t>& indices, unsigned code_size) {
  constexpr uint32_t kTableSize = 4096;
  const uint32_t clear = 1u << code_size;
  CodeWriter codes;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = clear + 2;
  unsigned width = code_size + 1;
  const auto restart = [&] {
    codes.Put(clear, width);
    table.clear();
    next = clear + 2;
    width = code_size + 1;
  };
  restart();
  std::optional<uint32_t> string;
  for (const uint8_t index : indices) {
    if (index >= clear) throw std::invalid_argument("an index too large for the code size");
    if (!string) {
      string = index;
      continue;
    }
    const auto longer = table.find({*string, index});
    if (longer != table.end()) {
      string = longer->second;
      continue;
    }
    codes.Put(*string, width);
    if (next < kTableSize) {
      table[{*string, index}] = next++;
      // A reader adds its entry a code later, and widens once it holds 2^width.
      if (next == (1u << width) + 1 && width < 12) ++width;
      if (next == kTableSize) restart();
    }
    string = index;
  }
  if (string) codes.Put(*string, width);
  codes.Put(clear + 1, width);
  return codes.Take();
}

}  // namespace

std::vector<uint8_t> PlainGif(const GifLayout& layout) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  AppendLe(gif, layout.width, 2);
  AppendLe(gif, layout.height, 2);
  if (layout.colour_table) {
    gif.insert(gif.end(), {0xF7, 0, 0});  // a global table of 256 colours
    gif.insert(gif.end(), layout.palette.begin(), layout.palette.end());
  } else {
    gif.insert(gif.end(), {0x70, 0, 0});
  }
  if (layout.transparent) gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, *layout.transparent, 0});
  gif.push_back(0x2C);
  AppendLe(gif, 0, 2);
  AppendLe(gif, 0, 2);
  AppendLe(gif, layout.width, 2);
  AppendLe(gif, layout.height, 2);
  gif.push_back(0);

  const std::vector<uint8_t> codes =
      layout.code_size == 8 ? LiteralCodes(layout.indices) : CompressedCodes(layout.indices, layout.code_size);
  gif.push_back(layout.code_size);
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t size = std::min<size_t>(255, codes.size() - at);
    gif.push_back(static_cast<uint8_t>(size));
    gif.insert(gif.end(), codes.begin() + static_cast<ptrdiff_t>(at), codes.begin() + static_cast<ptrdiff_t>(at + size));
  }
  gif.push_back(0);
  gif.push_back(0x3B);
  return gif;
}

}  // namespace pic2bmp::test
