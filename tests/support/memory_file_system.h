#pragma once

// For tests only: a file system in memory, whose faults a test chooses.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/file_system.h"

namespace pic2bmp::test {

class MemoryFileSystem : public FileSystem {
 public:
  // What goes wrong, chosen by the test; nothing by default.
  struct Faults {
    // StartReplacing fails with this, as creating the replacement file would.
    std::optional<FileFailure> create;
    // The disk holds this many bytes of replacement files; a write beyond
    // fails with kDiskFull.
    std::optional<size_t> space;
    // Each write takes at most this many bytes, as a short write does.
    size_t longest_write = SIZE_MAX;
    bool flush_fails = false;
    bool rename_fails = false;
    // Replacement files are written in order only, as on a system without
    // WriteAt.
    bool in_order_only = false;
  };

  // `separator` separates folders: "/" as on POSIX, or "\" as on Windows.
  explicit MemoryFileSystem(char16_t separator = u'/');

  // The root (a name made of the separator alone) exists from the start; a
  // file or folder goes only into a folder that exists, but for a drive
  // ("C:"), which may be added as a folder of its own.
  void AddFolder(const Text& path);
  void AddFile(const Text& path, std::vector<uint8_t> bytes, bool read_only = false);
  // The bytes of the file at `path`, if there is one.
  std::optional<std::vector<uint8_t>> BytesOf(const Text& path) const;
  // Every file, replacement files still being written included.
  std::set<Text> FileNames() const;

  Faults faults;

  char16_t FolderSeparator() const override { return separator_; }
  std::unique_ptr<ByteSource> OpenForReading(const Text& path) override;
  std::unique_ptr<ReplacementFile> StartReplacing(const Text& target) override;
  bool WritesAtOffsets() const override { return !faults.in_order_only; }
  Text CurrentDirectory() override { return current_directory_; }
  bool SetCurrentDirectory(const Text& directory) override;

 private:
  struct File {
    std::vector<uint8_t> bytes;
    bool read_only = false;
  };
  class MemoryReplacementFile;

  // `path` made absolute against the current directory.
  Text Absolute(const Text& path) const;
  // The folder `path` is in ("" for the root itself).
  Text FolderOf(const Text& absolute) const;
  bool FolderExists(const Text& absolute) const { return folders_.count(absolute) != 0; }

  char16_t separator_;
  std::set<Text> folders_;
  std::map<Text, File> files_;
  Text current_directory_;
  size_t used_by_replacement_files_ = 0;
  int replacement_files_made_ = 0;
};

}  // namespace pic2bmp::test
