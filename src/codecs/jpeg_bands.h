#pragma once

// jpeglib.h uses FILE without including its header.
#include <cstdio>
#include <jpeglib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "codecs/image_decoder.h"

namespace pic2bmp {

class ByteSource;

// A large sequential JPEG with restart markers decoded in horizontal bands,
// one libjpeg decompressor and one thread each, over the file held in
// memory. Each band but the top one starts at a restart marker that falls
// at the start of a row of MCUs, and is fed a stream of its own: the file's
// header, its height cut to the rows from the marker on, then the data after
// the marker, whose restart markers are renumbered to count from it. To the
// decompressor that is a picture starting there, and at a restart its state
// is a new scan's (no bits held, the DC predictions zero).
//
// A picture without restart markers is decoded by one decompressor: bands
// that pass over the rows above them with jpeg_skip_scanlines must still
// decode those rows' data, which is most of the work, and measured on a
// loaded machine they came out no faster than one decompressor while taking
// twice the processor time (bench/jpeg_bands_bench).
//
// libjpeg's fancy upsampling makes a row from the chroma rows above and
// below it, and the first row of a picture has none above: so each band but
// the top one starts one row of MCUs above its first row and throws that row
// of MCUs away. Its last rows get the row below from the data, which goes on
// past them.
//
// A band ending in damage ends the decoding: the picture is refused as one
// decompressor would have refused it, by the damage that comes first in the
// file. A band's decompressor is in the state one decompressor would be in
// when it reaches the band's stream start, and its data covers all of the
// band above it that that band did not decode: so the topmost band that fails
// meets the damage one decompressor would have met first, and says it in the
// same words.

// Bands at most, however many processors there are.
inline constexpr int kMostJpegBands = 8;

// How a decoder may spread a picture over bands.
struct JpegBandOptions {
  // Bands at most; 1 decodes with one decompressor.
  int bands = 1;
  // A picture of fewer pixels is decoded by one decompressor, and a band
  // is given this many pixels at least: below them, the time to start a
  // thread and read the header once more outweighs what a band saves.
  // Measured with bench/jpeg_bands_bench on 15 processors: on a quiet
  // machine the bands paid from a tenth of a megapixel; under a load of
  // twice as many running processes as processors, threads waited so long
  // to run that they paid only from one megapixel (2 bands: 0.7 of the
  // time at two, 4 to 8 bands 0.45 at five).
  uint64_t smallest_pixels = uint64_t{1} << 20;
  uint64_t pixels_a_band = uint64_t{1} << 18;
};

// The JPEG decoder, with its bands chosen by `bands` rather than by the
// processors the process may run on: for the tests and the benchmark.
std::unique_ptr<ImageDecoder> OpenJpegDecoder(ByteSource& source, const DecodeLimits& limits,
                                              const JpegBandOptions& bands);

// What the bands are planned from, as the picture's header gives it.
struct JpegBandPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  // Rows in a row of MCUs of its data (8 for a picture of one component), and
  // in the row of MCUs libjpeg decodes at once (8 times the largest vertical
  // sampling factor).
  uint32_t mcu_height = 0;
  uint32_t imcu_height = 0;
  uint32_t mcus_per_row = 0;
  // MCUs between restart markers; 0 for none.
  unsigned restart_interval = 0;
  // Where the scan's data starts in the file, past its header.
  uint64_t data_start = 0;
  // The samples a band decompressor holds at once, bytes, beyond its fixed
  // tables.
  uint64_t band_working_bytes = 0;
};

// One band: the picture rows it writes, and the row its stream starts with,
// one row of MCUs above its first (none for the top band).
struct JpegBand {
  uint32_t first_row = 0;
  uint32_t end_row = 0;
  uint32_t stream_row = 0;
  // The restart marker its stream starts after (counted from 0), or none:
  // from the file's start.
  static constexpr size_t kFileStart = SIZE_MAX;
  size_t after_marker = kFileStart;
};

class JpegBands {
 public:
  // How many bands a picture is decoded in, 1 for one decompressor: no more
  // than `options.bands`, and as many as fit in `max_working_bytes` with the
  // file (of `file_bytes`) held in memory and where its restart markers are
  // (at most one for every two bytes).
  static int Count(const JpegBandPicture& picture, uint64_t file_bytes, const JpegBandOptions& options,
                   uint64_t max_working_bytes);

  // Plans up to `count` bands over `file`, the whole file, which must outlive
  // this: fewer where restarts at the start of a row of MCUs are few, one
  // where there are none or the file's header cannot be cut as a band needs.
  JpegBands(std::span<const uint8_t> file, const JpegBandPicture& picture, int count);

  const std::vector<JpegBand>& bands() const { return bands_; }

  // A band's stream, as libjpeg reads it. `at_end` is called when libjpeg
  // asks for more once it has been handed all of it, and must not return.
  class Stream : public jpeg_source_mgr {
   public:
    Stream(const JpegBands& bands, const JpegBand& band, void (*at_end)(j_decompress_ptr));
    // What is added to the number of a restart marker in the stream to give
    // its number in the file.
    int restart_shift() const { return marker_shift_; }

   private:
    static boolean Fill(j_decompress_ptr cinfo);
    static void Skip(j_decompress_ptr cinfo, long count);

    const JpegBands& bands_;
    void (*at_end_)(j_decompress_ptr);
    // The pieces still to hand over, in order: the header up to the
    // frame's height, the height, the header's rest, the data.
    uint8_t height_[2];
    int piece_ = 0;
    size_t at_ = 0;           // where the data goes on in the file
    size_t next_marker_ = 0;  // the restart marker to renumber next
    uint8_t marker_shift_ = 0;
    uint8_t renumbered_ = 0;
  };

  // Runs `decode(band, stream)` for every band, each on a thread of its own
  // (the top band, and any whose thread cannot be started, on the calling
  // thread), and returns once all have returned: the index of the topmost
  // band `decode` returned false for, or -1. Rows told final from the bands
  // reach `final_rows` one call at a time.
  int Run(const std::function<bool(size_t band, Stream& stream)>& decode, void (*at_end)(j_decompress_ptr));

  // Whether a band above `band` has failed, so that what `band` decodes no
  // longer counts.
  bool Abandoned(size_t band) const { return failed_.load(std::memory_order_relaxed) < static_cast<int>(band); }

  // Tells `sink` of rows, from any band's thread, one band at a time.
  void TellFinal(FinalRowSink* sink, uint32_t top, uint32_t count);

 private:
  std::span<const uint8_t> file_;
  JpegBandPicture picture_;
  // Where the frame's height is in the file, and the restart markers' code
  // bytes (the second byte of each) in the scan's data, in order, as far as
  // they are numbered in sequence.
  size_t height_at_ = 0;
  std::vector<uint32_t> markers_;
  std::vector<JpegBand> bands_;
  std::atomic<int> failed_{INT32_MAX};
  std::mutex telling_;
};

}  // namespace pic2bmp
