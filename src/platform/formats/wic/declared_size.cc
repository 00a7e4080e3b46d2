#include "platform/formats/wic/declared_size.h"

#include <cstring>

#include "platform/formats/picture_size.h"

namespace pic2bmp {
namespace {

uint32_t BigEndian32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

}  // namespace

void CheckDeclaredSize(std::span<const uint8_t> file, const DecodeLimits& limits) {
  // The signature, then the IHDR chunk's length and type, width and height.
  static constexpr uint8_t kHead[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (file.size() < sizeof kHead + 8 || std::memcmp(file.data(), kHead, sizeof kHead) != 0) return;
  CheckPictureSize("PNG", BigEndian32(file.data() + 16), BigEndian32(file.data() + 20), limits);
}

}  // namespace pic2bmp
