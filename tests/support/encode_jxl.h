#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/rgba_image.h"

namespace pic2bmp::test {

// JPEG XL pictures are made by cjxl, and read for reference by djxl, of
// Debian's libjxl-tools, run at test time: there is no encoder among the
// libraries the Windows program is built with. False where the tools cannot
// run (on Windows, or where the package is missing); the tests that need
// them are skipped then.
bool JxlToolsAvailable();

// cjxl's file of `input`, a file of the kind `extension` names (".png",
// ".gif", ...: an animation from an APNG or a GIF), with `arguments`
// ("-d", "0", ...). Throws std::runtime_error when cjxl fails.
std::vector<uint8_t> EncodeJxl(const std::vector<uint8_t>& input, const std::string& extension,
                               const std::vector<std::string>& arguments);
// `image` handed to cjxl as an RGBA PNG.
std::vector<uint8_t> EncodeJxl(const RgbaImage& image, const std::vector<std::string>& arguments);

// djxl's picture of `jxl`: written as a PNG (16 bits a sample for a deep
// picture) and read back by this program's PNG decoder. Throws
// std::runtime_error when djxl fails.
RgbaImage DecodeWithDjxl(const std::vector<uint8_t>& jxl);

// The start of a bare codestream written by hand: the signature, a size
// header of `width` x `height` (each 1 to 2^30) and the default metadata,
// and nothing after: all that a decoder needs to tell the picture's size.
std::vector<uint8_t> JxlHeader(uint32_t width, uint32_t height);

}  // namespace pic2bmp::test
