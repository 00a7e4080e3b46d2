#include "support/memory_file_system.h"

#include <algorithm>
#include <stdexcept>

namespace pic2bmp::test {
namespace {

// A MemorySource that owns the bytes it reads.
class OwnedBytesSource : public ByteSource {
 public:
  explicit OwnedBytesSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), source_(bytes_) {}
  size_t Read(void* buffer, size_t size) override { return source_.Read(buffer, size); }
  bool Seek(uint64_t position) override { return source_.Seek(position); }
  uint64_t Position() const override { return source_.Position(); }
  uint64_t Size() const override { return source_.Size(); }

 private:
  std::vector<uint8_t> bytes_;
  MemorySource source_;
};

}  // namespace

class MemoryFileSystem::MemoryReplacementFile : public ReplacementFile {
 public:
  MemoryReplacementFile(MemoryFileSystem& files, Text name, Text target)
      : files_(files), name_(std::move(name)), target_(std::move(target)) {}
  ~MemoryReplacementFile() override {
    if (!replaced_) {
      files_.used_by_replacement_files_ -= files_.files_[name_].bytes.size();
      files_.files_.erase(name_);
    }
  }

  size_t Write(std::span<const uint8_t> bytes) override {
    size_t count = std::min(bytes.size(), files_.faults.longest_write);
    if (files_.faults.space) {
      const size_t left = *files_.faults.space - std::min(*files_.faults.space, files_.used_by_replacement_files_);
      if (left == 0) throw FileError(FileFailure::kDiskFull, "No space left on device");
      count = std::min(count, left);
    }
    std::vector<uint8_t>& file = files_.files_[name_].bytes;
    file.insert(file.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    files_.used_by_replacement_files_ += count;
    return count;
  }

  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    std::vector<uint8_t>& file = files_.files_[name_].bytes;
    const size_t end = static_cast<size_t>(offset) + bytes.size();
    const size_t growth = end > file.size() ? end - file.size() : 0;
    if (files_.faults.space && files_.used_by_replacement_files_ + growth > *files_.faults.space) {
      throw FileError(FileFailure::kDiskFull, "No space left on device");
    }
    if (growth != 0) file.resize(end);
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
    files_.used_by_replacement_files_ += growth;
  }

  void Flush() override {
    if (files_.faults.flush_fails) throw FileError(FileFailure::kFailed, "Input/output error");
  }

  void Replace() override {
    if (files_.faults.rename_fails) throw FileError(FileFailure::kAccessDenied, "Permission denied");
    File file = std::move(files_.files_[name_]);
    files_.used_by_replacement_files_ -= file.bytes.size();
    files_.files_.erase(name_);
    files_.files_[target_] = std::move(file);
    replaced_ = true;
  }

 private:
  MemoryFileSystem& files_;
  Text name_;
  Text target_;
  bool replaced_ = false;
};

MemoryFileSystem::MemoryFileSystem(char16_t separator)
    : separator_(separator), folders_{Text(1, separator)}, current_directory_(1, separator) {}

Text MemoryFileSystem::Absolute(const Text& path) const {
  // "C:\..." counts as absolute where "\" separates folders.
  const bool drive = separator_ == u'\\' && path.size() >= 2 && path[1] == u':';
  if (drive || (!path.empty() && path[0] == separator_)) return path;
  Text absolute = current_directory_;
  if (absolute.back() != separator_) absolute += separator_;
  return absolute + path;
}

Text MemoryFileSystem::FolderOf(const Text& absolute) const {
  const size_t last = absolute.find_last_of(separator_);
  if (last == Text::npos) return {};
  return last == 0 ? Text(1, separator_) : absolute.substr(0, last);
}

void MemoryFileSystem::AddFolder(const Text& path) {
  const Text absolute = Absolute(path);
  // A name with no separator in it is a drive ("C:"), which needs no folder.
  const Text folder = FolderOf(absolute);
  if (!folder.empty() && !FolderExists(folder)) throw std::logic_error("AddFolder: no folder to put it in");
  folders_.insert(absolute);
}

void MemoryFileSystem::AddFile(const Text& path, std::vector<uint8_t> bytes, bool read_only) {
  const Text absolute = Absolute(path);
  if (!FolderExists(FolderOf(absolute))) throw std::logic_error("AddFile: no folder to put it in");
  files_[absolute] = File{std::move(bytes), read_only};
}

std::optional<std::vector<uint8_t>> MemoryFileSystem::BytesOf(const Text& path) const {
  const auto found = files_.find(Absolute(path));
  if (found == files_.end()) return std::nullopt;
  return found->second.bytes;
}

std::set<Text> MemoryFileSystem::FileNames() const {
  std::set<Text> names;
  for (const auto& [name, file] : files_) names.insert(name);
  return names;
}

std::unique_ptr<ByteSource> MemoryFileSystem::OpenForReading(const Text& path) {
  const Text absolute = Absolute(path);
  if (FolderExists(absolute)) throw FileError(FileFailure::kAccessDenied, "Is a directory");
  const auto found = files_.find(absolute);
  if (found == files_.end()) throw FileError(FileFailure::kNotFound, "No such file or directory");
  return std::make_unique<OwnedBytesSource>(found->second.bytes);
}

std::unique_ptr<ReplacementFile> MemoryFileSystem::StartReplacing(const Text& target) {
  const Text absolute = Absolute(target);
  if (!FolderExists(FolderOf(absolute))) throw FileError(FileFailure::kNotFound, "No such file or directory");
  if (FolderExists(absolute)) throw FileError(FileFailure::kAccessDenied, "Is a directory");
  const auto old = files_.find(absolute);
  if (old != files_.end() && old->second.read_only) throw FileError(FileFailure::kAccessDenied, "Permission denied");
  if (faults.create) throw FileError(*faults.create, FileFailureName(*faults.create));
  Text name = absolute + u".replacement" + Text(1, static_cast<char16_t>(u'0' + replacement_files_made_++ % 10));
  files_[name] = File{};
  return std::make_unique<MemoryReplacementFile>(*this, std::move(name), absolute);
}

bool MemoryFileSystem::SetCurrentDirectory(const Text& directory) {
  const Text absolute = Absolute(directory);
  if (!FolderExists(absolute)) return false;
  current_directory_ = absolute;
  return true;
}

}  // namespace pic2bmp::test
