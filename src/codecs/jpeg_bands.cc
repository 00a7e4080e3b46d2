#include "codecs/jpeg_bands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

namespace pic2bmp {
namespace {

// What a band decompressor allocates whatever the picture's size: its
// Huffman and quantisation tables, colour tables and pools.
constexpr uint64_t kBandFixedBytes = uint64_t{256} << 10;

bool IsFrameMarker(uint8_t code) {
  // SOF0 to SOF15, less DHT, JPG and DAC, which share the range.
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Where the frame header's height is in `header`, the file up to its scan's
// data, read as libjpeg reads markers: bytes that are no marker are passed
// over, fill bytes (0xFF) before a marker too. 0 when there is none.
size_t FrameHeightAt(std::span<const uint8_t> header) {
  size_t at = 0;
  while (at < header.size()) {
    if (header[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at < header.size() && header[at] == 0xFF) ++at;
    if (at >= header.size()) return 0;
    const uint8_t code = header[at++];
    if (code == 0 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;
    if (at + 2 > header.size()) return 0;
    const size_t length = size_t{header[at]} << 8 | header[at + 1];
    // Length (2), precision (1), then the height (2).
    if (IsFrameMarker(code)) return at + 5 <= header.size() ? at + 3 : 0;
    if (code == 0xDA) return 0;
    at += length;
  }
  return 0;
}

}  // namespace

int JpegBands::Count(const JpegBandPicture& picture, uint64_t file_bytes, const JpegBandOptions& options,
                     uint64_t max_working_bytes) {
  const uint64_t pixels = uint64_t{picture.width} * picture.height;
  // Each band at least two rows of MCUs, one of them its own.
  const uint64_t imcu_rows = (picture.height + picture.imcu_height - 1) / picture.imcu_height;
  if (picture.restart_interval == 0 || pixels < options.smallest_pixels) return 1;
  const uint64_t most = std::min<uint64_t>(std::min<uint64_t>(options.bands, imcu_rows / 2),
                                           pixels / std::max<uint64_t>(options.pixels_a_band, 1));
  int count = static_cast<int>(most);
  const uint64_t band_bytes = picture.band_working_bytes + kBandFixedBytes;
  if (file_bytes > UINT32_MAX) return 1;
  const uint64_t file_and_markers = file_bytes + file_bytes / 2 * sizeof(uint32_t);
  while (count >= 2 && file_and_markers + count * band_bytes > max_working_bytes) --count;
  return std::max(count, 1);
}

JpegBands::JpegBands(std::span<const uint8_t> file, const JpegBandPicture& picture, int count)
    : file_(file), picture_(picture) {
  const uint32_t height = picture.height;
  const uint32_t imcu = picture.imcu_height;
  bands_.push_back({0, height, 0, JpegBand::kFileStart});
  if (count < 2 || picture.data_start > file.size()) return;
  height_at_ = FrameHeightAt(file.first(picture.data_start));

  // The restart markers, up to the first other marker: the scan's end.
  size_t in_sequence = 0;
  for (size_t at = picture.data_start; at < file.size();) {
    const auto* found = static_cast<const uint8_t*>(std::memchr(file.data() + at, 0xFF, file.size() - at));
    if (!found) break;
    size_t code = static_cast<size_t>(found - file.data()) + 1;
    while (code < file.size() && file[code] == 0xFF) ++code;
    if (code >= file.size()) break;
    at = code + 1;
    if (file[code] == 0) continue;  // a data byte of 0xFF
    if (file[code] < 0xD0 || file[code] > 0xD7) break;
    if (in_sequence == markers_.size() && file[code] == 0xD0 + markers_.size() % 8) ++in_sequence;
    markers_.push_back(static_cast<uint32_t>(code));
  }

  // Rows of MCUs that start at a restart, where a stream can start: each
  // with the marker before it.
  std::vector<std::pair<uint32_t, size_t>> restarts;
  if (height_at_ != 0 && picture.restart_interval != 0 && picture.mcus_per_row != 0) {
    for (size_t m = 0; m < in_sequence; ++m) {
      const uint64_t mcu = (m + 1) * uint64_t{picture.restart_interval};
      if (mcu % picture.mcus_per_row != 0) continue;
      const uint64_t row = mcu / picture.mcus_per_row * picture.mcu_height;
      if (row >= height) break;
      if (row % imcu == 0) restarts.emplace_back(static_cast<uint32_t>(row), m);
    }
  }
  if (restarts.empty()) return;

  // Bands of about the same height: each starts one row of MCUs below the
  // restart nearest to where it should.
  const uint32_t imcu_rows = (height + imcu - 1) / imcu;
  for (int k = 1; k < count; ++k) {
    const double wanted = (static_cast<double>(k) * imcu_rows / count - 1) * imcu;
    const auto nearest = std::min_element(restarts.begin(), restarts.end(), [&](const auto& a, const auto& b) {
      return std::abs(a.first - wanted) < std::abs(b.first - wanted);
    });
    JpegBand band;
    band.stream_row = nearest->first;
    band.after_marker = nearest->second;
    band.first_row = band.stream_row + imcu;
    if (band.first_row <= bands_.back().first_row || band.first_row >= height) continue;
    bands_.back().end_row = band.first_row;
    band.end_row = height;
    bands_.push_back(band);
  }
}

JpegBands::Stream::Stream(const JpegBands& bands, const JpegBand& band, void (*at_end)(j_decompress_ptr))
    : jpeg_source_mgr{}, bands_(bands), at_end_(at_end) {
  init_source = [](j_decompress_ptr) {};
  fill_input_buffer = Fill;
  skip_input_data = Skip;
  resync_to_restart = jpeg_resync_to_restart;
  term_source = [](j_decompress_ptr) {};
  if (band.after_marker == JpegBand::kFileStart) {
    piece_ = 3;
    next_marker_ = bands.markers_.size();
    return;
  }
  const uint32_t height = bands.picture_.height - band.stream_row;
  height_[0] = static_cast<uint8_t>(height >> 8);
  height_[1] = static_cast<uint8_t>(height);
  at_ = bands.markers_[band.after_marker] + 1;
  next_marker_ = band.after_marker + 1;
  marker_shift_ = static_cast<uint8_t>(next_marker_ % 8);
}

boolean JpegBands::Stream::Fill(j_decompress_ptr cinfo) {
  auto& self = *static_cast<Stream*>(cinfo->src);
  const std::span<const uint8_t> file = self.bands_.file_;
  const auto hand = [&](const uint8_t* bytes, size_t size) {
    self.next_input_byte = bytes;
    self.bytes_in_buffer = size;
  };
  switch (self.piece_++) {
    case 0:
      hand(file.data(), self.bands_.height_at_);
      return TRUE;
    case 1:
      hand(self.height_, 2);
      return TRUE;
    case 2:
      hand(file.data() + self.bands_.height_at_ + 2, self.bands_.picture_.data_start - self.bands_.height_at_ - 2);
      return TRUE;
    default:
      self.piece_ = 3;
      break;
  }
  if (self.at_ >= file.size()) self.at_end_(cinfo);
  const std::vector<uint32_t>& markers = self.bands_.markers_;
  if (self.next_marker_ >= markers.size()) {
    hand(file.data() + self.at_, file.size() - self.at_);
    self.at_ = file.size();
  } else if (self.at_ < markers[self.next_marker_]) {
    hand(file.data() + self.at_, markers[self.next_marker_] - self.at_);
    self.at_ = markers[self.next_marker_];
  } else {
    // The marker's code, counted from the band's first restart.
    self.renumbered_ = static_cast<uint8_t>(0xD0 + (file[self.at_] - 0xD0 + 8 - self.marker_shift_) % 8);
    hand(&self.renumbered_, 1);
    ++self.at_;
    ++self.next_marker_;
  }
  return TRUE;
}

void JpegBands::Stream::Skip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto& self = *static_cast<Stream*>(cinfo->src);
  auto left = static_cast<size_t>(count);
  while (left > self.bytes_in_buffer) {
    left -= self.bytes_in_buffer;
    self.bytes_in_buffer = 0;
    Fill(cinfo);
  }
  self.next_input_byte += left;
  self.bytes_in_buffer -= left;
}

int JpegBands::Run(const std::function<bool(size_t band, Stream& stream)>& decode, void (*at_end)(j_decompress_ptr)) {
  failed_ = INT32_MAX;
  const auto run = [&](size_t band) {
    Stream stream(*this, bands_[band], at_end);
    if (decode(band, stream)) return;
    int failed = failed_.load();
    while (static_cast<int>(band) < failed && !failed_.compare_exchange_weak(failed, static_cast<int>(band))) {
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(bands_.size());
  // Reserved before any thread starts: a push_back that threw while threads
  // run would destroy them joinable, which ends the process.
  std::vector<size_t> here;
  here.reserve(bands_.size());
  here.push_back(0);
  for (size_t band = 1; band < bands_.size(); ++band) {
    try {
      threads.emplace_back(run, band);
    } catch (const std::system_error&) {
      here.push_back(band);
    }
  }
  for (const size_t band : here) run(band);
  for (std::thread& thread : threads) thread.join();
  return failed_ == INT32_MAX ? -1 : failed_.load();
}

void JpegBands::TellFinal(FinalRowSink* sink, uint32_t top, uint32_t count) {
  if (!sink || count == 0) return;
  const std::lock_guard<std::mutex> lock(telling_);
  sink->RowsFinal(static_cast<int32_t>(top), static_cast<int32_t>(count));
}

}  // namespace pic2bmp
