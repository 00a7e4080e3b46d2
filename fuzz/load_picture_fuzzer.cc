// Loads the input through the general loader, as the JPG route loads its
// picture: from a file (a memfd, opened by its /proc/self/fd path), so that
// the loader's file handling and its error numbers are in the path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_limits.h"
#include "platform/errors.h"
#include "imaging/picture_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pic2bmp;
  const int fd = ::memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const Text path = TextFromBytes("/proc/self/fd/" + std::to_string(fd));
  try {
    const Picture picture = LoadPicture(SystemFileSystem(), path, kFuzzLimits);
    if (!picture || picture->empty()) std::abort();
  } catch (const RuntimeError& error) {
    if (error.number() != errors::kInvalidPicture.number) std::abort();
  }
  ::close(fd);
  return 0;
}
