#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

enum class TgaKind { kColourMapped, kTrueColour, kGrey };

struct TgaOptions {
  TgaKind kind = TgaKind::kTrueColour;
  // True colour: 15, 16, 24 or 32; the others are 8.
  uint8_t bits = 32;
  // A colour map's entries: 15, 16, 24 or 32 bits; its first index.
  uint8_t map_bits = 24;
  uint16_t map_first = 0;
  bool run_length = false;
  bool top_down = false;
  bool right_to_left = false;
  // The descriptor's count of alpha bits; by default 8 for 32 bits, 1 for
  // 16 bits or 32- and 16-bit map entries, else 0.
  std::optional<uint8_t> alpha_bits = {};
  const char* id = "";
  // With a value, a TGA 2.0 extension area of this attributes type, and the
  // footer that points to it.
  std::optional<uint8_t> attributes_type = {};
  // Only the footer, pointing to no extension area.
  bool footer = false;
};

// Writes a TGA by hand. 15- and 16-bit colours keep the top 5 bits of each
// channel, rounded; the 16-bit alpha bit is set when alpha >= 128. The
// colour map holds the distinct colours in the order they first occur;
// grey takes the red channel. Run-length packets run on across rows: the
// whole picture is one sequence of pixels. Throws std::invalid_argument.
std::vector<uint8_t> EncodeTga(const RgbaImage& image, const TgaOptions& options = {});

// What a 5-bit channel of `v` reads back as.
uint8_t TgaFiveBits(uint8_t v);

}  // namespace pic2bmp::test
