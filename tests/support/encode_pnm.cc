#include "support/encode_pnm.h"

#include <stdexcept>

namespace pic2bmp::test {

std::vector<uint8_t> EncodePnm(const RgbaImage& image, const PnmOptions& options) {
  const int type = options.type;
  if (type < 1 || type > 7) throw std::invalid_argument("no Netpbm type " + std::to_string(type));
  const bool bits = type == 1 || type == 4;
  const bool plain = type <= 3;
  unsigned channels = type == 3 || type == 6 ? 3 : 1;
  std::string header = "P" + std::to_string(type) + "\n";
  if (!options.comment.empty()) header += "# " + options.comment + "\n";
  if (type == 7) {
    const std::string& t = options.tuple_type;
    channels = t.empty() ? options.depth
               : t == "RGB_ALPHA" ? 4
               : t == "RGB" ? 3
               : t.ends_with("_ALPHA") ? 2
                                       : 1;
    header += "WIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) + "\nDEPTH " +
              std::to_string(channels) + "\nMAXVAL " + std::to_string(options.maxval) + "\n";
    if (!t.empty()) header += "TUPLTYPE " + t + "\n";
    header += "ENDHDR\n";
  } else {
    header += std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
    if (!bits) header += std::to_string(options.maxval) + "\n";
  }
  std::vector<uint8_t> out(header.begin(), header.end());
  const auto scaled = [&](uint8_t v) { return (uint32_t{v} * options.maxval + 127) / 255; };
  for (uint32_t y = 0; y < image.height; ++y) {
    std::string line;
    uint8_t packed = 0;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = image.at(x, y);
      if (bits) {
        const unsigned black = p[0] < 128;
        if (plain) {
          line += black ? '1' : '0';
          // Plain PBM needs no space between its digits: every other pixel
          // is written without.
          if (x % 2) line += ' ';
        } else {
          packed = static_cast<uint8_t>(packed | black << (7 - x % 8));
          if (x % 8 == 7 || x + 1 == image.width) {
            out.push_back(packed);
            packed = 0;
          }
        }
        continue;
      }
      const uint8_t grey_alpha[2] = {p[0], p[3]};
      for (unsigned c = 0; c < channels; ++c) {
        const uint32_t v = scaled(channels <= 2 ? grey_alpha[c] : p[c]);
        if (plain) {
          line += std::to_string(v) + (c + 1 < channels || x + 1 < image.width ? " " : "");
        } else if (options.maxval > 255) {
          out.push_back(static_cast<uint8_t>(v >> 8));
          out.push_back(static_cast<uint8_t>(v));
        } else {
          out.push_back(static_cast<uint8_t>(v));
        }
      }
    }
    if (plain) {
      line += '\n';
      out.insert(out.end(), line.begin(), line.end());
    }
  }
  return out;
}

}  // namespace pic2bmp::test
