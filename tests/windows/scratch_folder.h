#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"

namespace pic2bmp::test {

// A folder a test makes, on whichever drive, and removes again with all it
// holds, read-only files too.
class ScratchFolder {
 public:
  // Exactly `path`, with the folders above it that are missing. It must not
  // exist yet: a test that needs a fixed folder, as the program's built-in
  // line names one, must not run over files that are not its own. Throws
  // std::runtime_error.
  explicit ScratchFolder(std::filesystem::path path);
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  std::filesystem::path outermost_;  // the first folder it made
};

// A name in `parent` that no other test process uses.
std::filesystem::path UniqueName(const std::filesystem::path& parent);

// The user's temporary folder: on drive C: in a Wine prefix.
std::filesystem::path TemporaryFolder();
// A folder of the Unix side, which Wine shows as drive Z:.
std::filesystem::path UnixTemporaryFolder();

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
std::set<std::wstring> NamesIn(const std::filesystem::path& folder);

// A path as the program's text, and as a command line holds it.
Text TextOf(const std::filesystem::path& path);

}  // namespace pic2bmp::test
