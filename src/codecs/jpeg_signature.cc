#include "codecs/jpeg_signature.h"

namespace pic2bmp {

bool LooksLikeJpeg(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

}  // namespace pic2bmp
