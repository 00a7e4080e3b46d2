#include "support/encode_bmp.h"

#include <bit>
#include <map>
#include <stdexcept>

#include "support/byte_order.h"

namespace pic2bmp::test {
namespace {

bool Os2Header(uint32_t size) { return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56; }

// An 8-bit value placed in the bits of `mask`.
uint32_t ToMask(uint8_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t top = mask >> shift;
  return static_cast<uint32_t>((value * top + 127) / 255) << shift;
}

// Rows of palette indices, encoded for RLE8 or RLE4 (`four_bit`).
std::vector<uint8_t> RunLength(const std::vector<std::vector<uint8_t>>& rows, bool four_bit) {
  std::vector<uint8_t> out;
  for (const auto& row : rows) {
    size_t x = 0;
    while (x < row.size()) {
      size_t run = 1;
      while (x + run < row.size() && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 2) {
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(four_bit ? static_cast<uint8_t>(row[x] << 4 | row[x]) : row[x]);
        x += run;
        continue;
      }
      // A literal stretch, up to the next repeat.
      size_t literal = 1;
      while (x + literal < row.size() && literal < 255 &&
             !(x + literal + 1 < row.size() && row[x + literal] == row[x + literal + 1])) {
        ++literal;
      }
      if (literal < 3) {  // absolute mode needs 3 or more
        for (size_t i = 0; i < literal; ++i) {
          out.push_back(1);
          out.push_back(four_bit ? static_cast<uint8_t>(row[x + i] << 4) : row[x + i]);
        }
      } else {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(literal));
        size_t bytes = 0;
        for (size_t i = 0; i < literal; i += four_bit ? 2 : 1, ++bytes) {
          if (!four_bit) {
            out.push_back(row[x + i]);
          } else {
            const uint8_t low = i + 1 < literal ? row[x + i + 1] : 0;
            out.push_back(static_cast<uint8_t>(row[x + i] << 4 | low));
          }
        }
        if (bytes % 2) out.push_back(0);
      }
      x += literal;
    }
    out.insert(out.end(), {0, 0});
  }
  out.insert(out.end(), {0, 1});
  return out;
}

}  // namespace

std::vector<uint8_t> AssembleBmp(uint32_t width, uint32_t height, const BmpOptions& options,
                                 const std::vector<Rgba>& palette, const std::vector<uint8_t>& pixel_data) {
  const bool core = options.header_size == 12;
  const bool masks_after = options.header_size == 40 && (options.compression == BmpCompression::kBitfields ||
                                                         options.compression == BmpCompression::kAlphaBitfields);
  const uint32_t mask_bytes = !masks_after ? 0 : options.compression == BmpCompression::kBitfields ? 12 : 16;
  const uint32_t entry_size = core ? 3 : 4;
  const uint32_t pixel_offset =
      14 + options.header_size + mask_bytes + static_cast<uint32_t>(palette.size()) * entry_size;

  std::vector<uint8_t> out{'B', 'M'};
  AppendLe(out, pixel_offset + static_cast<uint32_t>(pixel_data.size()), 4);
  AppendLe(out, 0, 4);
  AppendLe(out, pixel_offset, 4);
  AppendLe(out, options.header_size, 4);
  if (core) {
    AppendLe(out, width, 2);
    AppendLe(out, height, 2);
    AppendLe(out, 1, 2);
    AppendLe(out, options.bits, 2);
  } else {
    AppendLe(out, width, 4);
    AppendLe(out, options.top_down ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : height, 4);
    AppendLe(out, 1, 2);
    AppendLe(out, options.bits, 2);
    AppendLe(out, static_cast<uint32_t>(options.compression), 4);
    AppendLe(out, static_cast<uint32_t>(pixel_data.size()), 4);
    AppendLe(out, 3780, 4);
    AppendLe(out, 3780, 4);
    AppendLe(out, options.colours_used, 4);
    AppendLe(out, 0, 4);
    if (Os2Header(options.header_size)) {
      AppendLe(out, 0, 2);  // resolution in pixels per metre
      AppendLe(out, 0, 2);
      AppendLe(out, options.os2_recording, 2);
      AppendLe(out, 1, 2);  // rendered with error diffusion
      AppendLe(out, 50, 4);  // its damping, in percent
      AppendLe(out, 0, 4);
      AppendLe(out, options.os2_colour_encoding, 4);
      AppendLe(out, 0x12345678, 4);  // the application's own
      if (options.header_size < 20 && options.compression != BmpCompression::kRgb) {
        throw std::invalid_argument("an OS/2 header without its compression field");
      }
      out.resize(14 + options.header_size);
    } else if (options.header_size >= 52) {
      for (int i = 0; i < (options.header_size >= 56 ? 4 : 3); ++i) AppendLe(out, options.masks[i], 4);
    }
    if (options.header_size >= 108) {
      AppendLe(out, 0x73524742, 4);            // 'sRGB'
      out.resize(out.size() + 36 + 12);  // end points and gamma, unused with sRGB
    }
    if (options.header_size >= 124) {
      AppendLe(out, 4, 4);  // LCS_GM_IMAGES
      AppendLe(out, 0, 4);
      AppendLe(out, 0, 4);
      AppendLe(out, 0, 4);
    }
    if (out.size() != 14 + options.header_size) throw std::invalid_argument("unknown BMP header size");
  }
  if (masks_after) {
    for (uint32_t i = 0; i < mask_bytes / 4; ++i) AppendLe(out, options.masks[i], 4);
  }
  for (const Rgba& colour : palette) {
    out.insert(out.end(), {colour[2], colour[1], colour[0]});
    if (!core) out.push_back(0);
  }
  out.insert(out.end(), pixel_data.begin(), pixel_data.end());
  return out;
}

std::vector<uint8_t> EncodeBmp(const RgbaImage& image, const BmpOptions& options) {
  const uint16_t bits = options.bits;
  const bool rle = options.compression == BmpCompression::kRle8 || options.compression == BmpCompression::kRle4;
  std::vector<Rgba> palette;
  std::vector<std::vector<uint8_t>> index_rows;  // stored order: bottom row first unless top-down
  std::vector<uint8_t> pixels;
  const size_t stride = (size_t{image.width} * bits + 31) / 32 * 4;

  std::map<Rgba, uint8_t> index;
  for (uint32_t n = 0; n < image.height; ++n) {
    const uint32_t y = options.top_down ? n : image.height - 1 - n;
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < image.width; ++x) {
      Rgba p = image.pixel(x, y);
      if (bits <= 8) {
        p[3] = 255;
        auto [it, added] = index.try_emplace(p, static_cast<uint8_t>(palette.size()));
        if (added) {
          if (palette.size() >= (1u << bits)) throw std::invalid_argument("too many colours for the palette");
          palette.push_back(p);
        }
        row.push_back(it->second);
      } else if (bits == 24) {
        row.insert(row.end(), {p[2], p[1], p[0]});
      } else {
        const bool masked = options.compression != BmpCompression::kRgb;
        const std::array<uint32_t, 4> masks = masked ? options.masks
                                              : bits == 16
                                                  ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                                  : std::array<uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        const uint32_t value =
            ToMask(p[0], masks[0]) | ToMask(p[1], masks[1]) | ToMask(p[2], masks[2]) | ToMask(p[3], masks[3]);
        for (int b = 0; b < bits / 8; ++b) row.push_back(static_cast<uint8_t>(value >> (8 * b)));
      }
    }
    if (rle) {
      index_rows.push_back(row);
      continue;
    }
    if (bits < 8) {
      std::vector<uint8_t> packed((image.width * bits + 7) / 8);
      for (uint32_t x = 0; x < image.width; ++x) {
        packed[x * bits / 8] |= static_cast<uint8_t>(row[x] << (8 - bits - (x * bits) % 8));
      }
      row = packed;
    }
    row.resize(stride);
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  if (rle) pixels = RunLength(index_rows, options.compression == BmpCompression::kRle4);
  if (bits <= 8) palette.resize(options.colours_used ? options.colours_used : 1u << bits, Rgba{0, 0, 0, 255});
  return AssembleBmp(image.width, image.height, options, palette, pixels);
}

}  // namespace pic2bmp::test
