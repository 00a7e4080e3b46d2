// The PNG decoder inflating ahead on a worker thread against the same
// decoder inflating in turn: every row delivered, those before a failure
// too, and the failure itself, must be the same, wherever the worker finds
// the damage ahead of the rows the decoding thread delivers. (Against
// libspng: png_decoder_against_spng_test.cc, which runs both ways too.)
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/png/png_reading.h"
#include "support/encode_png.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace pic2bmp {
namespace {

using Bytes = std::vector<uint8_t>;

// Every call the decoder makes of its sink, in order.
struct Delivered {
  std::vector<uint32_t> rows;
  Bytes pixels;
  std::optional<DecodeFailure> failure;
  std::string message;
  bool operator==(const Delivered&) const = default;
};

class RecordingSink : public RowSink {
 public:
  RecordingSink(Delivered& delivered, uint32_t width) : delivered_(delivered), width_(width) {}
  void Row(uint32_t y, const uint8_t* rgba) override {
    delivered_.rows.push_back(y);
    delivered_.pixels.insert(delivered_.pixels.end(), rgba, rgba + size_t{width_} * 4);
  }

 private:
  Delivered& delivered_;
  uint32_t width_;
};

Delivered Decode(const Bytes& png, PngInflating inflating) {
  Delivered delivered;
  MemorySource source(png);
  try {
    const auto decoder = OpenPngDecoderInflating(source, DecodeLimits{}, inflating);
    RecordingSink sink(delivered, decoder->info().width);
    decoder->Decode(sink);
  } catch (const DecodeError& error) {
    delivered.failure = error.reason();
    delivered.message = error.what();
  }
  return delivered;
}

// 300 x 400 RGBA: 54 rows a batch, so eight batches, more than the ring
// holds; noise keeps the stream many deflate blocks long.
Bytes Picture() {
  uint32_t state = 1;
  return test::EncodePng(test::MakeImage(300, 400, [&](uint32_t x, uint32_t y) {
    state = state * 1103515245 + 12345;
    const auto noise = static_cast<uint8_t>(state >> 24);
    return test::Rgba{static_cast<uint8_t>(x + noise / 8), static_cast<uint8_t>(y), noise,
                      static_cast<uint8_t>(255 - y / 2)};
  }));
}

Bytes ImageData(const Bytes& png) {
  Bytes stream;
  for (const test::PngChunk& chunk : test::SplitPng(png)) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  return stream;
}

// The picture with its image data replaced, cut into IDAT chunks of 4000
// bytes, their CRCs made right.
Bytes WithImageData(const Bytes& png, const Bytes& stream) {
  std::vector<test::PngChunk> chunks;
  for (const test::PngChunk& chunk : test::SplitPng(png)) {
    if (chunk.type == "IDAT") continue;
    if (chunk.type == "IEND") {
      for (size_t at = 0; at < stream.size(); at += 4000) {
        chunks.push_back({"IDAT", Bytes(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 4000))});
      }
    }
    chunks.push_back(chunk);
  }
  return test::JoinPng(chunks);
}

// Where the `index`-th IDAT chunk's CRC starts.
size_t IdatCrcAt(const Bytes& png, int index) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0 && index-- == 0) return at + 8 + length;
    at += 12 + length;
  }
  throw std::logic_error("no such IDAT chunk");
}

TEST(PngPipelineTest, DeliversWhatInflatingInTurnDoesWhereverTheDataFails) {
  const Bytes png = Picture();
  const Bytes stream = ImageData(png);
  const Bytes split = WithImageData(png, stream);
  auto changed = [&](size_t at, uint8_t value) {
    Bytes damaged = stream;
    damaged[at] = value;
    return WithImageData(png, damaged);
  };
  auto crc_broken = [&](int index) {
    Bytes broken = split;
    broken[IdatCrcAt(split, index)] ^= 1;
    return broken;
  };
  auto cut = [&](size_t size) { return Bytes(split.begin(), split.begin() + size); };
  // A palette picture whose last rows name an entry the palette lacks: found
  // by the decoding thread, with the worker ahead of it.
  const Bytes missing_entry = test::WithPngChunk(
      test::EncodePng(test::MakeImage(300, 400, [](uint32_t x, uint32_t y) {
                        return y >= 390 ? test::Rgba{9, 9, 9, 255} : test::Rgba{static_cast<uint8_t>(x % 3 * 90), 0, 0, 255};
                      }),
                      {test::PngColour::kPalette}),
      "PLTE", [](Bytes& data) { data.resize(9); });
  const size_t idat_count = (stream.size() + 3999) / 4000;
  const struct {
    const char* name;
    Bytes png;
  } cases[] = {
      {"intact", split},
      {"one_idat", png},
      {"bad_zlib_header", changed(0, 0x79)},
      {"damaged_first_block", changed(40, stream[40] ^ 0x55)},
      {"damaged_middle", changed(stream.size() / 2, stream[stream.size() / 2] ^ 0x55)},
      {"damaged_last_block", changed(stream.size() - 30, stream[stream.size() - 30] ^ 0x55)},
      {"bad_adler", changed(stream.size() - 1, stream.back() ^ 1)},
      {"first_idat_crc", crc_broken(0)},
      {"middle_idat_crc", crc_broken(static_cast<int>(idat_count / 2))},
      {"last_idat_crc", crc_broken(static_cast<int>(idat_count - 1))},
      {"bytes_after_stream", WithImageData(png, [&] { Bytes longer = stream; longer.push_back(0); return longer; }())},
      {"rows_after_last", test::WithPngChunk(png, "IHDR", [](Bytes& ihdr) { ihdr[7] -= 5; })},
      {"cut_in_zlib_header", cut(IdatCrcAt(split, 0) - 4000 + 1)},
      {"cut_early", cut(IdatCrcAt(split, 0) - 2000)},
      {"cut_late", cut(IdatCrcAt(split, static_cast<int>(idat_count - 1)) - 100)},
      {"cut_in_adler", cut(IdatCrcAt(split, static_cast<int>(idat_count - 1)) - 2)},
      {"cut_in_last_crc", cut(IdatCrcAt(split, static_cast<int>(idat_count - 1)) + 2)},
      {"cut_before_iend", cut(split.size() - 12)},
      {"missing_palette_entry", missing_entry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Delivered in_turn = Decode(c.png, PngInflating::kInTurn);
    const Delivered ahead = Decode(c.png, PngInflating::kAhead);
    EXPECT_EQ(ahead.failure, in_turn.failure);
    EXPECT_EQ(ahead.message, in_turn.message);
    EXPECT_EQ(ahead.rows, in_turn.rows);
    EXPECT_TRUE(ahead.pixels == in_turn.pixels);
    // libspng takes some of these (it passes over bytes after the rows and
    // a bad Adler-32, and draws a missing palette entry black): then every
    // row comes exactly once, libspng delivering those after the point the
    // program's decoder fell back.
    if (!ahead.failure) {
      const uint32_t height = uint32_t{c.png[22]} << 8 | c.png[23];  // IHDR's, below 65536
      ASSERT_EQ(ahead.rows.size(), height);
      for (uint32_t y = 0; y < height; ++y) EXPECT_EQ(ahead.rows[y], y);
    }
  }
}

// A sink that throws while the worker is ahead: the exception reaches the
// caller, and the worker is stopped before the decoder is gone.
TEST(PngPipelineTest, LetsTheSinksExceptionThroughWithTheWorkerStopped) {
  class ThrowingSink : public RowSink {
   public:
    void Row(uint32_t y, const uint8_t*) override {
      if (y == 60) throw std::runtime_error("full");
    }
  };
  const Bytes png = Picture();
  MemorySource source(png);
  const auto decoder = OpenPngDecoderInflating(source, DecodeLimits{}, PngInflating::kAhead);
  ThrowingSink sink;
  EXPECT_THROW(decoder->Decode(sink), std::runtime_error);
}

#ifdef __linux__
// The threads of this process while the first row is delivered.
class CountingSink : public RowSink {
 public:
  void Row(uint32_t y, const uint8_t*) override {
    if (y != 0) return;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  }
  int threads = 0;
};

int ThreadsWhileDecoding(const Bytes& png, PngInflating inflating = PngInflating::kBySize,
                         const DecodeLimits& limits = {}) {
  MemorySource source(png);
  const auto decoder = OpenPngDecoderInflating(source, limits, inflating);
  CountingSink sink;
  decoder->Decode(sink);
  return sink.threads;
}

// Who takes which way: a picture from kInflateAheadFromPixels on is
// inflated on a second thread, unless the process may run on one processor
// only; a smaller one is inflated in turn, and so is one whose rows fit the
// working-memory limit but the ring of batches does not.
TEST(PngPipelineTest, InflatesAheadOnlyLargePicturesWithTwoProcessorsAndRoomForTheRing) {
  const Bytes small = test::EncodePng(test::TestPattern(599, 600));
  const Bytes large = test::EncodePng(test::TestPattern(600, 600));
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "runs on one processor only";
  const int alone = ThreadsWhileDecoding(small);
  EXPECT_EQ(ThreadsWhileDecoding(large), alone + 1);
  // 600 x 600 RGBA: rows of 2401 bytes, 27 a batch of 64 KiB; nine batches
  // with the zeros and a row of RGBA come to 585,843 bytes.
  EXPECT_EQ(ThreadsWhileDecoding(large, PngInflating::kAhead, {.max_working_bytes = 100'000}), alone);
  EXPECT_EQ(ThreadsWhileDecoding(large, PngInflating::kAhead, {.max_working_bytes = 600'000}), alone + 1);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int on_one = ThreadsWhileDecoding(large);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(on_one, alone);
}
#endif

}  // namespace
}  // namespace pic2bmp
