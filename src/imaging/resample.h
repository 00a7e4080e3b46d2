#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/image_decoder.h"

namespace pic2bmp {

// A pixel whose colour is already weighted by its alpha (r, g and b each
// multiplied by a / 255), every channel on the 0..255 scale. Filtering such
// pixels lets a transparent pixel add nothing to its neighbours' colour.
struct PremultipliedPixel {
  float r, g, b, a;
};

// Receives resampled rows, top row first, each only valid during the call.
class PremultipliedRowSink {
 public:
  virtual ~PremultipliedRowSink() = default;
  virtual void Row(uint32_t y, const PremultipliedPixel* pixels) = 0;
};

// For one axis: which source pixels make each target pixel, and how much.
// Every target pixel reads the same number of consecutive source pixels
// (weights of zero pad the short ones), which keeps the loops uniform.
struct FilterTaps {
  size_t count = 0;            // source pixels per target pixel
  std::vector<uint32_t> first;  // per target pixel, its first source pixel
  std::vector<float> weights;   // per target pixel, `count` weights summing to 1
};

// Catmull-Rom cubic taps for stretching `source` pixels to `target` pixels
// (both > 0), sampled at pixel centres. When shrinking, the kernel is widened
// by the scale factor so that it averages away the detail the target cannot
// hold instead of aliasing it.
FilterTaps CubicTaps(uint32_t source, uint32_t target);
// The most taps CubicTaps can give a target pixel, known without making them.
size_t CubicTapCountBound(uint32_t source, uint32_t target);

// Stretches a picture to another size with the cubic filter, separably:
// each source row is filtered horizontally as it arrives and kept only while
// some target row still needs it, and each target row is filtered vertically
// and goes to the sink as soon as the source rows under it are in. Memory is
// a few rows, not the picture.
// Feed it every source row once, in order (it is the decoder's sink).
class Resampler : public RowSink {
 public:
  // The working memory a stretch may take: the decoders' budget, which holds
  // on every route. Shrinking a very long row by a large factor needs taps
  // and rows in proportion to the source width, far beyond the row that
  // decoding it needs.
  static constexpr uint64_t kMaxWorkingBytes = DecodeLimits{}.max_working_bytes;
  // What a stretch would take: filter taps, the premultiplied source row,
  // the rows kept for the vertical pass, and the decoder's row of red,
  // green, blue and alpha that feeds it, which is as wide as the source.
  static uint64_t WorkingBytes(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                               uint32_t target_height);

  // Throws DecodeError when the stretch would need more than
  // kMaxWorkingBytes, before anything is allocated.
  Resampler(uint32_t source_width, uint32_t source_height, uint32_t target_width, uint32_t target_height,
            PremultipliedRowSink& sink);
  void Row(uint32_t y, const uint8_t* rgba) override;

 private:
  static uint32_t CheckedWidth(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                               uint32_t target_height);
  void FilterAcross(const uint8_t* rgba, PremultipliedPixel* out);
  void FilterDown(uint32_t target_y);

  uint32_t source_width_;
  uint32_t target_width_;
  uint32_t target_height_;
  FilterTaps across_;
  FilterTaps down_;
  PremultipliedRowSink& sink_;
  // The source row being filtered horizontally, premultiplied.
  std::vector<PremultipliedPixel> premultiplied_;
  // A ring buffer of the last down_.count horizontally filtered rows, source
  // row y at y % count.
  std::vector<PremultipliedPixel> window_;
  std::vector<PremultipliedPixel> target_row_;
  uint32_t next_target_y_ = 0;
};

}  // namespace pic2bmp
