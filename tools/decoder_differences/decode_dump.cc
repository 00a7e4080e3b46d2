// decode_dump <folder> <tag>
// Decodes every picture in <folder> with this system's decoders and writes
// beside each one <name>.<tag>.rgba (width and height as 32-bit little-endian
// numbers, then the pixels, red, green, blue, alpha, top row first), or
// <name>.<tag>.error with the decoder's reason.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/decode_all.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put32(std::ofstream& out, uint32_t value) {
  const char bytes[] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                        static_cast<char>(value >> 24)};
  out.write(bytes, sizeof bytes);
}

// The inputs are what the maker wrote: no dumps, no reports.
bool IsPicture(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.find('.') != std::string::npos && name.find('.') == name.rfind('.');
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: decode_dump <folder> <tag>\n", stderr);
    return 64;
  }
  const fs::path folder = argv[1];
  const std::string tag = argv[2];
  int decoded = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || !IsPicture(entry.path())) continue;
    const std::string stem = entry.path().string() + "." + tag;
    try {
      const pic2bmp::test::RgbaImage image = pic2bmp::test::DecodeBytes(Contents(entry.path()));
      std::ofstream out(stem + ".rgba", std::ios::binary | std::ios::trunc);
      Put32(out, image.width);
      Put32(out, image.height);
      out.write(reinterpret_cast<const char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()));
      ++decoded;
    } catch (const std::exception& error) {
      std::ofstream(stem + ".error") << error.what() << '\n';
    }
  }
  std::printf("%d pictures decoded in %s\n", decoded, folder.string().c_str());
  return 0;
}
