#include "support/encode_jpeg.h"

#include <turbojpeg.h>
// jpeglib.h uses FILE without including its header.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace pic2bmp::test {
namespace {

int Subsampling(const JpegOptions& options) {
  if (options.colour == JpegColour::kGrey) return TJSAMP_GRAY;
  switch (options.subsampling) {
    case JpegSubsampling::k444:
      return TJSAMP_444;
    case JpegSubsampling::k422:
      return TJSAMP_422;
    case JpegSubsampling::k420:
      return TJSAMP_420;
    case JpegSubsampling::k440:
      return TJSAMP_440;
    case JpegSubsampling::k411:
      return TJSAMP_411;
  }
  return TJSAMP_444;
}

struct HandleDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// libjpeg reports an error by calling error_exit, which must not return:
// it jumps back to Rewritten, which throws.
struct Transcoder {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  unsigned char* written = nullptr;
  unsigned long size = 0;
  ~Transcoder() {
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(written);
  }
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  auto* transcoder = static_cast<Transcoder*>(cinfo->client_data);
  cinfo->err->format_message(cinfo, transcoder->message);
  std::longjmp(transcoder->jump, 1);
}

// The same coefficients in a file of the `options` TurboJPEG cannot write,
// as jpegtran rewrites one.
std::vector<uint8_t> Rewritten(const std::vector<uint8_t>& jpeg, const JpegOptions& options) {
  const auto t = std::make_unique<Transcoder>();
  t->in.err = t->out.err = jpeg_std_error(&t->errors);
  t->errors.error_exit = JumpBack;
  t->in.client_data = t->out.client_data = t.get();
  if (setjmp(t->jump)) throw std::runtime_error(std::string("libjpeg: ") + t->message);
  jpeg_create_decompress(&t->in);
  jpeg_create_compress(&t->out);
  jpeg_mem_src(&t->in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&t->in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&t->in);
  jpeg_copy_critical_parameters(&t->in, &t->out);
  t->out.arith_code = options.arithmetic ? TRUE : FALSE;
  t->out.optimize_coding = FALSE;
  t->out.restart_interval = options.restart_interval;
  if (options.progressive) jpeg_simple_progression(&t->out);
  jpeg_mem_dest(&t->out, &t->written, &t->size);
  jpeg_write_coefficients(&t->out, coefficients);
  jpeg_finish_compress(&t->out);
  jpeg_finish_decompress(&t->in);
  return std::vector<uint8_t>(t->written, t->written + t->size);
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const RgbaImage& image, const JpegOptions& options) {
  const bool cmyk = options.colour == JpegColour::kCmyk;
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t{image.width} * image.height * 4);
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const uint8_t r = image.rgba[i], g = image.rgba[i + 1], b = image.rgba[i + 2];
    if (!cmyk) {
      pixels.insert(pixels.end(), {r, g, b});
      continue;
    }
    // Inverted: 255 is no ink. With K' = max(r, g, b) and C' = r * 255 / K',
    // C' * K' / 255 gives r back.
    const unsigned k = std::max({r, g, b});
    auto ink = [k](unsigned c) { return static_cast<uint8_t>(k ? (c * 255 + k / 2) / k : 0); };
    pixels.insert(pixels.end(), {ink(r), ink(g), ink(b), static_cast<uint8_t>(k)});
  }

  std::unique_ptr<void, HandleDestroy> handle(tjInitCompress());
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int flags = options.progressive ? TJFLAG_PROGRESSIVE : 0;
  if (tjCompress2(handle.get(), pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
                  cmyk ? TJPF_CMYK : TJPF_RGB, &jpeg, &size, Subsampling(options), options.quality, flags) != 0) {
    throw std::runtime_error(std::string("tjCompress2: ") + tjGetErrorStr2(handle.get()));
  }
  std::vector<uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  if (options.arithmetic || options.restart_interval) return Rewritten(out, options);
  return out;
}

}  // namespace pic2bmp::test
