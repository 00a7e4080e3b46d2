#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bmp_file.h"
#include "support/run_program.h"

namespace pic2bmp::test {

// Many conversions into one folder at once, while a reader reads the bitmap
// over and over as a caller would: the way to see that a bitmap is replaced
// whole, never torn or mixed, and that no conversion fails because another
// is writing the same bitmap.
struct ConcurrentConversions {
  int processes = 0;  // each converts a picture of its own, `rounds` times
  int rounds = 0;
  std::chrono::milliseconds timeout = std::chrono::minutes(1);  // for each conversion
  // The reader's pause after each read, with the file closed, for a system
  // where a file that is open cannot be replaced.
  std::chrono::milliseconds pause_between_reads{0};
};

struct ConcurrentOutcome {
  BitmapsBySize expected;  // each picture's bitmap
  std::vector<std::vector<ProgramResult>> runs;  // by picture, one a round
  int reads = 0;  // reads that found a bitmap
  std::vector<std::string> bad_reads;  // why a read was none of the bitmaps
};

// Writes the pictures into `folder`, opaque PNGs of distinct sizes, so that
// a bitmap's size tells which it is and its pixels must then be that
// picture's exactly, and converts them all at once on the PNG route.
ConcurrentOutcome ConvertConcurrently(const std::filesystem::path& folder, const ConcurrentConversions& plan);

}  // namespace pic2bmp::test
