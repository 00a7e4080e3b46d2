#include "support/bounded_run.h"

#include <cstdlib>
#include <string>

namespace pic2bmp::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr rlim_t kMemoryBytes = rlim_t{256} << 20;

}  // namespace

ProgramOptions BoundedRun(const std::filesystem::path& working_directory) {
  ProgramOptions options;
  options.working_directory = working_directory;
  options.timeout = std::chrono::seconds(20);
  // A conversion never needs a display; without one, nothing can open a window.
  options.environment["DISPLAY"] = std::nullopt;
  options.environment["WAYLAND_DISPLAY"] = std::nullopt;
  if (kAddressSanitizer) {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] = std::string(inherited ? inherited : "") +
                                          ":max_allocation_size_mb=" + std::to_string(kMemoryBytes >> 20);
  } else {
    options.address_space_limit = kMemoryBytes;
  }
  return options;
}

}  // namespace pic2bmp::test
