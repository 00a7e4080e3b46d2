#pragma once

// For the picture makers and the tests that damage their files: numbers
// written in the byte orders the formats store them in.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pic2bmp::test {

// Appends the low `size` bytes of `value`, least significant first.
inline void AppendLe(std::vector<uint8_t>& out, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Appends them most significant first.
inline void AppendBe(std::vector<uint8_t>& out, uint32_t value, int size) {
  for (int i = size; i-- > 0;) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites `size` bytes at `at` with `value`, least or most significant
// first.
inline void PutLe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void PutBe(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

}  // namespace pic2bmp::test
