#include "support/encode_jxl.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "support/decode_all.h"
#include "support/encode_png.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// The tool's path on PATH; empty when it is not there.
fs::path ToolOnPath(const std::string& name) {
#if defined(_WIN32)
  (void)name;
  return {};
#else
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "";
  while (!folders.empty()) {
    const size_t end = folders.find(':');
    const fs::path candidate = fs::path(folders.substr(0, end)) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
  }
  return {};
#endif
}

void Run(const std::string& tool, const std::vector<std::string>& arguments) {
  const fs::path program = ToolOnPath(tool);
  if (program.empty()) throw std::runtime_error(tool + " is not installed (Debian's libjxl-tools)");
  const ProgramResult result = RunProgram(program, arguments);
  if (result.status != 0) throw std::runtime_error(tool + " failed: " + result.err);
}

// Bits written from the least significant up, as JPEG XL's headers are.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << (used_ % 8));
      ++used_;
    }
  }
  // A size as the size header's U32 holds it: a selector, then the value
  // less one in the fewest of 9, 13, 18 or 30 bits.
  void PutDimension(uint32_t value) {
    static constexpr int kBits[] = {9, 13, 18, 30};
    for (uint32_t selector = 0; selector < 4; ++selector) {
      if (value - 1 < uint32_t{1} << kBits[selector]) {
        Put(selector, 2);
        Put(value - 1, kBits[selector]);
        return;
      }
    }
    throw std::invalid_argument("a JPEG XL size is 1 to 2^30");
  }
  std::vector<uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

}  // namespace

bool JxlToolsAvailable() { return !ToolOnPath("cjxl").empty() && !ToolOnPath("djxl").empty(); }

std::vector<uint8_t> EncodeJxl(const std::vector<uint8_t>& input, const std::string& extension,
                               const std::vector<std::string>& arguments) {
  TempDir folder;
  WriteFile(folder / ("picture" + extension), input);
  std::vector<std::string> line{(folder / ("picture" + extension)).string(), (folder / "picture.jxl").string()};
  line.insert(line.end(), arguments.begin(), arguments.end());
  Run("cjxl", line);
  return ReadFile(folder / "picture.jxl");
}

std::vector<uint8_t> EncodeJxl(const RgbaImage& image, const std::vector<std::string>& arguments) {
  return EncodeJxl(EncodePng(image), ".png", arguments);
}

RgbaImage DecodeWithDjxl(const std::vector<uint8_t>& jxl) {
  TempDir folder;
  WriteFile(folder / "picture.jxl", jxl);
  Run("djxl", {(folder / "picture.jxl").string(), (folder / "picture.png").string(), "--quiet"});
  return DecodeBytes(ReadFile(folder / "picture.png"));
}

std::vector<uint8_t> JxlHeader(uint32_t width, uint32_t height) {
  BitWriter bits;
  bits.Put(0xFF, 8);
  bits.Put(0x0A, 8);
  bits.Put(0, 1);  // not a small size: each given in full
  bits.PutDimension(height);
  bits.Put(0, 3);  // no aspect ratio: the width follows
  bits.PutDimension(width);
  bits.Put(1, 1);  // the metadata all default
  return bits.bytes();
}

}  // namespace pic2bmp::test
