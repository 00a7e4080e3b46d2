#pragma once

#include <filesystem>

#include "support/run_program.h"

namespace pic2bmp::test {

// Options for running the program on input that may try to make it take
// too much: in `working_directory`, with no display, killed after 20
// seconds, and held to 256 MiB of address space by RLIMIT_AS (under
// AddressSanitizer, whose shadow memory alone reserves terabytes, each
// allocation is capped at 256 MiB instead). A well-behaved run of pic2bmp
// needs a small fraction of either.
ProgramOptions BoundedRun(const std::filesystem::path& working_directory);

}  // namespace pic2bmp::test
