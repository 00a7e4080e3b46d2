// The large PNG's image data inflated by zlib (what libspng uses), by ISA-L
// and by libdeflate, each checking the stream's Adler-32, and the CRC-32 of
// the chunks it came in: whether a PNG reader of our own around another
// inflater would pay. The picture is bench/compare's,
// build/bench-inputs/photo-png/photo.png (PIC2BMP_BENCH_PNG names another).
#include <benchmark/benchmark.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/encode_png.h"
#include "support/temp_dir.h"

namespace pic2bmp {
namespace {

struct ImageData {
  std::vector<uint8_t> zlib_stream;  // the IDAT chunks' data, joined
  size_t inflated_size = 0;
  std::vector<std::vector<uint8_t>> chunks;  // as CRC-32 sees them: type and data
};

size_t InflateWithZlib(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream stream{};
  inflateInit(&stream);
  stream.next_in = const_cast<uint8_t*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const size_t size = stream.total_out;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("zlib: not a whole stream");
  return size;
}

const ImageData& TheImageData() {
  static const ImageData data = [] {
    const char* named = std::getenv("PIC2BMP_BENCH_PNG");
    const std::filesystem::path path = named ? named : "build/bench-inputs/photo-png/photo.png";
    ImageData image;
    if (!std::filesystem::exists(path)) return image;
    for (const test::PngChunk& chunk : test::SplitPng(test::ReadFile(path))) {
      if (chunk.type == "IDAT") image.zlib_stream.insert(image.zlib_stream.end(), chunk.data.begin(), chunk.data.end());
      std::vector<uint8_t> checked(chunk.type.begin(), chunk.type.end());
      checked.insert(checked.end(), chunk.data.begin(), chunk.data.end());
      image.chunks.push_back(std::move(checked));
    }
    std::vector<uint8_t> out(image.zlib_stream.size() * 8 + (size_t{64} << 20));
    image.inflated_size = InflateWithZlib(image.zlib_stream, out);
    return image;
  }();
  return data;
}

// Runs `inflate` over the stream into a buffer of the inflated size, as a
// whole-picture reader would hold it.
template <typename Inflate>
void RunInflate(benchmark::State& state, Inflate inflate) {
  const ImageData& data = TheImageData();
  if (data.zlib_stream.empty()) {
    state.SkipWithError("no picture: run bench/compare once, or set PIC2BMP_BENCH_PNG");
    return;
  }
  std::vector<uint8_t> out(data.inflated_size);
  for (auto _ : state) {
    if (inflate(data.zlib_stream, out) != data.inflated_size) {
      state.SkipWithError("inflated to another size");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.inflated_size));
}

void BM_InflateZlib(benchmark::State& state) { RunInflate(state, InflateWithZlib); }
BENCHMARK(BM_InflateZlib)->Unit(benchmark::kMillisecond);

// Streams as libspng does, into a window of a few rows at a time: what a
// reader that never holds the whole picture would get.
void BM_InflateIsalInRows(benchmark::State& state) {
  RunInflate(state, [](const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    inflate_state stream;
    isal_inflate_init(&stream);
    stream.crc_flag = ISAL_ZLIB;  // checks the Adler-32
    stream.next_in = const_cast<uint8_t*>(in.data());
    stream.avail_in = static_cast<uint32_t>(in.size());
    constexpr size_t kRows = 64 * 1024;
    size_t done = 0;
    while (stream.block_state != ISAL_BLOCK_FINISH) {
      stream.next_out = out.data() + done;
      stream.avail_out = static_cast<uint32_t>(std::min(kRows, out.size() - done));
      if (isal_inflate(&stream) != ISAL_DECOMP_OK) throw std::runtime_error("ISA-L: damaged stream");
      done = static_cast<size_t>(stream.next_out - out.data());
      if (done == out.size() && stream.block_state != ISAL_BLOCK_FINISH && stream.avail_in == 0) break;
    }
    return done;
  });
}
BENCHMARK(BM_InflateIsalInRows)->Unit(benchmark::kMillisecond);

// As the PNG decoder does: one row (with its filter byte) at a time into a
// buffer of two, so that every call's output is new memory to ISA-L.
void BM_InflateIsalRowByRow(benchmark::State& state) {
  RunInflate(state, [](const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    inflate_state stream;
    isal_inflate_init(&stream);
    stream.crc_flag = ISAL_ZLIB;
    stream.next_in = const_cast<uint8_t*>(in.data());
    stream.avail_in = static_cast<uint32_t>(in.size());
    constexpr size_t kRow = 4000 * 4 + 1;
    std::vector<uint8_t> rows(2 * kRow);
    size_t done = 0;
    for (int which = 0; stream.block_state != ISAL_BLOCK_FINISH; which ^= 1) {
      stream.next_out = rows.data() + which * kRow;
      stream.avail_out = kRow;
      if (isal_inflate(&stream) != ISAL_DECOMP_OK) throw std::runtime_error("ISA-L: damaged stream");
      done += kRow - stream.avail_out;
      if (stream.avail_out == kRow) break;
    }
    benchmark::DoNotOptimize(rows.data());
    return std::min(done, out.size());
  });
}
BENCHMARK(BM_InflateIsalRowByRow)->Unit(benchmark::kMillisecond);

void BM_InflateLibdeflateWhole(benchmark::State& state) {
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  RunInflate(state, [&](const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    size_t size = 0;
    if (libdeflate_zlib_decompress(decompressor.get(), in.data(), in.size(), out.data(), out.size(), &size) !=
        LIBDEFLATE_SUCCESS) {
      throw std::runtime_error("libdeflate: damaged stream");
    }
    return size;
  });
}
BENCHMARK(BM_InflateLibdeflateWhole)->Unit(benchmark::kMillisecond);

// The chunks' CRC-32, which any PNG reader checks as well.
void BM_ChunkCrcZlib(benchmark::State& state) {
  const ImageData& data = TheImageData();
  size_t bytes = 0;
  for (const auto& chunk : data.chunks) bytes += chunk.size();
  for (auto _ : state) {
    for (const auto& chunk : data.chunks) {
      benchmark::DoNotOptimize(crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ChunkCrcZlib)->Unit(benchmark::kMillisecond);

void BM_ChunkCrcIsal(benchmark::State& state) {
  const ImageData& data = TheImageData();
  size_t bytes = 0;
  for (const auto& chunk : data.chunks) bytes += chunk.size();
  for (auto _ : state) {
    for (const auto& chunk : data.chunks) {
      benchmark::DoNotOptimize(crc32_gzip_refl(0, chunk.data(), chunk.size()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ChunkCrcIsal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pic2bmp
