#include "codecs/tiff_signature.h"

namespace pic2bmp {

bool LooksLikeTiff(std::span<const uint8_t> head) {
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (head.size() < 4) return false;
  const bool intel = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool motorola = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return intel || motorola;
}

}  // namespace pic2bmp
