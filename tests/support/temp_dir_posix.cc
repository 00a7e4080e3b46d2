// The POSIX part of TempDir and of reading files while others replace them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/temp_dir.h"

namespace pic2bmp::test {

namespace fs = std::filesystem;

fs::path TempDir::MakeFreshFolder(const fs::path& parent) {
  std::string pattern = (parent / "pic2bmp-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder in " + parent.string());
  return pattern;
}

void TempDir::MakeRemovable(const fs::path& path) {
  // Unlinking needs write and search permission on the folder; a folder a
  // test made read-only, or unreadable, is given its owner's back.
  std::error_code ignored;
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
}

std::optional<std::vector<uint8_t>> ReadIfThere(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  ::close(fd);
  return bytes;
}

Text TextOf(const fs::path& path) { return TextFromBytes(path.string()); }

}  // namespace pic2bmp::test
