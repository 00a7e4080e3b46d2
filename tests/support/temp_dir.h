#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"

namespace pic2bmp::test {

// A folder a test makes for itself and removes again, with everything in
// it, when the object is destroyed: read-only files and folders too, which
// a test may leave behind on purpose.
class TempDir {
 public:
  // A fresh folder under the system's temporary folder.
  TempDir();
  // A fresh folder in `parent`, of a name no other test process uses.
  static TempDir In(const std::filesystem::path& parent);
  // Exactly `path`, with the folders above it that are missing, all removed
  // again. It must not exist yet: a test that needs a fixed folder, as the
  // program's built-in line names one, must not run over files that are not
  // its own. Throws std::runtime_error.
  static TempDir At(const std::filesystem::path& path);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  TempDir(std::filesystem::path path, std::filesystem::path outermost);

  // The system's part: a folder of a fresh name made in `parent`, and one
  // file or folder made writable and removable again.
  static std::filesystem::path MakeFreshFolder(const std::filesystem::path& parent);
  static void MakeRemovable(const std::filesystem::path& path);

  std::filesystem::path path_;
  std::filesystem::path outermost_;  // the first folder made: the one removed
};

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Throws std::runtime_error when the file cannot be read.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// The whole of the file at `path` as it is now, or nothing when there is
// none. It is opened as a caller that polls a file opens it, letting other
// processes write, rename and unlink it meanwhile.
std::optional<std::vector<uint8_t>> ReadIfThere(const std::filesystem::path& path);

// The names of everything in `folder`, as PathBytes gives them.
std::set<std::string> NamesIn(const std::filesystem::path& folder);

// A path as the program's text: a POSIX name's bytes decoded as the program
// decodes them, a Windows name's UTF-16 as it is.
Text TextOf(const std::filesystem::path& path);

// A path as the program writes it in a message, and as RunProgram's
// arguments take it: a POSIX name's own bytes, a Windows name in UTF-8.
inline std::string PathBytes(const std::filesystem::path& path) { return BytesFromText(TextOf(path)); }

}  // namespace pic2bmp::test
