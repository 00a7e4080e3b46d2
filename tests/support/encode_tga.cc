#include "support/encode_tga.h"

#include <algorithm>
#include <stdexcept>

#include "support/byte_order.h"

namespace pic2bmp::test {
namespace {

unsigned Five(uint8_t v) { return (v * 31u + 127) / 255; }

void AppendColour(std::vector<uint8_t>& out, const Rgba& p, uint8_t bits) {
  if (bits == 15 || bits == 16) {
    const uint32_t packed = Five(p[0]) << 10 | Five(p[1]) << 5 | Five(p[2]) | (p[3] >= 128 ? 0x8000 : 0);
    AppendLe(out, packed, 2);
  } else {
    out.insert(out.end(), {p[2], p[1], p[0]});
    if (bits == 32) out.push_back(p[3]);
  }
}

}  // namespace

uint8_t TgaFiveBits(uint8_t v) { return static_cast<uint8_t>((Five(v) * 255 + 15) / 31); }

std::vector<uint8_t> EncodeTga(const RgbaImage& image, const TgaOptions& options) {
  const bool mapped = options.kind == TgaKind::kColourMapped;
  const uint8_t bits = options.kind == TgaKind::kTrueColour ? options.bits : 8;
  std::vector<Rgba> map;
  // The pixels as stored: the rows in the order the origin says, each
  // in the direction the descriptor says.
  std::vector<std::vector<uint8_t>> stored;
  for (uint32_t row = 0; row < image.height; ++row) {
    const uint32_t y = options.top_down ? row : image.height - 1 - row;
    for (uint32_t i = 0; i < image.width; ++i) {
      const uint32_t x = options.right_to_left ? image.width - 1 - i : i;
      const Rgba p = image.pixel(x, y);
      std::vector<uint8_t> pixel;
      if (mapped) {
        auto at = std::find(map.begin(), map.end(), p);
        if (at == map.end()) at = map.insert(map.end(), p);
        const size_t index = options.map_first + static_cast<size_t>(at - map.begin());
        if (index > 255) throw std::invalid_argument("more colours than an 8-bit index reaches");
        pixel.push_back(static_cast<uint8_t>(index));
      } else if (options.kind == TgaKind::kGrey) {
        pixel.push_back(p[0]);
      } else {
        AppendColour(pixel, p, bits);
      }
      stored.push_back(pixel);
    }
  }
  const uint8_t colour_bits = mapped ? options.map_bits : bits;
  const uint8_t alpha_bits = options.alpha_bits.value_or(
      options.kind == TgaKind::kGrey ? 0 : colour_bits == 32 ? 8 : colour_bits == 16 ? 1 : 0);

  const std::string_view id = options.id;
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(id.size()));
  out.push_back(mapped ? 1 : 0);
  const uint8_t type = mapped ? 1 : options.kind == TgaKind::kTrueColour ? 2 : 3;
  out.push_back(static_cast<uint8_t>(type | (options.run_length ? 8 : 0)));
  AppendLe(out, mapped ? options.map_first : 0, 2);
  AppendLe(out, mapped ? static_cast<uint32_t>(map.size()) : 0, 2);
  out.push_back(mapped ? options.map_bits : 0);
  AppendLe(out, 0, 2);
  AppendLe(out, 0, 2);
  AppendLe(out, image.width, 2);
  AppendLe(out, image.height, 2);
  out.push_back(bits);
  out.push_back(static_cast<uint8_t>(alpha_bits | (options.right_to_left ? 0x10 : 0) | (options.top_down ? 0x20 : 0)));
  out.insert(out.end(), id.begin(), id.end());
  for (const Rgba& entry : map) AppendColour(out, entry, options.map_bits);

  if (!options.run_length) {
    for (const auto& pixel : stored) out.insert(out.end(), pixel.begin(), pixel.end());
  } else {
    for (size_t i = 0; i < stored.size();) {
      size_t repeat = 1;
      while (i + repeat < stored.size() && repeat < 128 && stored[i + repeat] == stored[i]) ++repeat;
      if (repeat > 1) {
        out.push_back(static_cast<uint8_t>(0x80 | (repeat - 1)));
        out.insert(out.end(), stored[i].begin(), stored[i].end());
        i += repeat;
        continue;
      }
      // Raw pixels up to the next repeat.
      size_t raw = 1;
      while (i + raw < stored.size() && raw < 128 &&
             !(i + raw + 1 < stored.size() && stored[i + raw] == stored[i + raw + 1])) {
        ++raw;
      }
      out.push_back(static_cast<uint8_t>(raw - 1));
      for (size_t k = 0; k < raw; ++k) out.insert(out.end(), stored[i + k].begin(), stored[i + k].end());
      i += raw;
    }
  }

  uint32_t extension = 0;
  if (options.attributes_type) {
    extension = static_cast<uint32_t>(out.size());
    std::vector<uint8_t> area(495);
    PutLe(area, 0, 495, 2);
    area[494] = *options.attributes_type;
    out.insert(out.end(), area.begin(), area.end());
  }
  if (options.attributes_type || options.footer) {
    AppendLe(out, extension, 4);
    AppendLe(out, 0, 4);
    const char signature[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + sizeof signature);
  }
  return out;
}

}  // namespace pic2bmp::test
