// Makes the pictures bench/compare converts, the same on every run so that
// medians from different days compare. The grain comes from a PRNG of our own
// because std:: distributions differ between standard libraries.
//
//   make_inputs <logo.png> <photo.png> <photo.jpg> <square.png> <small.jpg>
//
// logo.png   512 x 512 RGBA: a transparent field with anti-aliased shapes,
//            some of them translucent, the kind of logo a calling program sends.
// photo.png  4000 x 3000 RGBA: smooth gradients with per-pixel noise and an
//            alpha that runs from opaque to clear, zlib level 6; noise keeps
//            the file large, as a real photograph's would be.
// photo.jpg  the same picture's colour, quality 90, 4:2:0.
// square.png 1024 x 1024 RGBA: the photo's kind of picture at that size.
// small.jpg  600 x 420: likewise, the size of a picture a calling program
//            shows in a dialog, quality 90, 4:2:0.
#include "support/encode_jpeg.h"
#include "support/encode_png.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pic2bmp {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct Picture {
  int width;
  int height;
  std::vector<Rgba> pixels;

  Picture(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), Rgba{0, 0, 0, 0}) {}
  Rgba& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// splitmix64: tiny, fast, and fully specified, unlike std:: distributions.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

std::uint8_t clamp_byte(double v) { return std::uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

// Paints colour over the picture with the given coverage (0..1) using the
// straight-alpha "over" rule, so overlapping translucent shapes mix as a
// drawing program would leave them.
void paint(Rgba& dst, Rgba src, double coverage) {
  const double sa = src.a / 255.0 * std::clamp(coverage, 0.0, 1.0);
  if (sa <= 0) return;
  const double da = dst.a / 255.0;
  const double oa = sa + da * (1 - sa);
  auto mix = [&](std::uint8_t s, std::uint8_t d) { return clamp_byte((s * sa + d * da * (1 - sa)) / oa); };
  dst = Rgba{mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), clamp_byte(oa * 255)};
}

// Coverage of a pixel by a shape from the signed distance of its centre to
// the shape's edge (negative inside): a one-pixel-wide linear ramp, which is
// what an anti-aliasing rasteriser produces for edges that are not too curved.
double coverage(double signed_distance) { return std::clamp(0.5 - signed_distance, 0.0, 1.0); }

template <class Distance>
void fill(Picture& p, Rgba colour, Distance distance) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) paint(p.at(x, y), colour, coverage(distance(x + 0.5, y + 0.5)));
}

Picture make_logo() {
  Picture p(512, 512);
  auto disc = [](double cx, double cy, double r) {
    return [=](double x, double y) { return std::hypot(x - cx, y - cy) - r; };
  };
  auto ring = [](double cx, double cy, double r, double half_width) {
    return [=](double x, double y) { return std::abs(std::hypot(x - cx, y - cy) - r) - half_width; };
  };
  auto rounded_box = [](double cx, double cy, double hw, double hh, double radius) {
    return [=](double x, double y) {
      const double qx = std::abs(x - cx) - hw + radius;
      const double qy = std::abs(y - cy) - hh + radius;
      return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
    };
  };
  // A slanted bar: distance to a line segment's thick stroke.
  auto stroke = [](double x0, double y0, double x1, double y1, double half_width) {
    return [=](double x, double y) {
      const double dx = x1 - x0, dy = y1 - y0;
      const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      return std::hypot(x - x0 - t * dx, y - y0 - t * dy) - half_width;
    };
  };
  fill(p, Rgba{20, 60, 160, 255}, rounded_box(256, 256, 200, 150, 48));
  fill(p, Rgba{255, 200, 0, 255}, disc(256, 256, 110));
  fill(p, Rgba{200, 20, 40, 160}, ring(256, 256, 150, 14));
  fill(p, Rgba{255, 255, 255, 200}, stroke(90, 420, 420, 90, 10));
  fill(p, Rgba{0, 160, 80, 128}, disc(400, 400, 70));
  fill(p, Rgba{0, 0, 0, 96}, disc(110, 110, 50));
  return p;
}

// Smooth, photograph-like colour fields plus grain. The fields are sums of
// low-frequency waves; the grain is uniform noise of a few levels, enough to
// make zlib and the JPEG coder work as hard as on a real photograph.
Picture make_photo(int w, int h) {
  Picture p(w, h);
  Noise noise(20240607);
  const double pi = std::acos(-1.0);
  for (int y = 0; y < h; ++y) {
    const double v = double(y) / h;
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w;
      const std::uint64_t grain = noise.next();
      auto jitter = [&](int shift, int amplitude) {
        return double(int((grain >> shift) & 0xFF) * (2 * amplitude + 1) / 256 - amplitude);
      };
      const double r = 40 + 170 * u + 30 * std::sin(2 * pi * (1.5 * v + 0.3 * u));
      const double g = 60 + 120 * v + 40 * std::sin(2 * pi * (u * v * 2.0));
      const double b = 200 - 150 * u * v + 35 * std::cos(2 * pi * (2.0 * u - v));
      // Opaque in the middle, fading to clear at the corners.
      const double centre = std::hypot(u - 0.5, (v - 0.5) * 0.75) / std::hypot(0.5, 0.375);
      const double a = 255 * std::clamp((1.0 - centre) * 2.2, 0.0, 1.0);
      Rgba& px = p.at(x, y);
      px.r = clamp_byte(r + jitter(0, 12));
      px.g = clamp_byte(g + jitter(8, 12));
      px.b = clamp_byte(b + jitter(16, 12));
      px.a = (a >= 255 || a <= 0) ? clamp_byte(a) : clamp_byte(a + jitter(24, 6));
    }
  }
  return p;
}

// Writes beside the target and renames, so an interrupted run leaves no
// truncated file for bench/compare's cache to trust.
void write_whole(const std::string& path, const void* data, std::size_t size) {
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + part);
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) throw std::runtime_error("cannot write " + part);
  std::filesystem::rename(part, path);
}

std::vector<std::uint8_t> as_bytes(const Picture& p) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.pixels.data());
  return {bytes, bytes + p.pixels.size() * sizeof(Rgba)};
}
test::RgbaImage image_of(const Picture& p) {
  test::RgbaImage image(std::uint32_t(p.width), std::uint32_t(p.height));
  image.rgba = as_bytes(p);
  return image;
}
void save_png(const Picture& p, const std::string& path) {
  const auto png = test::EncodePng(image_of(p));
  write_whole(path, png.data(), png.size());
}
void save_jpeg(const Picture& p, const std::string& path) {
  const auto jpeg = test::EncodeJpeg(image_of(p), {90, test::JpegSubsampling::k420});
  write_whole(path, jpeg.data(), jpeg.size());
}

}  // namespace
}  // namespace pic2bmp

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <logo.png> <photo.png> <photo.jpg> <square.png> <small.jpg>\n", argv[0]);
    return 64;
  }
  try {
    pic2bmp::save_png(pic2bmp::make_logo(), argv[1]);
    const pic2bmp::Picture photo = pic2bmp::make_photo(4000, 3000);
    pic2bmp::save_png(photo, argv[2]);
    pic2bmp::save_jpeg(photo, argv[3]);
    pic2bmp::save_png(pic2bmp::make_photo(1024, 1024), argv[4]);
    pic2bmp::save_jpeg(pic2bmp::make_photo(600, 420), argv[5]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_inputs: %s\n", e.what());
    return 1;
  }
  return 0;
}
