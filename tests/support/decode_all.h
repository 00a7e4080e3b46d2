#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/image_decoder.h"
#include "support/rgba_image.h"

namespace pic2bmp::testing {

// Runs the decoder to the end and gathers its rows. Throws std::logic_error
// when rows arrive out of order, twice or not at all: the decoder broke its
// contract, which no test should mistake for a decode error.
RgbaImage DecodeAll(ImageDecoder& decoder);

// Detects the format of `bytes`, opens it and decodes it. Throws DecodeError.
RgbaImage DecodeBytes(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

// The DecodeError's reason when `bytes` fail to open or to decode; nullopt
// when they decode.
std::optional<std::string> DecodeFailure(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});
// The reason when opening alone fails, as for a picture refused from its
// header; nullopt when it opens.
std::optional<std::string> OpenFailure(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

}  // namespace pic2bmp::testing
