#include "support/encode_heic.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/decode_all.h"
#include "support/encode_jpeg.h"
#include "support/encode_png.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

#if defined(_WIN32)
// Under Wine a Windows program can start a Linux one, named by its path on
// drive Z:, the Unix root, but does not see it end: the tool runs under
// /bin/sh, which leaves the tool's exit status in the file `status` of the
// folder when it has, and the test waits for that. The Linux tools take Unix
// paths, which Wine's own kernel32 tells.
const char kEncoder[] = "/usr/bin/heif-enc";
const char kDecoder[] = "/usr/bin/heif-convert";
using UnixFileName = char* (*)(const wchar_t*);
UnixFileName WineUnixFileName() {
  return reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}
std::string ToolPath(const std::filesystem::path& path) {
  char* name = WineUnixFileName()(path.c_str());
  if (!name) throw std::runtime_error("Wine gives no Unix name for " + path.string());
  const std::string unix_name(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return unix_name;
}
bool ToolsInstalled() {
  return WineUnixFileName() && std::filesystem::exists("Z:\\usr\\bin\\heif-enc") &&
         std::filesystem::exists("Z:\\usr\\bin\\heif-convert") && std::filesystem::exists("Z:\\bin\\sh");
}
void Run(const TempDir& dir, const char* tool, const std::vector<std::string>& arguments) {
  std::string command = tool;
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  const std::string output = ToolPath(dir / "output"), status = ToolPath(dir / "status");
  // The status is written whole, then renamed into place.
  const std::string script = "\"" + command + " >'" + output + "' 2>&1; echo $? >'" + status + ".new'; mv '" +
                             status + ".new' '" + status + "'\"";
  std::filesystem::remove(dir / "status");
  RunProgram("Z:\\bin\\sh", {"-c", script});
  for (int waited = 0; !std::filesystem::exists(dir / "status"); waited += 10) {
    if (waited > 60000) throw std::runtime_error(std::string(tool) + " did not end within a minute");
    ::Sleep(10);
  }
  const std::vector<uint8_t> code = ReadFile(dir / "status");
  if (std::string(code.begin(), code.end()) != "0\n") {
    const std::vector<uint8_t> said = ReadFile(dir / "output");
    throw std::runtime_error(std::string(tool) + " failed: " + std::string(said.begin(), said.end()));
  }
}
#else
const char kEncoder[] = "/usr/bin/heif-enc";
const char kDecoder[] = "/usr/bin/heif-convert";
std::string ToolPath(const std::filesystem::path& path) { return PathBytes(path); }
bool ToolsInstalled() { return std::filesystem::exists(kEncoder) && std::filesystem::exists(kDecoder); }
void Run(const TempDir&, const char* tool, const std::vector<std::string>& arguments) {
  const ProgramResult result = RunProgram(tool, arguments);
  if (result.status != 0) {
    throw std::runtime_error(std::string(tool) + " failed (" + std::to_string(result.status) + "): " + result.err +
                             result.out);
  }
}
#endif

// The picture as it is stored for `orientation` to show it as `image`.
RgbaImage Stored(const RgbaImage& image, int orientation) {
  const bool turned = orientation >= 5;
  const uint32_t width = turned ? image.height : image.width, height = turned ? image.width : image.height;
  RgbaImage stored(width, height);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = width - 1 - x; break;
        case 3: sx = width - 1 - x, sy = height - 1 - y; break;
        case 4: sy = height - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = height - 1 - x; break;
        case 7: sx = width - 1 - y, sy = height - 1 - x; break;
        case 8: sx = width - 1 - y, sy = x; break;
      }
      std::copy_n(image.at(x, y), 4, stored.at(sx, sy));
    }
  }
  return stored;
}

uint32_t Get32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes.at(at)} << 24 | bytes.at(at + 1) << 16 | bytes.at(at + 2) << 8 | bytes.at(at + 3);
}
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Where the box of `type` starts among the boxes from `begin` to `end`.
size_t FindBox(const std::vector<uint8_t>& bytes, size_t begin, size_t end, const char* type) {
  for (size_t at = begin; at + 8 <= end;) {
    if (std::memcmp(bytes.data() + at + 4, type, 4) == 0) return at;
    const uint32_t size = Get32(bytes, at);
    if (size < 8) break;
    at += size;
  }
  throw std::runtime_error(std::string("no ") + type + " box");
}

}  // namespace

void RenameBrand(std::vector<uint8_t>& heic, const char* from, const char* to) {
  const size_t ftyp = FindBox(heic, 0, heic.size(), "ftyp");
  for (size_t at = ftyp + 8; at + 4 <= ftyp + Get32(heic, ftyp); at += 4) {
    if (std::memcmp(heic.data() + at, from, 4) == 0) std::memcpy(heic.data() + at, to, 4);
  }
}

std::vector<uint8_t> HeicWithRepeatedData(std::vector<uint8_t> heic, uint32_t copies) {
  const size_t meta = FindBox(heic, 0, heic.size(), "meta");
  // libheif writes 4-byte offsets, lengths and base offsets, and no
  // indices: the count at 14, then the item's ID, (from version 1) its
  // construction method, its data reference, base offset and extent count.
  const size_t iloc = FindBox(heic, meta + 12, meta + Get32(heic, meta), "iloc");
  const size_t item = iloc + 16, base = item + (heic.at(iloc + 8) >= 1 ? 6 : 4);
  if (heic.at(iloc + 8) > 1 || heic.at(iloc + 12) != 0x44 || heic.at(iloc + 13) != 0x40 ||
      heic.at(iloc + 14) != 0 || heic.at(iloc + 15) != 1 || heic.at(base + 4) != 0 || heic.at(base + 5) != 1) {
    throw std::runtime_error("not an iloc of one item in one extent");
  }
  const size_t extent = base + 6;
  const uint32_t offset = Get32(heic, base) + Get32(heic, extent), length = Get32(heic, extent + 4);
  const std::vector<uint8_t> data(heic.begin() + offset, heic.begin() + offset + length);
  Put32(heic, base, 0);
  const size_t mdat = FindBox(heic, meta, heic.size(), "mdat");
  if (mdat + Get32(heic, mdat) != heic.size()) throw std::runtime_error("the mdat box is not last");
  Put32(heic, extent, static_cast<uint32_t>(heic.size()));
  Put32(heic, extent + 4, length * copies);
  for (uint32_t i = 0; i < copies; ++i) heic.insert(heic.end(), data.begin(), data.end());
  Put32(heic, mdat, static_cast<uint32_t>(heic.size() - mdat));
  return heic;
}

std::vector<uint8_t> HeicWithGridCanvas(std::vector<uint8_t> heic, uint16_t width, uint16_t height) {
  const size_t meta = FindBox(heic, 0, heic.size(), "meta");
  const size_t idat = FindBox(heic, meta + 12, meta + Get32(heic, meta), "idat");
  // version, flags (16-bit fields), rows - 1, columns - 1, width, height.
  if (Get32(heic, idat) != 16 || heic.at(idat + 9) != 0) throw std::runtime_error("not a grid's data of 16-bit fields");
  heic.at(idat + 12) = static_cast<uint8_t>(width >> 8);
  heic.at(idat + 13) = static_cast<uint8_t>(width);
  heic.at(idat + 14) = static_cast<uint8_t>(height >> 8);
  heic.at(idat + 15) = static_cast<uint8_t>(height);
  return heic;
}

bool HeicEncoderInstalled() { return ToolsInstalled(); }

std::vector<uint8_t> EncodeHeic(const RgbaImage& image, const HeicOptions& options) {
  TempDir dir;
  const bool deep = options.bits > 8;
  RgbaImage stored = Stored(image, options.orientation);
  if (options.premultiplied) {
    for (size_t i = 0; i < stored.rgba.size(); i += 4) {
      for (size_t c = 0; c < 3; ++c) stored.rgba[i + c] = static_cast<uint8_t>((stored.rgba[i + c] * stored.rgba[i + 3] + 127) / 255);
    }
  }
  WriteFile(dir / "in.png", EncodePng(stored,
                                      {.colour = options.alpha ? PngColour::kRgba : PngColour::kRgb,
                                       .bit_depth = deep ? 16 : 8}));
  std::string input = ToolPath(dir / "in.png");
  if (options.orientation != 1) {
    // heif-enc takes the orientation from a JPEG's EXIF: one entry, in an
    // APP1 segment after the start of the picture. libheif 1.15 finds it
    // only in a directory that ends the EXIF, so no next directory follows.
    std::vector<uint8_t> jpeg = EncodeJpeg(Stored(image, options.orientation), {.quality = 100});
    const uint8_t orientation = static_cast<uint8_t>(options.orientation);
    const std::vector<uint8_t> exif = {0xFF, 0xE1, 0, 30, 'E', 'x', 'i', 'f', 0, 0,  // APP1, "Exif"
                                       'M', 'M', 0, 42, 0, 0, 0, 8,                  // TIFF header
                                       0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0};
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    WriteFile(dir / "in.jpg", jpeg);
    input = ToolPath(dir / "in.jpg");
  }
  std::vector<std::string> arguments = {"-o", ToolPath(dir / "out.heic")};
  if (options.lossless) {
    arguments.insert(arguments.end(), {"-L", "-p", "chroma=444"});
  } else {
    arguments.insert(arguments.end(), {"-q", "90"});
  }
  if (deep) arguments.insert(arguments.end(), {"-b", std::to_string(options.bits)});
  if (!options.alpha) arguments.push_back("--no-alpha");
  if (options.av1) arguments.push_back("-A");
  if (options.premultiplied) arguments.push_back("--premultiplied-alpha");
  arguments.push_back(input);
  Run(dir, kEncoder, arguments);
  return ReadFile(dir / "out.heic");
}

RgbaImage DecodeHeicWithLibheifTool(const std::vector<uint8_t>& heic) {
  TempDir dir;
  WriteFile(dir / "in.heic", heic);
  Run(dir, kDecoder, {ToolPath(dir / "in.heic"), ToolPath(dir / "out.png")});
  return DecodeBytes(ReadFile(dir / "out.png"));
}

}  // namespace pic2bmp::test
