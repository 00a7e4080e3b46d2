#include "codecs/png/png_reading.h"

#include <algorithm>

namespace pic2bmp {
namespace {

constexpr int kLongestCode = 15;

// Bits lowest first: the lead, then the bytes.
class BitReader {
 public:
  BitReader(uint64_t lead, unsigned lead_bits, const uint8_t* data, size_t size)
      : data_(data), size_(size), buffer_(lead), count_(lead_bits) {}

  // The next `count` bits (at most 16); false once they run past the data.
  bool Take(unsigned count, uint32_t& value) {
    if (count_ < count) Fill();
    if (count_ < count) return false;
    value = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
    Drop(count);
    return true;
  }

  // The next `count` bits without taking them, zeros past the data.
  uint32_t Peek(unsigned count) {
    if (count_ < count) Fill();
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
  }

  bool Drop(unsigned count) {
    if (count_ < count) Fill();
    if (count_ < count) return false;
    buffer_ = count == 64 ? 0 : buffer_ >> count;
    count_ -= count;
    taken_ += count;
    return true;
  }

  uint64_t taken() const { return taken_; }

 private:
  void Fill() {
    while (count_ <= 56 && at_ < size_) {
      buffer_ |= uint64_t{data_[at_++]} << count_;
      count_ += 8;
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  uint64_t buffer_;
  unsigned count_;
  uint64_t taken_ = 0;
};

// zlib's rules for a code given by its lengths: none oversubscribed, and
// none incomplete but for a single code of one bit where `lone_bit_allowed`
// (or no code at all, which zlib takes for distances).
bool AllowedCode(const uint8_t* lengths, size_t count, bool lone_bit_allowed) {
  int per_length[kLongestCode + 1] = {};
  for (size_t i = 0; i < count; ++i) ++per_length[lengths[i]];
  int longest = kLongestCode;
  while (longest > 0 && per_length[longest] == 0) --longest;
  if (longest == 0) return lone_bit_allowed;
  int left = 1;
  for (int length = 1; length <= kLongestCode; ++length) {
    left = left * 2 - per_length[length];
    if (left < 0) return false;
  }
  return left == 0 || (lone_bit_allowed && longest == 1);
}

// The code-length code, looked up 7 bits at a time: each entry is the
// symbol and its length. Only built from a complete code.
class CodeLengthCode {
 public:
  explicit CodeLengthCode(const uint8_t (&lengths)[19]) {
    uint32_t code = 0;
    for (unsigned length = 1; length <= 7; ++length, code <<= 1) {
      for (uint8_t symbol = 0; symbol < 19; ++symbol) {
        if (lengths[symbol] != length) continue;
        uint32_t reversed = 0;
        for (unsigned i = 0; i < length; ++i) reversed |= (code >> i & 1) << (length - 1 - i);
        for (uint32_t fill = reversed; fill < 128; fill += 1u << length) table_[fill] = {symbol, uint8_t(length)};
        ++code;
      }
    }
  }

  bool Decode(BitReader& bits, unsigned& symbol) const {
    const Entry entry = table_[bits.Peek(7)];
    symbol = entry.symbol;
    return bits.Drop(entry.length);
  }

 private:
  struct Entry {
    uint8_t symbol = 0;
    uint8_t length = 0;
  };
  Entry table_[128];
};

bool ReadDynamicCodes(BitReader& bits) {
  uint32_t literals, distances, code_lengths;
  if (!bits.Take(5, literals) || !bits.Take(5, distances) || !bits.Take(4, code_lengths)) return false;
  literals += 257;
  distances += 1;
  code_lengths += 4;
  if (literals > 286 || distances > 30) return false;
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  uint8_t code_length_lengths[19] = {};
  for (uint32_t i = 0; i < code_lengths; ++i) {
    uint32_t length;
    if (!bits.Take(3, length)) return false;
    code_length_lengths[kOrder[i]] = static_cast<uint8_t>(length);
  }
  if (!AllowedCode(code_length_lengths, 19, false)) return false;
  const CodeLengthCode code(code_length_lengths);
  // The literal/length and distance lengths are one sequence: a repeat may
  // run from one into the other.
  uint8_t lengths[286 + 30];
  const uint32_t total = literals + distances;
  for (uint32_t at = 0; at < total;) {
    unsigned symbol;
    if (!code.Decode(bits, symbol)) return false;
    if (symbol < 16) {
      lengths[at++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint32_t repeat;
    uint8_t length = 0;
    if (symbol == 16) {
      if (at == 0 || !bits.Take(2, repeat)) return false;
      length = lengths[at - 1];
      repeat += 3;
    } else if (symbol == 17) {
      if (!bits.Take(3, repeat)) return false;
      repeat += 3;
    } else {
      if (!bits.Take(7, repeat)) return false;
      repeat += 11;
    }
    if (at + repeat > total) return false;
    std::fill_n(lengths + at, repeat, length);
    at += repeat;
  }
  return lengths[256] != 0 && AllowedCode(lengths, literals, true) && AllowedCode(lengths + literals, distances, true);
}

}  // namespace

std::optional<DeflateHeader> ReadDeflateHeader(uint64_t lead, unsigned lead_bits, const uint8_t* data, size_t size) {
  BitReader bits(lead, lead_bits, data, size);
  uint32_t last, type;
  if (!bits.Take(1, last) || !bits.Take(2, type)) return std::nullopt;
  if (type == 0) {
    // To the stream's next byte boundary, then the length and its complement.
    uint32_t length, complement;
    const unsigned to_boundary = (lead_bits % 8 + 8 - bits.taken() % 8) % 8;
    if (!bits.Drop(to_boundary) || !bits.Take(16, length) || !bits.Take(16, complement)) {
      return std::nullopt;
    }
    if ((length ^ complement) != 0xFFFF) return std::nullopt;
  } else if (type == 2) {
    if (!ReadDynamicCodes(bits)) return std::nullopt;
  } else if (type != 1) {
    return std::nullopt;
  }
  return DeflateHeader{last == 1};
}

}  // namespace pic2bmp
