#include "support/encode_webp.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <stdexcept>

#include "support/byte_order.h"

namespace pic2bmp::test {
namespace {

void AppendChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& payload) {
  out.insert(out.end(), tag, tag + 4);
  const size_t at = out.size();
  out.resize(at + 4);
  PutLe(out, at, static_cast<uint32_t>(payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2) out.push_back(0);
}

void Put24(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> EncodeWebp(const RgbaImage& image, const WebpOptions& options) {
  uint8_t* output = nullptr;
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  const size_t size = options.lossless
                          ? WebPEncodeLosslessRGBA(image.rgba.data(), width, height, width * 4, &output)
                          : WebPEncodeRGBA(image.rgba.data(), width, height, width * 4, options.quality, &output);
  if (size == 0) throw std::invalid_argument("libwebp cannot encode the picture");
  std::vector<uint8_t> bytes(output, output + size);
  WebPFree(output);
  return bytes;
}

std::vector<uint8_t> WebpAnimation(const std::vector<WebpFrame>& frames, const WebpAnimationOptions& options) {
  std::vector<uint8_t> body{'W', 'E', 'B', 'P'};
  std::vector<uint8_t> header;
  header.push_back(0x02 | 0x10);  // an animation, with alpha
  Put24(header, 0);
  Put24(header, options.canvas_width - 1);
  Put24(header, options.canvas_height - 1);
  AppendChunk(body, "VP8X", header);
  std::vector<uint8_t> anim(6);
  PutLe(anim, 0, options.background, 4);
  PutLe(anim, 4, options.loops, 2);
  AppendChunk(body, "ANIM", anim);
  for (const WebpFrame& frame : frames) {
    if (frame.left % 2 || frame.top % 2) throw std::invalid_argument("a frame's offsets must be even");
    const std::vector<uint8_t>& still = frame.still;
    int width = 0, height = 0;
    if (!WebPGetInfo(still.data(), still.size(), &width, &height)) throw std::invalid_argument("no still WebP file");
    // The frame's picture is the chunks after the file's header, and after
    // its VP8X chunk when it has one.
    size_t at = 12;
    if (std::equal(still.begin() + 12, still.begin() + 16, "VP8X")) at += 8 + 10;
    std::vector<uint8_t> payload;
    Put24(payload, frame.left / 2);
    Put24(payload, frame.top / 2);
    Put24(payload, static_cast<uint32_t>(width) - 1);
    Put24(payload, static_cast<uint32_t>(height) - 1);
    Put24(payload, frame.duration_ms);
    payload.push_back(static_cast<uint8_t>((frame.blend ? 0 : 2) | (frame.dispose ? 1 : 0)));
    payload.insert(payload.end(), still.begin() + static_cast<ptrdiff_t>(at), still.end());
    AppendChunk(body, "ANMF", payload);
  }
  std::vector<uint8_t> file;
  AppendChunk(file, "RIFF", body);
  return file;
}

}  // namespace pic2bmp::test
