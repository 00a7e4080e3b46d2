#include "platform/file_system.h"

#include <random>

namespace pic2bmp {
namespace {

constexpr std::string_view kNameLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kRandomLetters = 6;

template <typename Char>
std::basic_string<Char> MakeReplacementFileName(std::basic_string_view<Char> folder,
                                                std::basic_string_view<Char> base) {
  std::random_device random;
  std::uniform_int_distribution<size_t> letter(0, kNameLetters.size() - 1);
  std::basic_string<Char> name(folder);
  name += Char('.');
  name += base;
  name += Char('.');
  for (size_t i = 0; i < kRandomLetters; ++i) name += Char(kNameLetters[letter(random)]);
  return name;
}

template <typename Char>
bool MatchesReplacementFileName(std::basic_string_view<Char> file_name, std::basic_string_view<Char> base) {
  const size_t prefix = base.size() + 2;
  if (file_name.size() != prefix + kRandomLetters || file_name[0] != Char('.') ||
      file_name.substr(1, base.size()) != base || file_name[prefix - 1] != Char('.')) {
    return false;
  }
  for (const Char c : file_name.substr(prefix)) {
    if (c <= 0 || c > 0x7F || kNameLetters.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

const char* FileFailureName(FileFailure failure) {
  switch (failure) {
    case FileFailure::kNotFound:
      return "not found";
    case FileFailure::kAccessDenied:
      return "access denied";
    case FileFailure::kDiskFull:
      return "disk full";
    case FileFailure::kInvalidName:
      return "invalid name";
    case FileFailure::kFailed:
      return "failed";
  }
  return "unknown";
}

// Reached only through a file system that does not claim WritesAtOffsets().
void ReplacementFile::WriteAt(uint64_t, std::span<const uint8_t>) {
  throw FileError(FileFailure::kFailed, "this file system writes replacement files in order only");
}

std::string ReplacementFileName(std::string_view folder, std::string_view base) {
  return MakeReplacementFileName(folder, base);
}
std::u16string ReplacementFileName(std::u16string_view folder, std::u16string_view base) {
  return MakeReplacementFileName(folder, base);
}

bool IsReplacementFileName(std::string_view file_name, std::string_view base) {
  return MatchesReplacementFileName(file_name, base);
}
bool IsReplacementFileName(std::u16string_view file_name, std::u16string_view base) {
  return MatchesReplacementFileName(file_name, base);
}

Text FileSystem::FullPath(const Text& path) {
  const char16_t separator = FolderSeparator();
  if (path.empty() || path.front() == separator) return path;
  Text full = CurrentDirectory();
  if (full.empty()) return path;
  if (full.back() != separator) full += separator;
  return full + path;
}

}  // namespace pic2bmp
