#include "support/encode_jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace pic2bmp::test {
namespace {

// The bytes OpenJPEG writes, at the position it moves to (it goes back to
// fill in the lengths of the JP2 boxes).
struct Output {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T size, void* user) {
  auto* out = static_cast<Output*>(user);
  if (out->bytes.size() < out->position + size) out->bytes.resize(out->position + size);
  std::memcpy(out->bytes.data() + out->position, buffer, size);
  out->position += size;
  return size;
}
OPJ_OFF_T Skip(OPJ_OFF_T count, void* user) {
  auto* out = static_cast<Output*>(user);
  out->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(out->position) + count);
  return count;
}
OPJ_BOOL Seek(OPJ_OFF_T position, void* user) {
  static_cast<Output*>(user)->position = static_cast<size_t>(position);
  return OPJ_TRUE;
}

int32_t Stored(uint8_t value, int bits, bool is_signed) {
  const uint32_t wide = uint32_t{value} << 8 | value;
  const int32_t stored = static_cast<int32_t>(bits <= 8 ? value >> (8 - bits) : wide >> (16 - bits));
  return is_signed ? stored - (1 << (bits - 1)) : stored;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg2000(const RgbaImage& image, const Jpeg2000Options& options) {
  const bool grey = options.colour == Jpeg2000Colour::kGrey || options.colour == Jpeg2000Colour::kGreyAlpha;
  const bool alpha = options.colour == Jpeg2000Colour::kGreyAlpha || options.colour == Jpeg2000Colour::kRgba;
  const int colours = grey ? 1 : 3;
  const int count = colours + (alpha ? 1 : 0);
  if (options.bits < 1 || options.bits > 16) throw std::invalid_argument("1 to 16 bits a sample");

  opj_image_cmptparm_t parameters[4] = {};
  for (int c = 0; c < count; ++c) {
    const uint32_t step = c > 0 && c < colours ? options.subsampling : 1;
    parameters[c].dx = parameters[c].dy = step;
    parameters[c].w = (image.width + step - 1) / step;
    parameters[c].h = (image.height + step - 1) / step;
    parameters[c].prec = static_cast<OPJ_UINT32>(options.bits);
    parameters[c].sgnd = options.is_signed;
  }
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> picture(
      opj_image_create(static_cast<OPJ_UINT32>(count), parameters, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB),
      opj_image_destroy);
  if (!picture) throw std::invalid_argument("OpenJPEG cannot make the picture");
  picture->x1 = image.width;
  picture->y1 = image.height;
  for (int c = 0; c < count; ++c) {
    opj_image_comp_t& component = picture->comps[c];
    const int channel = c < colours ? c : 3;
    component.alpha = c >= colours;
    for (uint32_t y = 0; y < component.h; ++y) {
      for (uint32_t x = 0; x < component.w; ++x) {
        component.data[size_t{y} * component.w + x] =
            Stored(image.at(x * component.dx, y * component.dy)[channel], options.bits, options.is_signed);
      }
    }
  }

  opj_cparameters_t coding;
  opj_set_default_encoder_parameters(&coding);
  int resolutions = 1;
  const uint32_t side = std::min(options.tile ? options.tile : image.width, image.height);
  while (resolutions < 6 && (uint32_t{1} << resolutions) <= side) ++resolutions;
  coding.numresolution = options.resolutions ? options.resolutions : resolutions;
  coding.tcp_numlayers = options.layers;
  for (int layer = 0; layer < options.layers; ++layer) {
    coding.tcp_rates[layer] = options.lossy ? 20.0f * static_cast<float>(options.layers - layer) : 0;
  }
  coding.cp_disto_alloc = 1;
  coding.irreversible = options.lossy;
  coding.tcp_mct = colours == 3 && options.subsampling == 1 ? 1 : 0;
  if (options.tile) {
    coding.tile_size_on = OPJ_TRUE;
    coding.cp_tdx = coding.cp_tdy = static_cast<int>(options.tile);
  }

  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(
      opj_create_compress(options.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2), opj_destroy_codec);
  std::string error;
  opj_set_error_handler(
      codec.get(), [](const char* message, void* user) { *static_cast<std::string*>(user) += message; }, &error);
  opj_set_warning_handler(
      codec.get(), [](const char*, void*) {}, nullptr);
  opj_set_info_handler(
      codec.get(), [](const char*, void*) {}, nullptr);
  if (!opj_setup_encoder(codec.get(), &coding, picture.get())) {
    throw std::invalid_argument("OpenJPEG cannot encode so: " + error);
  }
  Output out;
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE),
                                                                opj_stream_destroy);
  opj_stream_set_user_data(stream.get(), &out, nullptr);
  opj_stream_set_write_function(stream.get(), Write);
  opj_stream_set_skip_function(stream.get(), Skip);
  opj_stream_set_seek_function(stream.get(), Seek);
  if (!opj_start_compress(codec.get(), picture.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get())) {
    throw std::invalid_argument("OpenJPEG cannot encode the picture: " + error);
  }
  stream.reset();
  return out.bytes;
}

}  // namespace pic2bmp::test
