#pragma once

#include <cstdint>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

enum class AvifChroma { k444, k422, k420, k400 };

struct AvifOptions {
  // 8, 10 or 12.
  int depth = 8;
  AvifChroma chroma = AvifChroma::k444;
  // AV1's quantizer, 0 (lossless, with the identity matrix) to 63.
  int quantizer = 0;
  bool limited_range = false;
  // The matrix coefficients (CICP) when not lossless: 1 BT.709, 6 BT.601.
  uint16_t matrix = 6;
  // The colours stored premultiplied by alpha, and said to be.
  bool premultiplied = false;
  // The irot property (anticlockwise quarter turns) and imir (0 top and
  // bottom exchanged, 1 left and right), when not -1: the picture is
  // stored so that it shows as `image` once they are applied.
  int rotation = -1;
  int mirror = -1;
  // The picture stored as given, the properties merely added.
  bool store_as_given = false;
  // A grid of columns x rows cells, which must divide the picture.
  uint32_t grid_columns = 1, grid_rows = 1;
  // More frames after the first, which makes an image sequence (avis).
  std::vector<RgbaImage> later_frames = {};
};

// `stored` as a viewer shows it once turned anticlockwise by `rotation`
// quarter turns and then mirrored by `mirror` (-1 for none) as irot and
// imir say.
RgbaImage AsShown(const RgbaImage& stored, int rotation, int mirror);

// Whether this build's libavif has an AV1 encoder (the Windows program's,
// built with dav1d alone, has none).
bool CanEncodeAvif();

// Encodes with libavif into memory, alpha when some pixel is not opaque.
// Throws std::runtime_error.
std::vector<uint8_t> EncodeAvif(const RgbaImage& image, const AvifOptions& options = {});

}  // namespace pic2bmp::test
