// The smallest converter of the same job on stb_image and stb_image_write
// (Debian's libstb), the fastest plain peer bench/compare measures on PNGs:
// reads the PNG, blends it over white, writes a 24-bit bitmap.
//
//   stb_convert <in.png> <out.bmp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return std::fprintf(stderr, "usage: stb_convert <in.png> <out.bmp>\n"), 64;
  int width, height, channels;
  unsigned char* rgba = stbi_load(argv[1], &width, &height, &channels, 4);
  if (!rgba) return std::fprintf(stderr, "stb_convert: %s\n", stbi_failure_reason()), 1;
  std::vector<unsigned char> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < size_t(width) * height; ++i) {
    const unsigned alpha = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = (rgba[i * 4 + c] * alpha + 255 * (255 - alpha) + 127) / 255;
  }
  stbi_image_free(rgba);
  return stbi_write_bmp(argv[2], width, height, 3, rgb.data()) ? 0 : 1;
}
