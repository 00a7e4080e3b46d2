#include "commandline/numeric_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace pic2bmp {
namespace {

constexpr double kTwoTo16 = 65536.0;
constexpr double kTwoTo32 = 4294967296.0;

// Past this an exponent gives infinity or 0 unless the mantissa is about as
// many digits long; the cap keeps the exponent arithmetic from overflowing.
constexpr int64_t kExponentCap = 1'000'000;

Text WithoutBlanks(TextView text) {
  Text kept;
  kept.reserve(text.size());
  for (const char16_t c : text) {
    if (c != u' ' && c != u'\t' && c != u'\n') kept += c;
  }
  return kept;
}

bool IsDecimalDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The digit's value in any radix up to 16, or -1 for a non-digit.
int DigitValue(char16_t c) {
  if (IsDecimalDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// `text` starts right after "&H" or "&O".
double RadixLiteral(TextView text, int radix) {
  // A double holds every value up to 2^53 exactly, so the 32-bit range is
  // exact and anything larger still compares as too large.
  double value = 0;
  size_t digits = 0;
  for (; digits < text.size(); ++digits) {
    const int digit = DigitValue(text[digits]);
    if (digit < 0 || digit >= radix) break;
    value = value * radix + digit;
  }
  if (digits == 0) return 0;
  if (value >= kTwoTo32) return value;
  const bool long_suffix = digits < text.size() && text[digits] == u'&';
  const bool fits_16_bits = radix == 16 ? digits <= 4 : digits <= 6 && value < kTwoTo16;
  if (!long_suffix && fits_16_bits) return value >= kTwoTo16 / 2 ? value - kTwoTo16 : value;
  return value >= kTwoTo32 / 2 ? value - kTwoTo32 : value;
}

double DecimalLiteral(TextView text) {
  size_t i = 0;
  const auto at = [&](size_t k) { return k < text.size() ? text[k] : u'\0'; };

  const bool negative = at(i) == u'-';
  if (at(i) == u'+' || at(i) == u'-') ++i;

  // Written out again in the one form the conversion below accepts. `order`
  // roughly counts the places between the point and the first non-zero
  // digit (negative right of the point); it only has to tell a value too
  // large for a double from one too small.
  std::string number = negative ? "-" : "";
  int64_t order = 0;
  bool seen_non_zero = false;
  const size_t integer_start = i;
  for (; IsDecimalDigit(at(i)); ++i) {
    seen_non_zero = seen_non_zero || text[i] != u'0';
    if (seen_non_zero) ++order;
    number += static_cast<char>(text[i]);
  }
  if (i == integer_start) number += '0';
  number += '.';
  if (at(i) == u'.') {
    for (++i; IsDecimalDigit(at(i)); ++i) {
      if (!seen_non_zero) --order;
      seen_non_zero = seen_non_zero || text[i] != u'0';
      number += static_cast<char>(text[i]);
    }
  }
  number += '0';
  // Also covers a text without digits: nothing in front reads as 0.
  if (!seen_non_zero) return 0;

  const char16_t marker = at(i);
  if (marker == u'E' || marker == u'e' || marker == u'D' || marker == u'd') {
    size_t k = i + 1;
    const bool negative_exponent = at(k) == u'-';
    if (at(k) == u'+' || at(k) == u'-') ++k;
    // An exponent marker without digits does not belong to the number.
    if (IsDecimalDigit(at(k))) {
      int64_t exponent = 0;
      for (; IsDecimalDigit(at(k)); ++k) exponent = std::min(exponent * 10 + (text[k] - u'0'), kExponentCap);
      if (negative_exponent) exponent = -exponent;
      number += 'e' + std::to_string(exponent);
      order += exponent;
    }
  }

  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc::result_out_of_range) {
    value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -value : value;
  }
  return value;
}

}  // namespace

double NumericValue(TextView text) {
  const Text kept = WithoutBlanks(text);
  if (kept.size() >= 2 && kept[0] == u'&') {
    if (kept[1] == u'H' || kept[1] == u'h') return RadixLiteral(TextView(kept).substr(2), 16);
    if (kept[1] == u'O' || kept[1] == u'o') return RadixLiteral(TextView(kept).substr(2), 8);
  }
  return DecimalLiteral(kept);
}

std::optional<int32_t> RoundToInt32(double value) {
  double rounded = std::round(value);  // ties away from zero
  if (std::fabs(value - std::trunc(value)) == 0.5 && std::fmod(rounded, 2.0) != 0) {
    rounded -= std::copysign(1.0, value);
  }
  // NaN fails both comparisons.
  if (!(rounded >= std::numeric_limits<int32_t>::min() && rounded <= std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int32_t>(rounded);
}

}  // namespace pic2bmp
