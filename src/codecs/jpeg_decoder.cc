#include "codecs/format_registry.h"
#include "codecs/jpeg_bands.h"

// jpeglib.h uses FILE without including its header; jerror.h needs jpeglib.h.
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/process.h"

namespace pic2bmp {
namespace {

constexpr size_t kInputBufferBytes = size_t{1} << 16;

// Why libjpeg stopped. A plain enum, so that recording it allocates nothing:
// it is set inside libjpeg's call chain, just before the longjmp out of it.
enum class Failure {
  kCorrupt,
  kTruncated,
  kUnreadable,
  kTooManyScans,
  kTooManyScanPixels,
  kTooMuchWorkingMemory,
  kOutOfMemory
};

// mingw-w64's setjmp hands longjmp the frame to return to, and longjmp then
// unwinds to it by SEH through every frame between. Under Wine that unwind
// left a callee-saved register (xmm6) wrong in a caller once the DecodeError
// thrown afterwards reached it, so that the caller's limits changed under
// it. With no frame, longjmp restores the registers saved in the buffer and
// unwinds nothing, as it does on Linux: the frames it skips are libjpeg's
// and ours, which hold nothing to unwind.
#if defined(_WIN32)
#define PIC2BMP_SETJMP(buffer) _setjmp((buffer), nullptr)
#else
#define PIC2BMP_SETJMP(buffer) setjmp(buffer)
#endif

// libjpeg reports an error by calling error_exit, which must not return;
// ours longjmps back to the setjmp in the Guard that made the call. libjpeg
// is C, so the longjmp skips only its frames and ours, which hold nothing
// with a destructor.
struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  Failure failure = Failure::kCorrupt;
  char message[JMSG_LENGTH_MAX] = {};
  // Until the first scan's data begins.
  bool reading_header = true;
  // By how much a band's stream renumbers the restart markers after its
  // first (see jpeg_bands.h): a message naming one names it as the file does.
  int restart_shift = 0;
};

[[noreturn]] void Stop(j_common_ptr cinfo, Failure failure) {
  auto* errors = reinterpret_cast<ErrorJump*>(cinfo->err);
  errors->failure = failure;
  std::longjmp(errors->jump, 1);
}

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorJump*>(cinfo->err);
  if (cinfo->err->msg_code == JERR_OUT_OF_MEMORY) Stop(cinfo, Failure::kOutOfMemory);
  // libjpeg spills what exceeds max_memory_to_use to a temporary
  // backing-store file; this build of it has no backing store, so the
  // picture is refused.
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE) Stop(cinfo, Failure::kTooMuchWorkingMemory);
  if (cinfo->err->msg_code == JWRN_MUST_RESYNC && errors->restart_shift != 0) {
    // The marker found, then the number of the one expected.
    int* found_and_expected = cinfo->err->msg_parm.i;
    if (found_and_expected[0] >= JPEG_RST0 && found_and_expected[0] < JPEG_RST0 + 8) {
      found_and_expected[0] = JPEG_RST0 + (found_and_expected[0] - JPEG_RST0 + errors->restart_shift) % 8;
    }
    found_and_expected[1] = (found_and_expected[1] + errors->restart_shift) % 8;
  }
  cinfo->err->format_message(cinfo, errors->message);
  Stop(cinfo, Failure::kCorrupt);
}

// libjpeg warns and decodes on. Some warnings leave the picture whole, and
// it is read as djpeg reads it; the others mean pixels were lost or made
// up, and it is refused.
bool LeavesThePixelsWhole(j_common_ptr cinfo) {
  const jpeg_error_mgr& warning = *cinfo->err;
  switch (warning.msg_code) {
    // Bytes passed over on the way to a marker (the second parameter):
    // stray bytes between header segments, or bytes left between two
    // restart intervals once the first one's data is decoded, which some
    // writers leave and every viewer reads past. Bytes left after the last
    // interval of a scan are refused: there the decoder has most likely
    // lost its way in damaged data and finished early.
    case JWRN_EXTRANEOUS_DATA: {
      const int marker = warning.msg_parm.i[1];
      return reinterpret_cast<const ErrorJump*>(cinfo->err)->reading_header ||
             (marker >= JPEG_RST0 && marker < JPEG_RST0 + 8);
    }
    // A newer JFIF revision, an unknown Adobe transform code, a damaged
    // colour profile: none changes a decoded pixel.
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
      return true;
    // The data ends before the picture does (JWRN_HIT_MARKER, JWRN_JPEG_EOF),
    // and libjpeg fills the rest with grey; or it is corrupt (a bad Huffman
    // or arithmetic code, a restart marker out of place, a progression that
    // contradicts itself), and libjpeg makes pixels up.
    default:
      return false;
  }
}

// Level -1 is a warning; higher levels are trace messages, dropped.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && !LeavesThePixelsWhole(cinfo)) OnError(cinfo);
}

// Refused as libjpeg words it for Huffman-coded data that ends early.
[[noreturn]] void StopAtAnEarlyEnd(j_common_ptr cinfo) {
  cinfo->err->msg_code = JWRN_HIT_MARKER;
  OnError(cinfo);
}

// Each scan costs a pass over the whole picture however few bytes it holds:
// a small file could keep the decoder busy for minutes.
// Called from libjpeg's progress monitor as each scan starts and during it;
// a scan is counted, with the pixels of the components it carries, the
// first time it is seen.
struct ScanCounter {
  jpeg_progress_mgr manager;
  int max_scans = 0;
  uint64_t max_scan_pixels = 0;
  int counted_scan = 0;
  uint64_t scan_pixels = 0;
};

void CountScans(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto& counter = *reinterpret_cast<ScanCounter*>(cinfo->progress);
  if (cinfo->input_scan_number > counter.max_scans) Stop(common, Failure::kTooManyScans);
  if (cinfo->input_scan_number == counter.counted_scan || cinfo->comps_in_scan <= 0) return;
  counter.counted_scan = cinfo->input_scan_number;
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* component = cinfo->cur_comp_info[i];
    if (component) counter.scan_pixels += uint64_t{component->width_in_blocks} * component->height_in_blocks * 64;
  }
  if (counter.scan_pixels > counter.max_scan_pixels) Stop(common, Failure::kTooManyScanPixels);
}

// Arithmetic-coded data cannot say that it ends early. Reaching a marker
// inside a scan is legal there: the decoder goes on as if zeros followed,
// which is how an encoder leaves out the end of its data when the rest of
// the picture costs next to nothing to code (one colour to the end, a blank
// margin or page). libjpeg warns of none of it, so a file cut short with an
// end marker after the cut would be drawn with rows made up from nothing.
// What the scan's end tells is judged here instead, and a picture whose data
// ends early is refused as a Huffman-coded one is:
// - a sequential scan with no data before its marker has lost its data (a
//   progressive scan may have none: one refining coefficients whose bits are
//   all zero costs nothing);
// - in a picture of one scan, whose rows come as they are decoded, every row
//   from the second row of MCUs after the one being read when the data
//   stopped must be of the one colour that costs nothing; a row of any
//   other is made up;
// - a picture of several scans, kept as coefficients until its last scan,
//   must end with every bit of every coefficient sent (progressive) or
//   every component given its scan: a file cut short ends without them.
// A file cut where the rows made up soon turn into one colour, or in its
// last scan, is no different from a sound one that ends so, and is drawn.
struct ArithmeticEnd {
  int scan = 0;             // the scan watched
  uint64_t data_start = 0;  // where its data starts in the file
  bool judged = false;      // the marker after its data has been seen
  // The first row that must be of `colour`, set when the data of a
  // picture of one scan stops before its last row of MCUs.
  std::optional<uint32_t> one_colour_from;
  std::optional<std::array<uint8_t, 4>> colour;
  uint32_t components_scanned = 0;  // a bit for each component index
};

uint8_t Ink(unsigned value, unsigned black) { return static_cast<uint8_t>((value * black + 127) / 255); }

// Adobe's convention, which libjpeg follows and nearly every CMYK JPEG
// uses: the stored values are inverted, 255 = no ink.
void InkToRgba(uint8_t* row, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, row += 4) {
    const unsigned black = row[3];
    row[0] = Ink(row[0], black);
    row[1] = Ink(row[1], black);
    row[2] = Ink(row[2], black);
    row[3] = 255;
  }
}

void InkToBgr(const uint8_t* cmyk, uint8_t* bgr, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    bgr[0] = Ink(cmyk[2], cmyk[3]);
    bgr[1] = Ink(cmyk[1], cmyk[3]);
    bgr[2] = Ink(cmyk[0], cmyk[3]);
  }
}

// Calls jpeg_destroy_decompress however the decoder ends, a constructor that
// throws included; on a zeroed struct that jpeg_create_decompress never saw
// it does nothing.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

class JpegDecoder : public ImageDecoder {
 public:
  JpegDecoder(ByteSource& source, const DecodeLimits& limits, const JpegBandOptions& bands)
      : source_(source), band_options_(bands) {
    progress_.max_scans = limits.max_scans;
    progress_.max_scan_pixels = limits.max_scan_pixels;
    jpeg_.cinfo.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = OnError;
    errors_.manager.emit_message = OnMessage;
    jpeg_.cinfo.client_data = this;
    Guard([&] { jpeg_create_decompress(&jpeg_.cinfo); });
    // A progressive picture, or one whose components come in non-interleaved
    // scans, is buffered whole as DCT coefficients (two bytes each, one per
    // pixel and component at full resolution) until its last scan: that,
    // with the rest libjpeg allocates, is capped at the working-memory limit.
    jpeg_.cinfo.mem->max_memory_to_use = static_cast<long>(limits.max_working_bytes);
    max_working_bytes_ = limits.max_working_bytes;
    input_.init_source = [](j_decompress_ptr) {};
    input_.fill_input_buffer = FillInput;
    input_.skip_input_data = SkipInput;
    input_.resync_to_restart = jpeg_resync_to_restart;
    input_.term_source = [](j_decompress_ptr) {};
    jpeg_.cinfo.src = &input_;
    progress_.manager.progress_monitor = OnProgress;
    jpeg_.cinfo.progress = &progress_.manager;
    Guard([&] { jpeg_read_header(&jpeg_.cinfo, TRUE); });
    errors_.reading_header = false;
    CheckPictureSize("JPEG", jpeg_.cinfo.image_width, jpeg_.cinfo.image_height, limits);
    info_ = {jpeg_.cinfo.image_width, jpeg_.cinfo.image_height, ImageFormat::kJpeg, false};
    // Refused before a bitmap is made for it: a header of a few hundred
    // bytes may declare the largest picture allowed and hold no data.
    if (jpeg_.cinfo.arith_code && !jpeg_.cinfo.progressive_mode) Guard([&] { RefuseAFirstScanWithoutData(); });
    // Refused from the header when its coefficients alone would exceed the
    // limit, before a bitmap is made for it: libjpeg's own bound on
    // max_memory_to_use holds the rest, but only once decoding starts.
    if (CoefficientBytes() > max_working_bytes_) {
      errors_.failure = Failure::kTooMuchWorkingMemory;
      Throw();
    }
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    const bool ink = HoldsInk();
    std::vector<uint8_t> row(size_t{info_.width} * 4);
    DecodeRows(
        ink ? JCS_CMYK : JCS_EXT_RGBA, [&](uint32_t) { return row.data(); },
        [&](uint32_t y, uint8_t* rgba) {
          if (ink) InkToRgba(rgba, info_.width);
          sink.Row(y, rgba);
        });
  }

  bool DecodeInto(Bitmap& bitmap, FinalRowSink* final_rows) override {
    if (static_cast<uint32_t>(bitmap.width()) != info_.width ||
        static_cast<uint32_t>(bitmap.height()) != info_.height) {
      throw std::invalid_argument("the bitmap does not have the picture's size");
    }
    if (DecodedInBands(bitmap, final_rows)) return true;
    const bool ink = HoldsInk();
    std::vector<uint8_t> ink_row(ink ? size_t{info_.width} * 4 : 0);
    const auto row = [&](uint32_t y) { return bitmap.row(static_cast<int32_t>(y)); };
    DecodeRows(
        ink ? JCS_CMYK : JCS_EXT_BGR, [&](uint32_t y) { return ink ? ink_row.data() : row(y); },
        [&](uint32_t y, uint8_t* decoded) {
          if (ink) InkToBgr(decoded, row(y), info_.width);
          if (final_rows) final_rows->RowsFinal(static_cast<int32_t>(y), 1);
        });
    return true;
  }

 private:
  // What libjpeg's whole-picture coefficient buffer takes: none for a
  // picture whose scans each carry every component once, in order; for the
  // others one block of 64 coefficients for every 8 x 8 pixels of each
  // component, in rows and columns of whole MCUs.
  uint64_t CoefficientBytes() const {
    const jpeg_decompress_struct& cinfo = jpeg_.cinfo;
    if (OneScan()) return 0;
    const auto round_up = [](uint64_t n, int multiple) { return (n + multiple - 1) / multiple * multiple; };
    uint64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
      const jpeg_component_info& component = cinfo.comp_info[i];
      bytes += round_up(component.width_in_blocks, component.h_samp_factor) *
               round_up(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
  }

  // A picture whose first scan carries every component, sequential: its
  // only scan, decoded row by row.
  bool OneScan() const {
    return !jpeg_.cinfo.progressive_mode && jpeg_.cinfo.comps_in_scan >= jpeg_.cinfo.num_components;
  }

  bool HoldsInk() const { return jpeg_.cinfo.jpeg_color_space == JCS_CMYK || jpeg_.cinfo.jpeg_color_space == JCS_YCCK; }

  // Decodes every row in `colours`, top row first: `place(y)` says where
  // libjpeg writes row y, and `decoded(y, row)` follows once it is there.
  template <typename Place, typename Decoded>
  void DecodeRows(J_COLOR_SPACE colours, Place place, Decoded decoded) {
    jpeg_.cinfo.out_color_space = colours;
    Guard([&] {
      jpeg_start_decompress(&jpeg_.cinfo);
      if (jpeg_.cinfo.arith_code && !OneScan()) RefuseMissingScans();
      while (jpeg_.cinfo.output_scanline < jpeg_.cinfo.output_height) {
        const uint32_t y = jpeg_.cinfo.output_scanline;
        JSAMPROW rows[] = {place(y)};
        jpeg_read_scanlines(&jpeg_.cinfo, rows, 1);
        if (jpeg_.cinfo.arith_code) {
          WatchArithmeticEnd();
          CheckRowPastTheArithmeticEnd(y, rows[0]);
        }
        decoded(y, rows[0]);
      }
      jpeg_finish_decompress(&jpeg_.cinfo);
    });
  }

  // A sequential Huffman-coded picture of one scan with restart markers,
  // large enough to pay for its bands and with a file small enough to hold
  // in memory beside them, is decoded in bands (see jpeg_bands.h); false,
  // having read nothing that libjpeg has not, for any other.
  bool DecodedInBands(Bitmap& bitmap, FinalRowSink* final_rows) {
    const jpeg_decompress_struct& cinfo = jpeg_.cinfo;
    if (cinfo.arith_code || !OneScan() || HoldsInk() || cinfo.data_precision != 8) return false;
    const JpegBandPicture picture = BandPicture();
    const int count = JpegBands::Count(picture, source_.Size(), band_options_, max_working_bytes_);
    if (count < 2) return false;
    // A file that cannot be read whole now is left to be read as libjpeg
    // reads it, which meets the same failure where it lies.
    std::vector<uint8_t> file(source_.Size());
    const uint64_t position = source_.Position();
    if (!source_.Seek(0) || source_.Read(file.data(), file.size()) != file.size()) {
      source_.Seek(position);
      return false;
    }
    source_.Seek(position);
    JpegBands bands(file, picture, count);
    if (bands.bands().size() < 2) return false;

    std::vector<std::unique_ptr<BandDecompressor>> decompressors;
    for (size_t i = 0; i < bands.bands().size(); ++i) {
      decompressors.push_back(std::make_unique<BandDecompressor>(size_t{info_.width} * 3));
    }
    const int failed = bands.Run(
        [&](size_t band, JpegBands::Stream& stream) {
          return DecodeBand(*decompressors[band], bands, band, stream, bitmap, final_rows);
        },
        [](j_decompress_ptr cinfo) { Stop(reinterpret_cast<j_common_ptr>(cinfo), Failure::kTruncated); });
    if (failed >= 0) {
      errors_.failure = decompressors[failed]->errors.failure;
      std::memcpy(errors_.message, decompressors[failed]->errors.message, sizeof errors_.message);
      Throw();
    }
    return true;
  }

  JpegBandPicture BandPicture() const {
    const jpeg_decompress_struct& cinfo = jpeg_.cinfo;
    JpegBandPicture picture;
    picture.width = cinfo.image_width;
    picture.height = cinfo.image_height;
    picture.imcu_height = static_cast<uint32_t>(cinfo.max_v_samp_factor * DCTSIZE);
    // A scan of one component has an MCU of one block; one of several, an
    // MCU of every component's blocks over max_h x max_v blocks of pixels.
    if (cinfo.comps_in_scan == 1) {
      picture.mcu_height = DCTSIZE;
      picture.mcus_per_row = cinfo.cur_comp_info[0]->width_in_blocks;
    } else {
      picture.mcu_height = picture.imcu_height;
      const auto mcu_width = static_cast<uint32_t>(cinfo.max_h_samp_factor * DCTSIZE);
      picture.mcus_per_row = (cinfo.image_width + mcu_width - 1) / mcu_width;
    }
    picture.restart_interval = cinfo.restart_interval;
    picture.data_start = InputOffset();
    // Each component's samples for a row of MCUs, with the rows above and
    // below that upsampling reads (libjpeg keeps about three rows' worth),
    // and the upsampled rows of each component; the row thrown away.
    const uint64_t padded_width =
        (uint64_t{cinfo.image_width} + cinfo.max_h_samp_factor * DCTSIZE - 1) / (cinfo.max_h_samp_factor * DCTSIZE) *
        (cinfo.max_h_samp_factor * DCTSIZE);
    uint64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
      const jpeg_component_info& component = cinfo.comp_info[i];
      bytes += uint64_t{component.width_in_blocks} * DCTSIZE * component.v_samp_factor * DCTSIZE * 3;
    }
    bytes += padded_width * cinfo.num_components * picture.imcu_height * 2 + uint64_t{cinfo.image_width} * 3;
    picture.band_working_bytes = bytes;
    return picture;
  }

  // A band's own decompressor, and the row its thrown-away rows go to.
  struct BandDecompressor {
    explicit BandDecompressor(size_t row_bytes) : row(row_bytes) {}
    ErrorJump errors;
    Decompressor jpeg;
    ScanCounter progress{};
    std::vector<uint8_t> row;
  };

  // Decodes one band into its rows of `bitmap`; false, with why in
  // `band_decompressor.errors`, where libjpeg failed.
  bool DecodeBand(BandDecompressor& decompressor, JpegBands& bands, size_t index, JpegBands::Stream& stream,
                  Bitmap& bitmap, FinalRowSink* final_rows) {
    const JpegBand& band = bands.bands()[index];
    const auto imcu_height = static_cast<uint32_t>(jpeg_.cinfo.max_v_samp_factor * DCTSIZE);
    j_decompress_ptr cinfo = &decompressor.jpeg.cinfo;
    ErrorJump& errors = decompressor.errors;
    cinfo->err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnError;
    errors.manager.emit_message = OnMessage;
    decompressor.progress.max_scans = progress_.max_scans;
    decompressor.progress.max_scan_pixels = progress_.max_scan_pixels;
    decompressor.progress.manager.progress_monitor = CountScans;
    errors.restart_shift = stream.restart_shift();
    uint32_t told = band.first_row;
    if (PIC2BMP_SETJMP(errors.jump)) return false;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = static_cast<long>(max_working_bytes_);
    cinfo->src = &stream;
    cinfo->progress = &decompressor.progress.manager;
    jpeg_read_header(cinfo, TRUE);
    errors.reading_header = false;
    cinfo->out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);
    // The row of MCUs above the band's first is decoded and thrown away, so
    // that upsampling has the row above the band's first.
    while (band.stream_row + cinfo->output_scanline < band.first_row) {
      JSAMPROW rows[] = {decompressor.row.data()};
      jpeg_read_scanlines(cinfo, rows, 1);
    }
    while (band.stream_row + cinfo->output_scanline < band.end_row) {
      if (bands.Abandoned(index)) return true;
      const uint32_t y = band.stream_row + cinfo->output_scanline;
      JSAMPROW rows[] = {bitmap.row(static_cast<int32_t>(y))};
      jpeg_read_scanlines(cinfo, rows, 1);
      if ((y + 1) % imcu_height == 0 || y + 1 == band.end_row) {
        bands.TellFinal(final_rows, told, y + 1 - told);
        told = y + 1;
      }
    }
    if (band.end_row == info_.height) jpeg_finish_decompress(cinfo);
    return true;
  }

  // Where libjpeg reads next in the file.
  uint64_t InputOffset() const { return source_.Position() - input_.bytes_in_buffer; }

  // Looks at the first bytes of the first scan's data, just read up to, and
  // leaves them to be read.
  void RefuseAFirstScanWithoutData() {
    if (input_.bytes_in_buffer < 2) {
      if (input_.bytes_in_buffer > 0) std::memmove(buffer_, input_.next_input_byte, input_.bytes_in_buffer);
      input_.next_input_byte = buffer_;
      input_.bytes_in_buffer += source_.Read(buffer_ + input_.bytes_in_buffer, sizeof buffer_ - input_.bytes_in_buffer);
      if (!source_.error().empty()) Stop(reinterpret_cast<j_common_ptr>(&jpeg_.cinfo), Failure::kUnreadable);
    }
    const uint8_t* data = input_.next_input_byte;
    const size_t size = input_.bytes_in_buffer;
    size_t at = 0;
    while (at < size && data[at] == 0xFF) ++at;  // fill bytes, or a marker's first
    // 0xFF 0x00 is a data byte of 0xFF; 0xFF and anything else, a marker.
    if (at > 0 && at < size && data[at] != 0) StopAtAnEarlyEnd(reinterpret_cast<j_common_ptr>(&jpeg_.cinfo));
  }

  // Called as the data is read: notes where each scan's data starts and
  // judges how it ends (see ArithmeticEnd). A restart marker ends an
  // interval, not the scan.
  void WatchArithmeticEnd() {
    j_decompress_ptr cinfo = &jpeg_.cinfo;
    ArithmeticEnd& end = arithmetic_end_;
    if (cinfo->input_scan_number != end.scan) {
      end.scan = cinfo->input_scan_number;
      end.data_start = InputOffset();
      end.judged = false;
      for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        if (cinfo->cur_comp_info[i]) end.components_scanned |= 1u << cinfo->cur_comp_info[i]->component_index;
      }
      return;
    }
    const int marker = cinfo->unread_marker;
    if (end.judged || marker == 0 || (marker >= JPEG_RST0 && marker < JPEG_RST0 + 8)) return;
    end.judged = true;
    // Nothing but the marker's two bytes.
    if (!cinfo->progressive_mode && InputOffset() - end.data_start <= 2) {
      StopAtAnEarlyEnd(reinterpret_cast<j_common_ptr>(cinfo));
    }
    if (OneScan() && cinfo->input_iMCU_row < cinfo->total_iMCU_rows) {
      const uint32_t mcu_rows = static_cast<uint32_t>(cinfo->max_v_samp_factor * DCTSIZE);
      end.one_colour_from = (cinfo->input_iMCU_row + 1) * mcu_rows;
    }
  }

  // Once every scan of a picture of several is read.
  void RefuseMissingScans() {
    const jpeg_decompress_struct& cinfo = jpeg_.cinfo;
    for (int c = 0; c < cinfo.num_components; ++c) {
      bool sent = arithmetic_end_.components_scanned >> c & 1;
      // -1 for a coefficient no scan has carried, else the bits still unsent.
      for (int k = 0; sent && cinfo.progressive_mode && k < DCTSIZE2; ++k) sent = cinfo.coef_bits[c][k] == 0;
      if (!sent) StopAtAnEarlyEnd(reinterpret_cast<j_common_ptr>(&jpeg_.cinfo));
    }
  }

  void CheckRowPastTheArithmeticEnd(uint32_t y, const uint8_t* row) {
    ArithmeticEnd& end = arithmetic_end_;
    if (!end.one_colour_from || y < *end.one_colour_from) return;
    const auto size = static_cast<size_t>(jpeg_.cinfo.output_components);
    if (!end.colour) {
      end.colour.emplace();
      std::memcpy(end.colour->data(), row, size);
    }
    for (uint32_t x = 0; x < info_.width; ++x) {
      if (std::memcmp(row + x * size, end.colour->data(), size) != 0) {
        StopAtAnEarlyEnd(reinterpret_cast<j_common_ptr>(&jpeg_.cinfo));
      }
    }
  }

  // libjpeg's progress monitor, called as each scan starts and as its data
  // is read.
  static void OnProgress(j_common_ptr cinfo) {
    CountScans(cinfo);
    auto& self = *static_cast<JpegDecoder*>(cinfo->client_data);
    if (self.jpeg_.cinfo.arith_code) self.WatchArithmeticEnd();
  }

  // Runs libjpeg calls under setjmp: an error they report longjmps back here
  // and leaves as a DecodeError. `calls` must hold nothing with a destructor
  // across a libjpeg call, since the longjmp would skip it.
  template <typename Calls>
  void Guard(Calls calls) {
    if (PIC2BMP_SETJMP(errors_.jump)) Throw();
    calls();
  }

  [[noreturn]] void Throw() const {
    switch (errors_.failure) {
      case Failure::kTruncated:
        throw DecodeError(DecodeFailure::kTruncated, "JPEG truncated: the file ends too early");
      case Failure::kUnreadable:
        throw DecodeError(DecodeFailure::kReadError, "JPEG unreadable: " + source_.error());
      case Failure::kTooManyScans:
        throw DecodeError(DecodeFailure::kRefusedByLimit,
                          "JPEG refused: more than " + std::to_string(progress_.max_scans) + " scans");
      case Failure::kTooManyScanPixels:
        throw DecodeError(DecodeFailure::kRefusedByLimit, "JPEG refused: its scans cover more than " +
                                                              std::to_string(progress_.max_scan_pixels) +
                                                              " pixels together");
      case Failure::kTooMuchWorkingMemory:
        throw DecodeError(DecodeFailure::kRefusedByLimit,
                          "JPEG refused: a picture of " + std::to_string(info_.width) + " x " +
                              std::to_string(info_.height) + " pixels in several scans needs more than the " +
                              std::to_string(max_working_bytes_ >> 20) + " MiB of working memory allowed");
      case Failure::kOutOfMemory:
        // Not the file's fault: reported as running out of memory.
        throw std::bad_alloc();
      case Failure::kCorrupt:
        break;
    }
    throw DecodeError(DecodeFailure::kCorrupt, std::string("JPEG corrupt: ") + errors_.message);
  }

  static boolean FillInput(j_decompress_ptr cinfo) {
    auto& self = *static_cast<JpegDecoder*>(cinfo->client_data);
    const size_t got = self.source_.Read(self.buffer_, sizeof self.buffer_);
    if (got == 0) {
      const bool read_error = !self.source_.error().empty();
      Stop(reinterpret_cast<j_common_ptr>(cinfo), read_error ? Failure::kUnreadable : Failure::kTruncated);
    }
    self.input_.next_input_byte = self.buffer_;
    self.input_.bytes_in_buffer = got;
    return TRUE;
  }

  // Segments the decoder has no use for (Exif, profiles, comments) are
  // skipped by seeking past them, without being read.
  static void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto& self = *static_cast<JpegDecoder*>(cinfo->client_data);
    const auto skip = static_cast<size_t>(count);
    if (skip <= self.input_.bytes_in_buffer) {
      self.input_.next_input_byte += skip;
      self.input_.bytes_in_buffer -= skip;
      return;
    }
    const uint64_t beyond = skip - self.input_.bytes_in_buffer;
    self.input_.bytes_in_buffer = 0;
    if (!self.source_.Seek(self.source_.Position() + beyond)) {
      Stop(reinterpret_cast<j_common_ptr>(cinfo), Failure::kTruncated);
    }
  }

  ByteSource& source_;
  const JpegBandOptions band_options_;
  ErrorJump errors_;
  Decompressor jpeg_;
  jpeg_source_mgr input_{};
  ScanCounter progress_{};
  ArithmeticEnd arithmetic_end_;
  uint64_t max_working_bytes_ = 0;
  uint8_t buffer_[kInputBufferBytes];
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenJpegDecoder(ByteSource& source, const DecodeLimits& limits,
                                              const JpegBandOptions& bands) {
  return std::make_unique<JpegDecoder>(source, limits, bands);
}

std::unique_ptr<ImageDecoder> OpenJpegDecoder(ByteSource& source, const DecodeLimits& limits) {
  JpegBandOptions bands;
  bands.bands = std::min(UsableProcessors(), kMostJpegBands);
  return OpenJpegDecoder(source, limits, bands);
}

}  // namespace pic2bmp
