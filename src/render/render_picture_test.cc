#include "render/render_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <vector>

#include "imaging/composite.h"
#include "imaging/resample.h"
#include "support/pattern_bitmap.h"

namespace pic2bmp {
namespace {

using test::MakeFilledBitmap;

// A decoder over straight-alpha RGBA pixels in memory, optionally failing
// after some rows as a damaged file would.
class MemoryDecoder : public ImageDecoder {
 public:
  MemoryDecoder(uint32_t width, uint32_t height, std::vector<uint8_t> rgba, uint32_t fail_after = UINT32_MAX)
      : info_{width, height, ImageFormat::kPng, true}, rgba_(std::move(rgba)), fail_after_(fail_after) {}
  const ImageInfo& info() const override { return info_; }
  void Decode(RowSink& sink) override {
    ++decodes_;
    for (uint32_t y = 0; y < info_.height; ++y) {
      if (y == fail_after_) throw DecodeError(DecodeFailure::kCorrupt, "damaged");
      sink.Row(y, &rgba_[4 * y * info_.width]);
    }
  }
  int decodes() const { return decodes_; }

 private:
  ImageInfo info_;
  std::vector<uint8_t> rgba_;
  uint32_t fail_after_;
  int decodes_ = 0;
};

std::array<uint8_t, 3> PixelAt(const Bitmap& bitmap, int32_t x, int32_t y) {
  const uint8_t* p = bitmap.row(y) + 3 * x;
  return {p[0], p[1], p[2]};  // blue, green, red
}

TEST(MakeFilledBitmapTest, FillsEveryPixelAndLeavesThePaddingZero) {
  const Bitmap bitmap = MakeFilledBitmap(3, 2, 0x00332211);  // red 0x11, green 0x22, blue 0x33
  ASSERT_EQ(bitmap.width(), 3);
  ASSERT_EQ(bitmap.height(), 2);
  const std::vector<uint8_t> row = {0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0, 0, 0};
  const auto bytes = bitmap.pixel_array();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), row);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.end()), row);
}

TEST(MakeFilledBitmapTest, ZeroOrNegativeSizeGivesAnEmptyBitmap) {
  for (const auto& [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 3}, {3, -1}}) {
    EXPECT_TRUE(MakeFilledBitmap(w, h, kWhite).empty()) << w << "x" << h;
  }
}

TEST(DrawImageOnCanvasTest, AtTheSameSizeBlendsEachPixelOverTheBackground) {
  // Top row: opaque red, transparent green, half blue; bottom row the same
  // colours at other alphas, so rows cannot be swapped unnoticed.
  MemoryDecoder image(3, 2, {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128,  //
                             255, 0, 0, 64, 0, 255, 0, 192, 0, 0, 255, 255});
  Canvas drawn = CreateCanvas(0x00204060, 3, 2);  // background red 0x60, green 0x40, blue 0x20
  DrawImageOnCanvas(image, drawn);
  const Bitmap& canvas = drawn.bitmap;
  using P = std::array<uint8_t, 3>;
  EXPECT_EQ(PixelAt(canvas, 0, 0), (P{0, 0, 255}));
  EXPECT_EQ(PixelAt(canvas, 1, 0), (P{0x20, 0x40, 0x60}));
  EXPECT_EQ(PixelAt(canvas, 2, 0), (P{144, 32, 48}));
  EXPECT_EQ(PixelAt(canvas, 0, 1), (P{24, 48, 136}));
  EXPECT_EQ(PixelAt(canvas, 1, 1), (P{8, 208, 24}));
  EXPECT_EQ(PixelAt(canvas, 2, 1), (P{255, 0, 0}));
}

TEST(DrawImageOnCanvasTest, StretchesToExactlyTheCanvasWithoutBleedingTransparentColour) {
  // Left half opaque red, right half transparent green, over white: every
  // pixel must be red, white or a mix of the two (green and blue equal).
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 300; ++x) {
      const std::array<uint8_t, 4> p = x < 150 ? std::array<uint8_t, 4>{255, 0, 0, 255} : std::array<uint8_t, 4>{0, 255, 0, 0};
      rgba.insert(rgba.end(), p.begin(), p.end());
    }
  }
  MemoryDecoder image(300, 100, rgba);
  Canvas drawn = CreateCanvas(kWhite, 98, 107);
  DrawImageOnCanvas(image, drawn);
  const Bitmap& canvas = drawn.bitmap;
  ASSERT_EQ(canvas.width(), 98);
  ASSERT_EQ(canvas.height(), 107);
  for (int32_t y = 0; y < 107; ++y) {
    for (int32_t x = 0; x < 98; ++x) {
      const auto [b, g, r] = PixelAt(canvas, x, y);
      ASSERT_EQ(r, 255) << x << "," << y;
      ASSERT_EQ(g, b) << x << "," << y;
      if (x < 45) {
        ASSERT_EQ(g, 0) << x << "," << y;
      }
      if (x > 52) {
        ASSERT_EQ(g, 255) << x << "," << y;
      }
    }
  }
}

TEST(DrawImageOnCanvasTest, AnEmptyCanvasDecodesNothing) {
  MemoryDecoder image(1, 1, {1, 2, 3, 4});
  Canvas canvas = CreateCanvas(kWhite, 0, 0);
  DrawImageOnCanvas(image, canvas);
  EXPECT_EQ(image.decodes(), 0);
}

TEST(DrawImageOnCanvasTest, DamagedDataIsAnErrorAtAnySize) {
  for (const auto& [w, h] : {std::pair{4, 4}, {2, 7}}) {
    MemoryDecoder image(4, 4, std::vector<uint8_t>(64, 255), 2);
    Canvas canvas = CreateCanvas(kWhite, w, h);
    EXPECT_THROW(DrawImageOnCanvas(image, canvas), DecodeError) << w << "x" << h;
  }
}

// An opaque-or-not decoder of one colour that can also decode straight into
// a bitmap, and counts which way it was asked to.
class TwoWayDecoder : public ImageDecoder {
 public:
  TwoWayDecoder(uint32_t width, uint32_t height, bool alpha) : info_{width, height, ImageFormat::kJpeg, alpha} {}
  const ImageInfo& info() const override { return info_; }
  void Decode(RowSink& sink) override {
    ++rows_;
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < info_.width; ++x) row.insert(row.end(), {10, 20, 30, 255});
    for (uint32_t y = 0; y < info_.height; ++y) sink.Row(y, row.data());
  }
  bool DecodeInto(Bitmap& bitmap, FinalRowSink*) override {
    ++into_;
    for (int32_t y = 0; y < bitmap.height(); ++y) {
      for (uint8_t* p = bitmap.row(y); p < bitmap.row(y) + 3 * bitmap.width(); p += 3) {
        p[0] = 30;
        p[1] = 20;
        p[2] = 10;
      }
    }
    return true;
  }
  int rows() const { return rows_; }
  int into() const { return into_; }

 private:
  ImageInfo info_;
  int rows_ = 0;
  int into_ = 0;
};

TEST(DrawImageOnCanvasTest, OnlyAnOpaqueImageAtTheCanvasSizeIsDecodedStraightIntoIt) {
  struct Case {
    uint32_t width;
    bool alpha;
    bool straight;
  };
  for (const Case& c : {Case{4, false, true}, Case{4, true, false}, Case{5, false, false}}) {
    TwoWayDecoder image(c.width, 3, c.alpha);
    Canvas drawn = CreateCanvas(kWhite, 4, 3);
    DrawImageOnCanvas(image, drawn);
    const Bitmap& canvas = drawn.bitmap;
    EXPECT_EQ(image.into(), c.straight ? 1 : 0) << c.width << " wide, alpha " << c.alpha;
    EXPECT_EQ(image.rows(), c.straight ? 0 : 1) << c.width << " wide, alpha " << c.alpha;
    EXPECT_EQ(PixelAt(canvas, 3, 2), (std::array<uint8_t, 3>{30, 20, 10}));
  }
}

// Straight-alpha pixels in memory, delivered in whichever way the test asks:
// in rows, in two passes of every other column, or (when opaque) straight
// into the bitmap.
class RouteDecoder : public ImageDecoder {
 public:
  // kNothingScattered: a run-length picture that skips every pixel.
  enum class Route { kRows, kScattered, kNothingScattered, kInto };
  RouteDecoder(uint32_t width, uint32_t height, Route route)
      : info_{width, height, ImageFormat::kPng, route != Route::kInto}, route_(route) {
    for (uint32_t i = 0; i < width * height; ++i) {
      rgba_.insert(rgba_.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(200 - i),
                                 static_cast<uint8_t>(route == Route::kInto ? 255 : i * 53)});
    }
  }
  const ImageInfo& info() const override { return info_; }
  void Decode(RowSink& sink) override {
    for (uint32_t y = 0; y < info_.height; ++y) sink.Row(y, &rgba_[4 * y * info_.width]);
  }
  bool DecodeScattered(PixelSink& sink) override {
    if (route_ == Route::kNothingScattered) return true;
    if (route_ != Route::kScattered) return false;
    for (uint32_t first : {1u, 0u}) {
      for (uint32_t y = info_.height; y-- > 0;) sink.Pixels(y, first, 2, &rgba_[4 * y * info_.width]);
    }
    return true;
  }
  bool DecodeInto(Bitmap& bitmap, FinalRowSink* final_rows) override {
    if (route_ != Route::kInto) return false;
    for (uint32_t y = 0; y < info_.height; ++y) {
      for (uint32_t x = 0; x < info_.width; ++x) {
        const uint8_t* in = &rgba_[4 * (y * info_.width + x)];
        uint8_t* out = bitmap.row(static_cast<int32_t>(y)) + 3 * x;
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
      if (final_rows) final_rows->RowsFinal(static_cast<int32_t>(y), 1);
    }
    return true;
  }

 private:
  ImageInfo info_;
  Route route_;
  std::vector<uint8_t> rgba_;
};

// The plain way to draw `image` over a background, for the renderer to be
// held to: the bitmap is filled with the background first and every pixel
// blended onto it, by the same route the renderer takes.
class BlendOnto : public RowSink, public PixelSink, public PremultipliedRowSink {
 public:
  explicit BlendOnto(Bitmap& bitmap) : bitmap_(bitmap) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    CompositeRow(rgba, bitmap_.row(static_cast<int32_t>(y)), static_cast<size_t>(bitmap_.width()));
  }
  void Pixels(uint32_t y, uint32_t first, uint32_t step, const uint8_t* rgba) override {
    for (uint32_t x = first; x < static_cast<uint32_t>(bitmap_.width()); x += step) {
      CompositeRow(rgba + size_t{x} * 4, bitmap_.row(static_cast<int32_t>(y)) + size_t{x} * 3, 1);
    }
  }
  void Row(uint32_t y, const PremultipliedPixel* pixels) override {
    CompositePremultipliedRow(pixels, bitmap_.row(static_cast<int32_t>(y)), static_cast<size_t>(bitmap_.width()));
  }

 private:
  Bitmap& bitmap_;
};

void DrawOntoFilledBitmap(ImageDecoder& image, Bitmap& filled) {
  const auto width = static_cast<uint32_t>(filled.width());
  const auto height = static_cast<uint32_t>(filled.height());
  BlendOnto blend(filled);
  if (image.info().width != width || image.info().height != height) {
    Resampler resampler(image.info().width, image.info().height, width, height, blend);
    image.Decode(resampler);
    return;
  }
  if (!image.info().has_alpha && image.DecodeInto(filled)) return;
  if (image.DecodeScattered(blend)) return;
  image.Decode(blend);
}

TEST(DrawImageOnCanvasTest, GivesWhatAFilledCanvasGivesOnEveryRoute) {
  using Route = RouteDecoder::Route;
  struct Case {
    const char* name;
    Route route;
    int32_t width, height;  // of the canvas; the picture is 7 x 5 unless wide
    bool wide = false;      // the picture is 10000 x 2, wider than the background is laid down at once
  };
  const Case cases[] = {
      {"rows", Route::kRows, 7, 5},
      {"scattered", Route::kScattered, 7, 5},
      {"scattered, every pixel left out", Route::kNothingScattered, 7, 5},
      {"straight into the bitmap", Route::kInto, 7, 5},
      {"stretched", Route::kRows, 11, 3},
      {"wide rows", Route::kRows, 10000, 2, true},
      {"wide, every pixel left out", Route::kNothingScattered, 10000, 2, true},
      {"wide, stretched", Route::kRows, 9999, 3, true},
  };
  const Colour background = 0x00336699;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t picture_width = c.wide ? 10000 : 7, picture_height = c.wide ? 2 : 5;
    RouteDecoder filled_image(picture_width, picture_height, c.route);
    Bitmap filled = MakeFilledBitmap(c.width, c.height, background);
    DrawOntoFilledBitmap(filled_image, filled);
    RouteDecoder image(picture_width, picture_height, c.route);
    Canvas drawn = CreateCanvas(background, c.width, c.height);
    const Bitmap& canvas = drawn.bitmap;
    DrawImageOnCanvas(image, drawn);
    EXPECT_TRUE(std::equal(canvas.pixel_array().begin(), canvas.pixel_array().end(), filled.pixel_array().begin()));
  }
}

// Keeps each row as it was when it was said final.
class RowsSaidFinal : public FinalRowSink {
 public:
  void Begin(const Bitmap& bitmap) override { bitmap_ = &bitmap; }
  void RowsFinal(int32_t top, int32_t count) override {
    for (int32_t y = top; y < top + count; ++y) rows[y].assign(bitmap_->row(y), bitmap_->row(y) + bitmap_->stride());
    said += count;
  }
  void Abandon() override { bitmap_ = nullptr; }

  std::map<int32_t, std::vector<uint8_t>> rows;
  int32_t said = 0;  // rows, each time it was said

 private:
  const Bitmap* bitmap_ = nullptr;
};

// On every route that draws rows in order, each row is said final once and
// only when it holds its last pixels; pixels that come in any order leave
// the rows to the save.
TEST(DrawImageOnCanvasTest, RowsAreSaidFinalOnceTheyHoldTheirFinalPixels) {
  using Route = RouteDecoder::Route;
  struct Case {
    const char* name;
    Route route;
    int32_t width, height;  // of the canvas; the picture is 7 x 5
    bool in_order;
  };
  const Case cases[] = {
      {"rows", Route::kRows, 7, 5, true},
      {"straight into the bitmap", Route::kInto, 7, 5, true},
      {"stretched", Route::kRows, 11, 3, true},
      {"scattered", Route::kScattered, 7, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteDecoder image(7, 5, c.route);
    Canvas drawn = CreateCanvas(0x00336699, c.width, c.height);
    const Bitmap& canvas = drawn.bitmap;
    RowsSaidFinal said;
    said.Begin(canvas);
    DrawImageOnCanvas(image, drawn, &said);
    if (!c.in_order) {
      EXPECT_TRUE(said.rows.empty());
      continue;
    }
    ASSERT_EQ(said.rows.size(), static_cast<size_t>(c.height));
    EXPECT_EQ(said.said, c.height);
    for (const auto& [y, row] : said.rows) {
      EXPECT_EQ(row, std::vector<uint8_t>(canvas.row(y), canvas.row(y) + canvas.stride())) << "row " << y;
    }
  }
}

TEST(DrawImageOnCanvasTest, APictureRefusedBeforeItsFirstRowLeavesTheCanvasUntouched) {
  // Large enough to get pages of its own, which come zeroed and stay so
  // until written: a fill would make every byte the background.
  constexpr uint32_t kSide = 1024;
  MemoryDecoder image(kSide, kSide, std::vector<uint8_t>(4 * kSide * kSide, 128), 0);
  Canvas canvas = CreateCanvas(kWhite, kSide, kSide);
  EXPECT_THROW(DrawImageOnCanvas(image, canvas), DecodeError);
  const auto pixels = canvas.bitmap.pixel_array();
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), static_cast<std::ptrdiff_t>(pixels.size()));
}

}  // namespace
}  // namespace pic2bmp
