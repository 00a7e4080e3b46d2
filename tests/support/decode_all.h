#pragma once

#include <gmock/gmock.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "codecs/image_decoder.h"
#include "support/rgba_image.h"

namespace pic2bmp {

// For test output: the reason's name, and the message after it.
void PrintTo(DecodeFailure reason, std::ostream* out);
void PrintTo(const DecodeError& error, std::ostream* out);

}  // namespace pic2bmp

namespace pic2bmp::test {

// Runs the decoder to the end and gathers its rows. Throws std::logic_error
// when rows arrive out of order, twice or not at all: the decoder broke its
// contract, which no test should mistake for a decode error.
RgbaImage DecodeAll(ImageDecoder& decoder);

// Runs the decoder's DecodeScattered to the end and gathers its pixels into
// a clear picture; nullopt when the decoder has no such path. Throws
// std::logic_error when a pixel arrives twice or outside the picture.
std::optional<RgbaImage> DecodeAllScattered(ImageDecoder& decoder);

// Detects the format of `bytes`, opens it and decodes it. Throws DecodeError.
RgbaImage DecodeBytes(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

// The DecodeError when `bytes` fail to open or to decode; nullopt when they
// decode.
std::optional<DecodeError> DecodeErrorOf(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});
// The DecodeError when opening alone fails, as for a picture refused from
// its header; nullopt when it opens.
std::optional<DecodeError> OpenErrorOf(std::span<const uint8_t> bytes, const DecodeLimits& limits = {});

// Matches an std::optional<DecodeError> that holds an error of `reason`.
MATCHER_P(FailsWith, reason, std::string("fails as ") + DecodeFailureName(reason)) {
  if (!arg) {
    *result_listener << "succeeds";
    return false;
  }
  *result_listener << "fails as " << DecodeFailureName(arg->reason()) << ": " << arg->what();
  return arg->reason() == reason;
}

// The same, with exactly `message` for the error report.
MATCHER_P2(FailsSaying, reason, message,
           std::string("fails as ") + DecodeFailureName(reason) + ": " + std::string(message)) {
  if (!arg) {
    *result_listener << "succeeds";
    return false;
  }
  *result_listener << "fails as " << DecodeFailureName(arg->reason()) << ": " << arg->what();
  return arg->reason() == reason && std::string(arg->what()) == std::string(message);
}

}  // namespace pic2bmp::test
