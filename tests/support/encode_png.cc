#include "support/encode_png.h"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "support/sample_packer.h"

namespace pic2bmp::test {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

uint8_t ColourType(PngColour colour) {
  switch (colour) {
    case PngColour::kGrey:
      return SPNG_COLOR_TYPE_GRAYSCALE;
    case PngColour::kGreyAlpha:
      return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    case PngColour::kRgb:
      return SPNG_COLOR_TYPE_TRUECOLOR;
    case PngColour::kRgba:
      return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    case PngColour::kPalette:
      return SPNG_COLOR_TYPE_INDEXED;
  }
  return 0;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

void Check(int status, const char* what) {
  if (status != 0) throw std::invalid_argument(std::string(what) + ": " + spng_strerror(status));
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbaImage& image, const PngOptions& options) {
  const int depth = options.bit_depth;
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  Check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1), "output buffer");
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = static_cast<uint8_t>(depth);
  ihdr.color_type = ColourType(options.colour);
  ihdr.interlace_method = options.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  Check(spng_set_ihdr(ctx.get(), &ihdr), "IHDR");

  std::vector<uint8_t> raw;
  SamplePacker writer(raw, depth);
  std::map<Rgba, unsigned> palette_index;
  spng_plte plte{};
  spng_trns trns{};
  bool key_set = false;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const Rgba p = image.pixel(x, y);
      switch (options.colour) {
        case PngColour::kGrey:
        case PngColour::kGreyAlpha:
          writer.Put(ScaleSample(p[0], depth));
          if (options.colour == PngColour::kGreyAlpha) writer.Put(ScaleSample(p[3], depth));
          break;
        case PngColour::kRgb:
        case PngColour::kRgba:
          for (int c = 0; c < (options.colour == PngColour::kRgba ? 4 : 3); ++c) writer.Put(ScaleSample(p[c], depth));
          break;
        case PngColour::kPalette: {
          auto [it, added] = palette_index.try_emplace(p, static_cast<unsigned>(palette_index.size()));
          if (added) {
            if (it->second >= (1u << depth)) throw std::invalid_argument("too many colours for the palette");
            plte.entries[it->second] = {p[0], p[1], p[2], 255};
            plte.n_entries = it->second + 1;
            trns.type3_alpha[it->second] = p[3];
            if (p[3] != 255) trns.n_type3_entries = it->second + 1;
          }
          writer.Put(it->second);
          break;
        }
      }
      if (options.colour_key && p[3] == 0 && !key_set) {
        key_set = true;
        trns.gray = static_cast<uint16_t>(ScaleSample(p[0], depth));
        trns.red = static_cast<uint16_t>(ScaleSample(p[0], depth));
        trns.green = static_cast<uint16_t>(ScaleSample(p[1], depth));
        trns.blue = static_cast<uint16_t>(ScaleSample(p[2], depth));
      }
    }
    writer.EndRow();
  }
  if (options.colour == PngColour::kPalette) {
    Check(spng_set_plte(ctx.get(), &plte), "PLTE");
    if (trns.n_type3_entries) Check(spng_set_trns(ctx.get(), &trns), "tRNS");
  } else if (key_set) {
    Check(spng_set_trns(ctx.get(), &trns), "tRNS");
  }

  Check(spng_encode_image(ctx.get(), raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "encode");
  size_t size = 0;
  int error = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &error);
  Check(error, "buffer");
  std::vector<uint8_t> png(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  std::free(buffer);
  return png;
}

std::vector<PngChunk> SplitPng(const std::vector<uint8_t>& png) {
  std::vector<PngChunk> chunks;
  for (size_t at = sizeof kSignature; at + 12 <= png.size();) {
    const uint32_t length = GetU32(png.data() + at);
    if (at + 12 + length > png.size()) throw std::invalid_argument("chunk runs past the end");
    const auto* start = png.data() + at + 8;
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8), {start, start + length}});
    at += 12 + length;
  }
  return chunks;
}

std::vector<uint8_t> JoinPng(const std::vector<PngChunk>& chunks) {
  std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
  for (const auto& chunk : chunks) {
    PutU32(png, static_cast<uint32_t>(chunk.data.size()));
    const size_t type_at = png.size();
    png.insert(png.end(), chunk.type.begin(), chunk.type.end());
    png.insert(png.end(), chunk.data.begin(), chunk.data.end());
    PutU32(png, Crc32(png.data() + type_at, png.size() - type_at));
  }
  return png;
}

std::vector<uint8_t> WithPngChunk(const std::vector<uint8_t>& png, const std::string& type,
                                  const std::function<void(std::vector<uint8_t>&)>& change) {
  std::vector<PngChunk> chunks = SplitPng(png);
  for (auto& chunk : chunks) {
    if (chunk.type == type) change(chunk.data);
  }
  return JoinPng(chunks);
}

std::vector<uint8_t> WithPngChunksBefore(const std::vector<uint8_t>& png, const std::string& before,
                                         const std::vector<PngChunk>& extra) {
  std::vector<PngChunk> chunks = SplitPng(png);
  const auto at = std::find_if(chunks.begin(), chunks.end(), [&](const PngChunk& c) { return c.type == before; });
  chunks.insert(at, extra.begin(), extra.end());
  return JoinPng(chunks);
}

std::vector<uint8_t> WithPngCrcBroken(std::vector<uint8_t> png, const std::string& type) {
  size_t at = 8;
  for (const PngChunk& chunk : SplitPng(png)) {
    at += 8 + chunk.data.size();
    if (chunk.type == type) {
      png[at] ^= 1;
      break;
    }
    at += 4;
  }
  return png;
}

std::vector<uint8_t> EncodeApng(const RgbaImage& first, const RgbaImage& second) {
  uint32_t sequence = 0;
  auto frame_control = [&](const RgbaImage& frame) {
    std::vector<uint8_t> data;
    PutU32(data, sequence++);
    PutU32(data, frame.width);
    PutU32(data, frame.height);
    PutU32(data, 0);                                // x offset
    PutU32(data, 0);                                // y offset
    data.insert(data.end(), {0, 1, 0, 100, 0, 0});  // delay 1/100 s, no disposal, source blend
    return PngChunk{"fcTL", data};
  };
  std::vector<PngChunk> out;
  for (auto& chunk : SplitPng(EncodePng(first))) {
    if (chunk.type == "IDAT" && (out.empty() || out.back().type != "IDAT")) {
      std::vector<uint8_t> control;
      PutU32(control, 2);  // frames
      PutU32(control, 0);  // plays forever
      out.push_back({"acTL", control});
      out.push_back(frame_control(first));
    }
    if (chunk.type == "IEND") {
      out.push_back(frame_control(second));
      for (auto& data : SplitPng(EncodePng(second))) {
        if (data.type != "IDAT") continue;
        std::vector<uint8_t> frame_data;
        PutU32(frame_data, sequence++);
        frame_data.insert(frame_data.end(), data.data.begin(), data.data.end());
        out.push_back({"fdAT", frame_data});
      }
    }
    out.push_back(std::move(chunk));
  }
  return JoinPng(out);
}

}  // namespace pic2bmp::test
