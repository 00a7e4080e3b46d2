#include "codecs/gif_signature.h"

#include <cstring>

namespace pic2bmp {

bool LooksLikeGif(std::span<const uint8_t> head) {
  return head.size() >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0);
}

}  // namespace pic2bmp
