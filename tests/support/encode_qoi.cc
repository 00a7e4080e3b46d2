#include "support/encode_qoi.h"

#include <cstring>
#include <stdexcept>

#include "support/byte_order.h"

namespace pic2bmp::test {
namespace {

constexpr uint8_t kEnd[8] = {0, 0, 0, 0, 0, 0, 0, 1};

unsigned Hash(const Rgba& p) { return (p[0] * 3 + p[1] * 5 + p[2] * 7 + p[3] * 11) % 64; }

std::vector<uint8_t> Header(uint32_t width, uint32_t height, uint8_t channels, uint8_t colour_space) {
  std::vector<uint8_t> out = {'q', 'o', 'i', 'f'};
  AppendBe(out, width, 4);
  AppendBe(out, height, 4);
  out.push_back(channels);
  out.push_back(colour_space);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeQoi(const RgbaImage& image, uint8_t channels, uint8_t colour_space) {
  std::vector<uint8_t> out = Header(image.width, image.height, channels, colour_space);
  Rgba seen[64] = {};
  Rgba previous = {0, 0, 0, 255};
  unsigned run = 0;
  const size_t count = size_t{image.width} * image.height;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* at = image.rgba.data() + 4 * i;
    const Rgba pixel = {at[0], at[1], at[2], channels == 3 ? uint8_t{255} : at[3]};
    if (pixel == previous) {
      ++run;
      if (run == 62 || i + 1 == count) {
        out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
        run = 0;
      }
      continue;
    }
    if (run > 0) {
      out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
      run = 0;
    }
    const unsigned hash = Hash(pixel);
    if (seen[hash] == pixel) {
      out.push_back(static_cast<uint8_t>(hash));
    } else {
      seen[hash] = pixel;
      if (pixel[3] == previous[3]) {
        // Differences wrap around, as signed bytes.
        const int dr = static_cast<int8_t>(pixel[0] - previous[0]);
        const int dg = static_cast<int8_t>(pixel[1] - previous[1]);
        const int db = static_cast<int8_t>(pixel[2] - previous[2]);
        const int dr_dg = dr - dg, db_dg = db - dg;
        if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
          out.push_back(static_cast<uint8_t>(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
        } else if (dr_dg >= -8 && dr_dg <= 7 && dg >= -32 && dg <= 31 && db_dg >= -8 && db_dg <= 7) {
          out.push_back(static_cast<uint8_t>(0x80 | (dg + 32)));
          out.push_back(static_cast<uint8_t>((dr_dg + 8) << 4 | (db_dg + 8)));
        } else {
          out.insert(out.end(), {0xFE, pixel[0], pixel[1], pixel[2]});
        }
      } else {
        out.insert(out.end(), {0xFF, pixel[0], pixel[1], pixel[2], pixel[3]});
      }
    }
    previous = pixel;
  }
  out.insert(out.end(), std::begin(kEnd), std::end(kEnd));
  return out;
}

RgbaImage DecodeQoiReference(const std::vector<uint8_t>& qoi) {
  if (qoi.size() < 14 + 8 || std::memcmp(qoi.data(), "qoif", 4) != 0) throw std::invalid_argument("no QOI header");
  const uint32_t width = qoi[4] << 24 | qoi[5] << 16 | qoi[6] << 8 | qoi[7];
  const uint32_t height = qoi[8] << 24 | qoi[9] << 16 | qoi[10] << 8 | qoi[11];
  const bool opaque = qoi[12] == 3;
  RgbaImage image(width, height);
  Rgba seen[64] = {};
  Rgba pixel = {0, 0, 0, 255};
  size_t at = 14;
  const auto next = [&] {
    if (at >= qoi.size()) throw std::invalid_argument("the codes end early");
    return qoi[at++];
  };
  int run = 0;
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    if (run > 0) {
      --run;
    } else {
      const uint8_t b = next();
      if (b == 0xFE) {
        pixel = {next(), next(), next(), pixel[3]};
      } else if (b == 0xFF) {
        pixel = {next(), next(), next(), next()};
      } else if (b >> 6 == 0) {
        pixel = seen[b];
      } else if (b >> 6 == 1) {
        pixel[0] = static_cast<uint8_t>(pixel[0] + ((b >> 4) & 3) - 2);
        pixel[1] = static_cast<uint8_t>(pixel[1] + ((b >> 2) & 3) - 2);
        pixel[2] = static_cast<uint8_t>(pixel[2] + (b & 3) - 2);
      } else if (b >> 6 == 2) {
        const int dg = (b & 63) - 32;
        const uint8_t b2 = next();
        pixel[0] = static_cast<uint8_t>(pixel[0] + dg + (b2 >> 4) - 8);
        pixel[1] = static_cast<uint8_t>(pixel[1] + dg);
        pixel[2] = static_cast<uint8_t>(pixel[2] + dg + (b2 & 15) - 8);
      } else {
        run = b & 63;
      }
      seen[Hash(pixel)] = pixel;
    }
    std::memcpy(image.rgba.data() + 4 * i, pixel.data(), 4);
    if (opaque) image.rgba[4 * i + 3] = 255;
  }
  if (qoi.size() - at < 8 || std::memcmp(qoi.data() + at, kEnd, 8) != 0) throw std::invalid_argument("no end marker");
  return image;
}

std::vector<uint8_t> QoiOfCodes(uint32_t width, uint32_t height, const std::vector<uint8_t>& codes,
                                uint8_t channels) {
  std::vector<uint8_t> out = Header(width, height, channels, 0);
  out.insert(out.end(), codes.begin(), codes.end());
  out.insert(out.end(), std::begin(kEnd), std::end(kEnd));
  return out;
}

}  // namespace pic2bmp::test
