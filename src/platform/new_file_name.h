#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace pic2bmp {

// The new file written beside a target is named after it: "." + the
// target's name + "." + six letters or digits (".tmpPic.bmp.Xy3kQ9"), on
// every system. A file of that name that no running conversion holds was
// left by one that was killed, and the next save in that folder removes it;
// the one pattern keeps that sweep to our own files. For the names of
// either system: bytes on POSIX, UTF-16 on Windows.

namespace new_file_name {

inline constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
inline constexpr size_t kRandomLetters = 6;

template <typename Char>
std::basic_string<Char> Make(std::basic_string_view<Char> folder, std::basic_string_view<Char> base) {
  std::random_device random;
  std::uniform_int_distribution<size_t> letter(0, kLetters.size() - 1);
  std::basic_string<Char> name(folder);
  name += Char('.');
  name += base;
  name += Char('.');
  for (size_t i = 0; i < kRandomLetters; ++i) name += Char(kLetters[letter(random)]);
  return name;
}

template <typename Char>
bool Matches(std::basic_string_view<Char> file_name, std::basic_string_view<Char> base) {
  const size_t prefix = base.size() + 2;
  if (file_name.size() != prefix + kRandomLetters || file_name[0] != Char('.') ||
      file_name.substr(1, base.size()) != base || file_name[prefix - 1] != Char('.')) {
    return false;
  }
  for (const Char c : file_name.substr(prefix)) {
    if (c <= 0 || c > 0x7F || kLetters.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace new_file_name

// A fresh name of that pattern for `base` in `folder` (empty, or a path
// ending in a separator).
inline std::string NewFileName(std::string_view folder, std::string_view base) {
  return new_file_name::Make(folder, base);
}
inline std::u16string NewFileName(std::u16string_view folder, std::u16string_view base) {
  return new_file_name::Make(folder, base);
}

// Whether `file_name` (no folder) is of that pattern for `base`.
inline bool IsNewFileName(std::string_view file_name, std::string_view base) {
  return new_file_name::Matches(file_name, base);
}
inline bool IsNewFileName(std::u16string_view file_name, std::u16string_view base) {
  return new_file_name::Matches(file_name, base);
}

}  // namespace pic2bmp
