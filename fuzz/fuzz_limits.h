#pragma once

#include "codecs/image_decoder.h"

namespace pic2bmp {

// The fuzzers' pictures stay within 4 M pixels (16 MiB decoded) and their
// decoders within 64 MiB of working memory, so that they spend their time in
// the decoders' logic rather than in filling memory, and stay far inside
// libFuzzer's memory limit. The program's own limits are only larger numbers
// on the same checks.
inline constexpr DecodeLimits kFuzzLimits{.max_pixels = uint64_t{1} << 22, .max_working_bytes = uint64_t{64} << 20};

}  // namespace pic2bmp
