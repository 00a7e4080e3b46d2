#include "support/plain_gif.h"

#include "support/byte_order.h"

namespace pic2bmp::test {

std::vector<uint8_t> PlainGif(const GifLayout& layout) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  AppendLe(gif, layout.width, 2);
  AppendLe(gif, layout.height, 2);
  gif.insert(gif.end(), {0xF7, 0, 0});  // a global table of 256 colours
  gif.insert(gif.end(), layout.palette.begin(), layout.palette.end());
  if (layout.transparent) gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, *layout.transparent, 0});
  gif.push_back(0x2C);
  AppendLe(gif, 0, 2);
  AppendLe(gif, 0, 2);
  AppendLe(gif, layout.width, 2);
  AppendLe(gif, layout.height, 2);
  gif.push_back(0);

  constexpr uint32_t kClear = 256, kEnd = 257, kWidth = 9;
  std::vector<uint8_t> codes;
  uint32_t bits = 0, count = 0;
  auto emit = [&](uint32_t code) {
    bits |= code << count;
    for (count += kWidth; count >= 8; count -= 8, bits >>= 8) codes.push_back(static_cast<uint8_t>(bits));
  };
  // After a clear the next free code is 258; 254 literals take it to 511, so
  // the codes stay 9 bits wide whichever moment a reader widens them.
  for (size_t i = 0; i < layout.indices.size(); ++i) {
    if (i % 254 == 0) emit(kClear);
    emit(layout.indices[i]);
  }
  emit(kEnd);
  if (count) codes.push_back(static_cast<uint8_t>(bits));

  gif.push_back(8);  // minimum code size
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
