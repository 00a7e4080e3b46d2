// Netpbm's pictures, read by our own code: PBM, PGM and PPM in their plain
// (text) and raw forms, P1 to P6, and PAM (P7). Samples wider than 8 bits
// are stored in two bytes, most significant first. Every sample is scaled
// to 8 bits from the picture's maxval: round(v * 255 / maxval), which for a
// maxval of 255 keeps it as it is.
#include "codecs/byte_stream.h"
#include "codecs/format_registry.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace pic2bmp {
namespace {

// A PAM header line, keyword and value, is a few dozen bytes; one longer
// than this is no header.
constexpr size_t kLongestPamLine = 4096;
// Header numbers past this are refused by the picture size check, or as a
// maxval, before they could overflow.
constexpr uint64_t kLargestNumber = uint64_t{1} << 40;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// What the header says, for the five layouts: the samples of a pixel are
// grey, grey and alpha, red green blue, or red green blue and alpha.
struct Layout {
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t maxval = 0;
  unsigned channels = 0;  // 1 to 4
  bool plain = false;     // P1, P2, P3: samples written as decimal numbers
  bool bits = false;      // P1, P4: one bit a pixel, 1 black
};

class PnmDecoder : public ImageDecoder {
 public:
  // `format` is the row opened for, kPnm (P1 to P6) or kPam (P7); messages
  // name it as the table does.
  PnmDecoder(ByteSource& source, const DecodeLimits& limits, ImageFormat format)
      : name_(format == ImageFormat::kPam ? "PAM" : "PNM"), stream_(source), limits_(limits) {
    uint8_t magic[2];
    if (!stream_.Read(magic, 2)) Fail(DecodeFailure::kTruncated, "truncated: the file ends in its header");
    const bool pam = format == ImageFormat::kPam;
    if (magic[0] != 'P' || magic[1] < (pam ? '7' : '1') || magic[1] > (pam ? '7' : '6'))
      Fail(DecodeFailure::kCorrupt, "corrupt: no signature");
    if (magic[1] == '7') {
      ReadPamHeader();
    } else {
      ReadPnmHeader(magic[1] - '0');
    }
    CheckPictureSize(name_, layout_.width, layout_.height, limits);
    if (layout_.maxval == 0 || layout_.maxval > 65535)
      Fail(DecodeFailure::kCorrupt, "corrupt: maxval " + std::to_string(layout_.maxval) + " is not from 1 to 65535");

    // What the pixels take at the least, from the header alone: a picture
    // the file cannot hold is refused before any memory is taken for it.
    const uint64_t file_left = source.Size() - std::min(source.Size(), stream_.consumed());
    const uint64_t samples = layout_.width * layout_.height * layout_.channels;
    uint64_t needed;
    if (layout_.plain) {
      // Plain PBM's digits need no space between them; other numbers do.
      needed = layout_.bits ? samples : 2 * samples - 1;
    } else {
      needed = RowBytes() * layout_.height;
    }
    if (needed > file_left) {
      Fail(DecodeFailure::kTruncated, "truncated: the pixels need at least " + std::to_string(needed) +
                                          " bytes, the file holds " + std::to_string(file_left));
    }
    info_ = {static_cast<uint32_t>(layout_.width), static_cast<uint32_t>(layout_.height), format,
             layout_.channels == 2 || layout_.channels == 4};
  }

  const ImageInfo& info() const override { return info_; }

  void Decode(RowSink& sink) override {
    const uint64_t width = layout_.width;
    const uint64_t sample_bytes = layout_.bits ? 0 : width * layout_.channels * sizeof(uint32_t);
    CheckRowFits(name_, width, width * 4 + sample_bytes + (layout_.plain ? 0 : RowBytes()), limits_);
    std::vector<uint8_t> scale(size_t{layout_.maxval} + 1);
    for (uint32_t v = 0; v <= layout_.maxval; ++v) {
      scale[v] = static_cast<uint8_t>((uint64_t{v} * 255 + layout_.maxval / 2) / layout_.maxval);
    }
    std::vector<uint8_t> row(width * 4);
    std::vector<uint8_t> stored(layout_.plain ? 0 : RowBytes());
    std::vector<uint32_t> samples(layout_.bits ? 0 : width * layout_.channels);
    for (uint32_t y = 0; y < layout_.height; ++y) {
      if (layout_.bits) {
        if (layout_.plain) {
          for (uint64_t x = 0; x < width; ++x) PutBit(row.data() + 4 * x, PlainBit());
        } else {
          ReadStored(stored);
          for (uint64_t x = 0; x < width; ++x) PutBit(row.data() + 4 * x, stored[x / 8] >> (7 - x % 8) & 1);
        }
      } else {
        if (layout_.plain) {
          for (uint32_t& sample : samples) sample = PlainSample();
        } else {
          ReadStored(stored);
          if (layout_.maxval > 255) {
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = stored[2 * i] << 8 | stored[2 * i + 1];
          } else {
            std::copy(stored.begin(), stored.end(), samples.begin());
          }
        }
        for (const uint32_t sample : samples) {
          if (sample > layout_.maxval) {
            Fail(DecodeFailure::kCorrupt, "corrupt: a sample of " + std::to_string(sample) + " is above the maxval " +
                                              std::to_string(layout_.maxval));
          }
        }
        ToRgba(samples.data(), scale.data(), row.data());
      }
      sink.Row(y, row.data());
    }
  }

 private:
  [[noreturn]] void Fail(DecodeFailure reason, const std::string& what) const {
    throw DecodeError(reason, std::string(name_) + " " + what);
  }

  // The data ended: at its end, or because it could not be read.
  [[noreturn]] void Ended(const char* where) {
    if (!stream_.source().error().empty()) Fail(DecodeFailure::kReadError, "unreadable: " + stream_.source().error());
    Fail(DecodeFailure::kTruncated, std::string("truncated: the file ends in its ") + where);
  }

  uint64_t RowBytes() const {
    if (layout_.bits) return (layout_.width + 7) / 8;
    return layout_.width * layout_.channels * (layout_.maxval > 255 ? 2 : 1);
  }

  // P1 to P6: the numbers of the header, each after white space and
  // comments, then one white space character before raw pixels.
  void ReadPnmHeader(int type) {
    layout_.plain = type <= 3;
    layout_.bits = type == 1 || type == 4;
    layout_.channels = type == 3 || type == 6 ? 3 : 1;
    layout_.width = HeaderNumber();
    layout_.height = HeaderNumber();
    layout_.maxval = layout_.bits ? 1 : static_cast<uint32_t>(std::min<uint64_t>(HeaderNumber(), UINT32_MAX));
    uint8_t after;
    if (!stream_.Next(after)) Ended("header");
    if (!IsSpace(after)) Fail(DecodeFailure::kCorrupt, "corrupt: the header's last number runs into the pixels");
  }

  // Skips white space and comments (from # to the end of the line), which
  // may stand between any two numbers, header and plain pixels alike.
  void SkipSpace(const char* where) {
    uint8_t c;
    while (true) {
      if (!stream_.Peek(c)) Ended(where);
      if (c == '#') {
        while (stream_.Next(c) && c != '\n' && c != '\r') {
        }
      } else if (IsSpace(c)) {
        stream_.Next(c);
      } else {
        return;
      }
    }
  }

  // A decimal number after white space and comments. Reading stops at the
  // first byte that is no digit, which stays unread.
  uint64_t Number(const char* where) {
    SkipSpace(where);
    uint8_t c;
    uint64_t value = 0;
    bool any = false;
    while (stream_.Peek(c) && IsDigit(c)) {
      stream_.Next(c);
      value = std::min(value * 10 + (c - '0'), kLargestNumber);
      any = true;
    }
    if (!any) {
      if (!stream_.source().error().empty()) Ended(where);
      Fail(DecodeFailure::kCorrupt, std::string("corrupt: a byte that is no digit in its ") + where);
    }
    return value;
  }

  uint64_t HeaderNumber() { return Number("header"); }

  uint32_t PlainSample() {
    const uint64_t value = Number("pixels");
    // Every sample ends in white space, but the last may end the file.
    uint8_t c;
    if (stream_.Peek(c) && !IsSpace(c) && c != '#')
      Fail(DecodeFailure::kCorrupt, "corrupt: a byte that is no digit in its pixels");
    return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
  }

  // Plain PBM's pixels are the digits 0 and 1, with or without space.
  uint8_t PlainBit() {
    SkipSpace("pixels");
    uint8_t c = 0;
    stream_.Next(c);
    if (c != '0' && c != '1') Fail(DecodeFailure::kCorrupt, "corrupt: a plain PBM pixel that is neither 0 nor 1");
    return c - '0';
  }

  static void PutBit(uint8_t* rgba, unsigned bit) {
    const uint8_t level = bit ? 0 : 255;
    rgba[0] = rgba[1] = rgba[2] = level;
    rgba[3] = 255;
  }

  void ReadStored(std::vector<uint8_t>& stored) {
    if (!stream_.Read(stored.data(), stored.size())) Ended("pixels");
  }

  void ToRgba(const uint32_t* samples, const uint8_t* scale, uint8_t* out) const {
    for (uint64_t x = 0; x < layout_.width; ++x, out += 4, samples += layout_.channels) {
      switch (layout_.channels) {
        case 1:
          out[0] = out[1] = out[2] = scale[samples[0]];
          out[3] = 255;
          break;
        case 2:
          out[0] = out[1] = out[2] = scale[samples[0]];
          out[3] = scale[samples[1]];
          break;
        case 3:
          out[0] = scale[samples[0]];
          out[1] = scale[samples[1]];
          out[2] = scale[samples[2]];
          out[3] = 255;
          break;
        default:
          out[0] = scale[samples[0]];
          out[1] = scale[samples[1]];
          out[2] = scale[samples[2]];
          out[3] = scale[samples[3]];
      }
    }
  }

  // PAM: after "P7", lines of a keyword and its value up to ENDHDR, and
  // comments; the pixels follow ENDHDR's line end.
  void ReadPamHeader() {
    uint8_t c;
    if (!stream_.Next(c)) Ended("header");
    if (!IsSpace(c)) Fail(DecodeFailure::kCorrupt, "corrupt: no line end after P7");
    bool width = false, height = false, depth = false, maxval = false;
    std::string tuple_type;
    uint64_t channels = 0;
    while (true) {
      const std::string line = PamLine();
      const size_t start = line.find_first_not_of(" \t\r\v\f");
      if (start == std::string::npos || line[start] == '#') continue;
      const size_t keyword_end = std::min(line.find_first_of(" \t\r\v\f", start), line.size());
      const std::string keyword = line.substr(start, keyword_end - start);
      const size_t value_start = std::min(line.find_first_not_of(" \t\r\v\f", keyword_end), line.size());
      std::string value = line.substr(value_start);
      value.erase(value.find_last_not_of(" \t\r\v\f") + 1);
      if (keyword == "ENDHDR") break;
      if (keyword == "TUPLTYPE") {
        // Several lines add up to one type, which no type this program
        // reads is.
        tuple_type += (tuple_type.empty() ? "" : " ") + value;
        continue;
      }
      uint64_t number = 0;
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        Fail(DecodeFailure::kCorrupt, "corrupt: the header's " + keyword + " is no number");
      }
      for (const char digit : value) number = std::min(number * 10 + (digit - '0'), kLargestNumber);
      if (keyword == "WIDTH") {
        layout_.width = number;
        width = true;
      } else if (keyword == "HEIGHT") {
        layout_.height = number;
        height = true;
      } else if (keyword == "DEPTH") {
        channels = number;
        depth = true;
      } else if (keyword == "MAXVAL") {
        layout_.maxval = static_cast<uint32_t>(std::min<uint64_t>(number, UINT32_MAX));
        maxval = true;
      } else {
        Fail(DecodeFailure::kCorrupt, "corrupt: an unknown header line " + keyword.substr(0, 40));
      }
    }
    if (!width || !height || !depth || !maxval)
      Fail(DecodeFailure::kCorrupt, "corrupt: the header lacks one of WIDTH, HEIGHT, DEPTH and MAXVAL");
    if (channels < 1 || channels > 4) Fail(DecodeFailure::kUnsupported, "unsupported: a depth of " + std::to_string(channels));
    // The types this program reads, and the depth each has. With none
    // named, the depth alone says what the samples are.
    struct Type {
      const char* name;
      unsigned channels;
    };
    static constexpr Type kTypes[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1},       {"RGB", 3},
                                      {"BLACKANDWHITE_ALPHA", 2}, {"GRAYSCALE_ALPHA", 2}, {"RGB_ALPHA", 4}};
    if (!tuple_type.empty()) {
      const Type* type = std::find_if(std::begin(kTypes), std::end(kTypes),
                                      [&](const Type& t) { return tuple_type == t.name; });
      if (type == std::end(kTypes)) Fail(DecodeFailure::kUnsupported, "unsupported: tuple type " + tuple_type.substr(0, 40));
      if (type->channels != channels) {
        Fail(DecodeFailure::kCorrupt, "corrupt: tuple type " + tuple_type + " with a depth of " + std::to_string(channels));
      }
    }
    layout_.channels = static_cast<unsigned>(channels);
  }

  std::string PamLine() {
    std::string line;
    uint8_t c;
    while (true) {
      if (!stream_.Next(c)) Ended("header");
      if (c == '\n') return line;
      if (line.size() == kLongestPamLine) Fail(DecodeFailure::kCorrupt, "corrupt: a header line that never ends");
      line.push_back(static_cast<char>(c));
    }
  }

  const char* name_;
  ByteStream stream_;
  const DecodeLimits limits_;
  Layout layout_;
  ImageInfo info_;
};

}  // namespace

std::unique_ptr<ImageDecoder> OpenPnmDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<PnmDecoder>(source, limits, ImageFormat::kPnm);
}

std::unique_ptr<ImageDecoder> OpenPamDecoder(ByteSource& source, const DecodeLimits& limits) {
  return std::make_unique<PnmDecoder>(source, limits, ImageFormat::kPam);
}

}  // namespace pic2bmp
