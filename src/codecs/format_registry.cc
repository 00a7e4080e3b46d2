// The one table that knows every format. The README's Layout lists the
// five places a new format is added; its row here is one of them.
//
// Where a decoder comes from is the one thing this file is compiled two ways
// for. A picture library linked into the program as a shared object would
// cost every run the time to load and relocate it (libtiff pulls in eight
// codec libraries), though most runs convert a PNG: so the Linux program,
// compiled with PIC2BMP_DECODERS_IN_MODULES, links the decoders of such
// libraries from their modules (libpic2bmp_tiff.so, ...), loaded when the
// first picture of the format comes, and links the others in, JPEG's and
// GIF's from their libraries' static archives, which cost a run nothing
// until it reads such a picture (src/codecs/CMakeLists.txt). Tests, fuzzers,
// benchmarks and the Windows program, whose libraries are all static, link
// every decoder in. The build makes a module of each decoder
// src/codecs/CMakeLists.txt names a MODULE.
#include "codecs/format_registry.h"

#include <array>
#include <iterator>
#include <string>
#include <utility>

#include "platform/program_module.h"

namespace pic2bmp {
namespace {

struct DecoderHome {
  // The decoder linked in; null in the Linux program for one in a module.
  DecoderOpener linked = nullptr;
  // The Linux program's module file that holds the decoder, and the entry
  // it exports (see DecoderModule); null for a decoder linked in everywhere.
  const char* module_file = nullptr;
  const char* module_entry = nullptr;
};

// A decoder with a module of its own: the Linux program's rows name no
// opener of it, so that the program links none of its code.
#ifdef PIC2BMP_DECODERS_IN_MODULES
#define PIC2BMP_IN_MODULE(opener, file, entry) DecoderHome{nullptr, file, entry}
#else
#define PIC2BMP_IN_MODULE(opener, file, entry) DecoderHome{opener, file, entry}
#endif

struct FormatRow {
  ImageFormat format;
  // How messages name it.
  const char* name;
  // Whether a file's first bytes announce it.
  bool (*recognises)(std::span<const uint8_t> head);
  // Whether the JPG route's general loader reads it; the rendering route
  // reads every format.
  bool general_loader;
  // How the usage text names it among what the general loader reads; null
  // for a format it does not name.
  const char* usage_name;
  DecoderHome decoder;
};

// In the order the usage text names them: the general loader's first
// format is named first, the others after it. The order is also the order
// in which the signatures are tried, so a format whose signature another's
// may match goes after it.
constexpr FormatRow kFormats[] = {
    {ImageFormat::kPng, "PNG", LooksLikePng, false, nullptr, {OpenPngDecoder}},
    {ImageFormat::kJpeg, "JPEG", LooksLikeJpeg, true, "JPG", {OpenJpegDecoder}},
    {ImageFormat::kBmp, "BMP", LooksLikeBmp, true, "BMP", {OpenBmpDecoder}},
    {ImageFormat::kGif, "GIF", LooksLikeGif, true, "GIF", {OpenGifDecoder}},
    {ImageFormat::kTiff, "TIFF", LooksLikeTiff, false, nullptr,
     PIC2BMP_IN_MODULE(OpenTiffDecoder, "libpic2bmp_tiff.so", "pic2bmp_tiff_module")},
    {ImageFormat::kWebp, "WebP", LooksLikeWebp, false, nullptr,
     PIC2BMP_IN_MODULE(OpenWebpDecoder, "libpic2bmp_webp.so", "pic2bmp_webp_module")},
    {ImageFormat::kJpeg2000, "JPEG 2000", LooksLikeJpeg2000, false, nullptr,
     PIC2BMP_IN_MODULE(OpenJpeg2000Decoder, "libpic2bmp_jpeg2000.so", "pic2bmp_jpeg2000_module")},
    {ImageFormat::kAvif, "AVIF", LooksLikeAvif, false, nullptr,
     PIC2BMP_IN_MODULE(OpenAvifDecoder, "libpic2bmp_avif.so", "pic2bmp_avif_module")},
    {ImageFormat::kHeic, "HEIC", LooksLikeHeic, false, nullptr,
     PIC2BMP_IN_MODULE(OpenHeicDecoder, "libpic2bmp_heic.so", "pic2bmp_heic_module")},
    {ImageFormat::kJpegXl, "JPEG XL", LooksLikeJpegXl, false, nullptr,
     PIC2BMP_IN_MODULE(OpenJpegXlDecoder, "libpic2bmp_jpegxl.so", "pic2bmp_jpegxl_module")},
    // An icon's directory starts as a box of 256 or 512 bytes would, so the
    // formats of boxes (AVIF's and HEIC's ftyp) are tried before it.
    {ImageFormat::kIco, "ICO", LooksLikeIco, true, "ICO", {OpenIcoDecoder}},
    {ImageFormat::kCur, "CUR", LooksLikeCur, true, "CUR", {OpenIcoDecoder}},
    {ImageFormat::kPnm, "PNM", LooksLikePnm, true, "PNM", {OpenPnmDecoder}},
    {ImageFormat::kPam, "PAM", LooksLikePam, false, nullptr, {OpenPamDecoder}},
    {ImageFormat::kQoi, "QOI", LooksLikeQoi, false, nullptr, {OpenQoiDecoder}},
    // No signature: its header is only plausible, so it is tried last.
    {ImageFormat::kTga, "TGA", LooksLikeTga, false, nullptr, {OpenTgaDecoder}},
};

static_assert(
    [] {
      for (const FormatRow& row : kFormats) {
        if (row.general_loader != (row.usage_name != nullptr)) return false;
      }
      return true;
    }(),
    "the usage text names what the general loader reads, and only that");

constexpr auto kFormatsInOrder = [] {
  std::array<ImageFormat, std::size(kFormats)> formats{};
  for (size_t i = 0; i < formats.size(); ++i) formats[i] = kFormats[i].format;
  return formats;
}();

const FormatRow* RowOf(ImageFormat format) {
  for (const FormatRow& row : kFormats) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

#ifdef PIC2BMP_DECODERS_IN_MODULES

// The module of the decoder of row `index`, loaded when the first picture of
// the format comes, and never unloaded: the decoders it opens and the error
// handlers its library installs point into its code. One function-local
// static a row, so that loading it once needs no lock of ours.
template <size_t index>
const ProgramModule<DecoderModule>& LoadedModuleOfRow() {
  static const ProgramModule<DecoderModule> loaded = LoadProgramModule<DecoderModule>(
      kFormats[index].decoder.module_file, kFormats[index].decoder.module_entry,
      std::string("pic2bmp's ") + kFormats[index].name + " module", PIC2BMP_VERSION);
  return loaded;
}

template <size_t... index>
constexpr auto ModuleLoaders(std::index_sequence<index...>) {
  return std::array{&LoadedModuleOfRow<index>...};
}

const ProgramModule<DecoderModule>& LoadedModule(const FormatRow& row) {
  static constexpr auto kLoaders = ModuleLoaders(std::make_index_sequence<std::size(kFormats)>{});
  return kLoaders[static_cast<size_t>(&row - kFormats)]();
}

#endif

std::unique_ptr<ImageDecoder> OpenDecoderOf(const FormatRow& row, ByteSource& source, const DecodeLimits& limits) {
#ifdef PIC2BMP_DECODERS_IN_MODULES
  if (!row.decoder.linked) {
    const ProgramModule<DecoderModule>& loaded = LoadedModule(row);
    if (!loaded.table) {
      throw DecodeError(DecodeFailure::kUnsupported,
                        std::string("this build cannot read ") + row.name + ": " + loaded.problem);
    }
    return loaded.table->open(source, limits);
  }
#endif
  return row.decoder.linked(source, limits);
}

}  // namespace

std::span<const ImageFormat> ImageFormats() { return kFormatsInOrder; }

const char* ImageFormatName(ImageFormat format) {
  const FormatRow* row = RowOf(format);
  return row ? row->name : "unknown";
}

std::optional<ImageFormat> DetectImageFormat(std::span<const uint8_t> head) {
  for (const FormatRow& row : kFormats) {
    if (row.recognises(head)) return row.format;
  }
  return std::nullopt;
}

std::unique_ptr<ImageDecoder> OpenImageDecoder(ByteSource& source, const DecodeLimits& limits) {
  // Enough for every signature, and for the BMP info header size after "BM";
  // an ISO base media file (AVIF, HEIC) lists its brands in its first box,
  // which encoders make 20 to 40 bytes long, and may make longer.
  uint8_t head[256];
  const size_t got = source.Read(head, sizeof head);
  if (!source.error().empty()) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: " + source.error());
  if (!source.Seek(0)) throw DecodeError(DecodeFailure::kReadError, "cannot read the file: seek failed");
  const auto format = DetectImageFormat({head, got});
  if (!format) {
    throw DecodeError(DecodeFailure::kUnknownFormat,
                      got == 0 ? "the file is empty" : "not a picture in a format this program reads");
  }
  return OpenDecoderOf(*RowOf(*format), source, limits);
}

bool GeneralLoaderReads(ImageFormat format) {
  const FormatRow* row = RowOf(format);
  return row && row->general_loader;
}

std::string GeneralLoaderFormatsInUsage() {
  std::string first, others;
  for (const FormatRow& row : kFormats) {
    if (!row.general_loader) continue;
    if (first.empty()) {
      first = row.usage_name;
    } else {
      others += (others.empty() ? "" : ", ") + std::string(row.usage_name);
    }
  }
  return others.empty() ? first : first + " (or " + others + ")";
}

}  // namespace pic2bmp
