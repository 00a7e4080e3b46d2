#include "support/hand_deflate.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

namespace pic2bmp::test {

void DeflateWriter::Bits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) Bit(value >> i & 1);
}

void DeflateWriter::Symbol(const std::vector<int>& lengths, int symbol) {
  int code = 0;
  for (int length = 1; length <= 15; ++length) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] != length) continue;
      if (static_cast<int>(s) == symbol) {
        for (int i = length - 1; i >= 0; --i) Bit(code >> i & 1);
        return;
      }
      ++code;
    }
    code <<= 1;
  }
  throw std::invalid_argument("symbol " + std::to_string(symbol) + " has no code");
}

void DeflateWriter::DynamicHeader(bool last, const std::vector<int>& literals, const std::vector<int>& distances,
                                  std::vector<int> precode) {
  if (precode.empty()) {
    precode.assign(19, 0);
    std::fill_n(precode.begin(), 16, 4);
  }
  Bits(last, 1);
  Bits(2, 2);
  Bits(static_cast<uint32_t>(literals.size() - 257), 5);
  Bits(static_cast<uint32_t>(distances.size() - 1), 5);
  Bits(15, 4);
  for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) Bits(precode[symbol], 3);
  for (int length : literals) Symbol(precode, length);
  for (int length : distances) Symbol(precode, length);
}

void DeflateWriter::Stored(bool last, const std::vector<uint8_t>& data) {
  Bits(last, 1);
  Bits(0, 2);
  while (bits_ != 0) Bit(0);
  const auto size = static_cast<uint32_t>(data.size());
  Bits(size | (~size & 0xFFFF) << 16, 32);
  for (uint8_t byte : data) Bits(byte, 8);
}

std::vector<uint8_t> DeflateWriter::Zlib(const std::vector<uint8_t>& data) const {
  std::vector<uint8_t> out = bytes_;
  if (bits_ > 0) out.push_back(partial_);
  out.insert(out.begin(), {0x78, 0x01});
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>((b << 16 | a) >> shift));
  return out;
}

void DeflateWriter::Bit(uint32_t bit) {
  partial_ |= static_cast<uint8_t>(bit << bits_);
  if (++bits_ == 8) {
    bytes_.push_back(partial_);
    partial_ = 0;
    bits_ = 0;
  }
}

namespace {

// Code lengths: `given` for the symbols it names, 0 for the rest of `count`.
std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> given) {
  std::vector<int> lengths(count, 0);
  for (auto [symbol, length] : given) lengths[symbol] = length;
  return lengths;
}

}  // namespace

std::vector<HandMadeStream> DeflateCornerCases() {
  const std::vector<uint8_t> rows(20, 0);
  // Zeros and an end of block, in a literal/length code that is complete.
  const auto complete = Lengths(257, {{0, 1}, {1, 2}, {256, 2}});
  const auto incomplete = Lengths(257, {{0, 1}, {256, 2}});
  // The zeros in a last dynamic block, those `before` has not written.
  const auto dynamic = [&](const std::vector<int>& literals, const std::vector<int>& distances,
                           const std::vector<int>& precode = {},
                           const std::function<int(DeflateWriter&)>& before = {}) {
    DeflateWriter out;
    const int written = before ? before(out) : 0;
    out.DynamicHeader(true, literals, distances, precode);
    for (int i = written; i < 20; ++i) out.Symbol(literals, 0);
    if (literals[256] != 0) out.Symbol(literals, 256);
    return out.Zlib(rows);
  };
  // Empty stored blocks, as a flush writes them, around a sound block of
  // one zero.
  const auto flushed = [&](DeflateWriter& out) {
    out.Stored(false, {});
    out.Stored(false, {});
    out.DynamicHeader(false, complete, {1, 1});
    out.Symbol(complete, 0);
    out.Symbol(complete, 256);
    out.Stored(false, {});
    return 1;
  };
  // A fixed-code block: a zero, a match of the length and distance codes
  // given, and the zeros.
  const auto fixed = [&](int length_code, int distance_code) {
    std::vector<int> literals(288, 8);
    std::fill(literals.begin() + 144, literals.begin() + 256, 9);
    std::fill(literals.begin() + 256, literals.begin() + 280, 7);
    DeflateWriter out;
    out.Bits(1, 1);
    out.Bits(1, 2);
    out.Symbol(literals, 0);
    out.Symbol(literals, length_code);
    out.Symbol(std::vector<int>(32, 5), distance_code);
    for (int i = 0; i < 20; ++i) out.Symbol(literals, 0);
    out.Symbol(literals, 256);
    return out.Zlib(rows);
  };
  std::vector<int> short_precode(19, 0);
  std::fill_n(short_precode.begin(), 15, 4);
  std::vector<int> full_precode(19, 0);
  std::fill_n(full_precode.begin(), 17, 4);
  return {
      {"complete codes", dynamic(complete, {1, 1}), true},
      {"one distance code of one bit", dynamic(complete, {1}), true},
      {"no distance codes", dynamic(complete, {0}), true},
      {"only a zero and the end of block", dynamic(Lengths(257, {{0, 1}, {256, 1}}), {0}), true},
      {"incomplete literal/length code", dynamic(incomplete, {1, 1}), false},
      {"incomplete distance code", dynamic(complete, {2, 2}), false},
      {"one distance code of two bits", dynamic(complete, {2}), false},
      {"incomplete code length code", dynamic(complete, {1, 1}, short_precode), false},
      {"oversubscribed code length code", dynamic(complete, {1, 1}, full_precode), false},
      {"oversubscribed literal/length code", dynamic(Lengths(257, {{0, 1}, {1, 1}, {256, 1}}), {1, 1}), false},
      {"oversubscribed distance code", dynamic(complete, {1, 1, 1}), false},
      {"no end-of-block code", dynamic(Lengths(257, {{0, 1}, {1, 1}}), {1, 1}), false},
      {"length code 286", fixed(286, 0), false},
      {"length code 287", fixed(287, 0), false},
      {"distance code 30", fixed(257, 30), false},
      {"distance code 31", fixed(257, 31), false},
      {"distance too far back", fixed(257, 1), false},
      {"sound blocks, then complete codes", dynamic(complete, {1, 1}, {}, flushed), true},
      {"sound blocks, then an incomplete literal/length code", dynamic(incomplete, {1, 1}, {}, flushed), false},
      {"sound blocks, then an incomplete distance code", dynamic(complete, {2, 2}, {}, flushed), false},
  };
}

}  // namespace pic2bmp::test
