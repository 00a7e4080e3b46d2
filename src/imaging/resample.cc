#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace pic2bmp {
namespace {

// The Catmull-Rom cubic (B = 0, C = 1/2 in Mitchell and Netravali's family):
// sharp, and interpolating, so that enlarging keeps every source value at
// its pixel's centre. Zero from distance 2 on.
double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

constexpr float kUnit = 1.0f / 255.0f;

// A pixel's four channels in one vector register, so that each filter tap is
// one multiply and one add (left to itself the compiler vectorises across
// taps instead and spends its time shuffling channels apart).
using Channels = float __attribute__((vector_size(16)));
static_assert(sizeof(Channels) == sizeof(PremultipliedPixel));

Channels Load(const PremultipliedPixel& pixel) {
  Channels channels;
  std::memcpy(&channels, &pixel, sizeof channels);
  return channels;
}

void Store(Channels channels, PremultipliedPixel& pixel) { std::memcpy(&pixel, &channels, sizeof channels); }

}  // namespace

namespace {

struct KernelGeometry {
  double scale;
  double stretch;
  double radius;
};

KernelGeometry GeometryOf(uint32_t source, uint32_t target) {
  const double scale = static_cast<double>(target) / source;
  const double stretch = std::min(1.0, scale);  // < 1 widens the kernel
  return {scale, stretch, 2 / stretch};
}

// The source pixels under target pixel j with a weight other than zero, and
// the sum of their weights. Exact zeros at the ends (a tap at a whole
// distance of 1 or 2) cost work and add nothing; unstretched axes drop to a
// single tap.
struct Span {
  int64_t first, last;
  double sum;
};

Span SpanOf(const KernelGeometry& kernel, uint32_t source, uint32_t j, double& centre) {
  centre = (j + 0.5) / kernel.scale - 0.5;
  int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - kernel.radius)));
  int64_t last = std::min<int64_t>(int64_t{source} - 1, static_cast<int64_t>(std::floor(centre + kernel.radius)));
  const auto weight = [&](int64_t i) { return CatmullRom((static_cast<double>(i) - centre) * kernel.stretch); };
  while (last > first && weight(last) == 0) --last;
  while (first < last && weight(first) == 0) ++first;
  double sum = 0;
  for (int64_t i = first; i <= last; ++i) sum += weight(i);
  return {first, last, sum};
}

}  // namespace

size_t CubicTapCountBound(uint32_t source, uint32_t target) {
  const double radius = GeometryOf(source, target).radius;
  return static_cast<size_t>(std::min<double>(source, std::floor(2 * radius) + 1));
}

FilterTaps CubicTaps(uint32_t source, uint32_t target) {
  const KernelGeometry kernel = GeometryOf(source, target);
  // Two passes, so that no more than the final weights is ever held: the
  // first finds how many taps the widest target pixel needs.
  size_t count = 1;
  double centre;
  for (uint32_t j = 0; j < target; ++j) {
    const Span span = SpanOf(kernel, source, j, centre);
    count = std::max(count, static_cast<size_t>(span.last - span.first + 1));
  }

  FilterTaps taps;
  taps.count = count;
  taps.first.resize(target);
  taps.weights.assign(static_cast<size_t>(target) * count, 0.0f);
  for (uint32_t j = 0; j < target; ++j) {
    const Span span = SpanOf(kernel, source, j, centre);
    // Moved back from the far edge so that all `count` reads stay inside.
    const int64_t first = std::min(span.first, static_cast<int64_t>(source) - static_cast<int64_t>(count));
    taps.first[j] = static_cast<uint32_t>(first);
    float* weights = &taps.weights[j * count + static_cast<size_t>(span.first - first)];
    // Renormalised so that the edges, where taps fall outside, and the
    // sampled kernel both keep a flat colour flat.
    for (int64_t i = span.first; i <= span.last; ++i) {
      *weights++ = static_cast<float>(CatmullRom((static_cast<double>(i) - centre) * kernel.stretch) / span.sum);
    }
  }
  return taps;
}

uint64_t Resampler::WorkingBytes(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                                 uint32_t target_height) {
  const uint64_t across = CubicTapCountBound(source_width, target_width);
  const uint64_t down = CubicTapCountBound(source_height, target_height);
  const uint64_t taps = (across * target_width + down * target_height) * sizeof(float) +
                        (uint64_t{target_width} + target_height) * sizeof(uint32_t);
  const uint64_t rows = (uint64_t{source_width} + (down + 1) * target_width) * sizeof(PremultipliedPixel);
  const uint64_t fed_row = uint64_t{source_width} * 4;
  return taps + rows + fed_row;
}

Resampler::Resampler(uint32_t source_width, uint32_t source_height, uint32_t target_width, uint32_t target_height,
                     PremultipliedRowSink& sink)
    : source_width_(CheckedWidth(source_width, source_height, target_width, target_height)),
      target_width_(target_width),
      target_height_(target_height),
      across_(CubicTaps(source_width, target_width)),
      down_(CubicTaps(source_height, target_height)),
      sink_(sink),
      premultiplied_(source_width),
      window_(down_.count * target_width),
      target_row_(target_width) {}

uint32_t Resampler::CheckedWidth(uint32_t source_width, uint32_t source_height, uint32_t target_width,
                                 uint32_t target_height) {
  const uint64_t bytes = WorkingBytes(source_width, source_height, target_width, target_height);
  if (bytes > kMaxWorkingBytes) {
    throw DecodeError(DecodeFailure::kRefusedByLimit,
                      "stretching refused: " + std::to_string(source_width) + " x " + std::to_string(source_height) +
                          " pixels to " + std::to_string(target_width) + " x " + std::to_string(target_height) +
                          " would need " + std::to_string(bytes >> 20) + " MiB of working memory, more than " +
                          std::to_string(kMaxWorkingBytes >> 20) + " MiB");
  }
  return source_width;
}

void Resampler::Row(uint32_t y, const uint8_t* rgba) {
  FilterAcross(rgba, &window_[(y % down_.count) * target_width_]);
  while (next_target_y_ < target_height_ && down_.first[next_target_y_] + down_.count - 1 <= y) {
    FilterDown(next_target_y_);
    sink_.Row(next_target_y_, target_row_.data());
    ++next_target_y_;
  }
}

void Resampler::FilterAcross(const uint8_t* rgba, PremultipliedPixel* out) {
  for (uint32_t x = 0; x < source_width_; ++x) {
    const float alpha = rgba[4 * x + 3];
    const float weight = alpha * kUnit;
    premultiplied_[x] = {rgba[4 * x] * weight, rgba[4 * x + 1] * weight, rgba[4 * x + 2] * weight, alpha};
  }
  const size_t count = across_.count;
  for (uint32_t j = 0; j < target_width_; ++j) {
    const PremultipliedPixel* in = &premultiplied_[across_.first[j]];
    const float* weights = &across_.weights[j * count];
    Channels sum = {0, 0, 0, 0};
    for (size_t k = 0; k < count; ++k) sum += weights[k] * Load(in[k]);
    Store(sum, out[j]);
  }
}

void Resampler::FilterDown(uint32_t target_y) {
  std::fill(target_row_.begin(), target_row_.end(), PremultipliedPixel{0, 0, 0, 0});
  const size_t count = down_.count;
  const uint32_t first = down_.first[target_y];
  for (size_t k = 0; k < count; ++k) {
    const float weight = down_.weights[target_y * count + k];
    if (weight == 0) continue;
    const PremultipliedPixel* in = &window_[((first + k) % count) * target_width_];
    for (uint32_t x = 0; x < target_width_; ++x) {
      target_row_[x].r += weight * in[x].r;
      target_row_[x].g += weight * in[x].g;
      target_row_[x].b += weight * in[x].b;
      target_row_[x].a += weight * in[x].a;
    }
  }
}

}  // namespace pic2bmp
