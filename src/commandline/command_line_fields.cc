#include "commandline/command_line_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace pic2bmp {
namespace {

// Each value starts one separator character after the end of its keyword.
constexpr int64_t kFilePngValueOffset = 9;
constexpr int64_t kFileJpgValueOffset = 9;
constexpr int64_t kBackValueOffset = 6;

// 1-based positions of the keywords in a line, 0 for a keyword that is
// missing or lies past 32,767 (positions are 16 bits wide).
struct KeywordPositions {
  int64_t png = 0;
  int64_t jpg = 0;
  int64_t back = 0;
};

constexpr int64_t kLastPosition = std::numeric_limits<int16_t>::max();

// The 1-based position of the first occurrence of `keyword` that `counts`
// accepts; 0 when there is none before the 16-bit positions run out.
template <typename Counts>
int64_t FindFirst(const Text& line, TextView keyword, Counts counts) {
  for (size_t index = line.find(keyword); index != Text::npos; index = line.find(keyword, index + 1)) {
    const auto position = static_cast<int64_t>(index) + 1;
    if (position > kLastPosition) return 0;
    if (counts(position)) return position;
  }
  return 0;
}

// True when the occurrence of `keyword` at `position`, in the value that
// starts at `value_start`, touches no space of that value on either side.
bool GluedInValue(const Text& line, TextView keyword, int64_t position, int64_t value_start) {
  const bool space_before = position - 1 >= value_start && line[static_cast<size_t>(position - 2)] == u' ';
  const size_t after = static_cast<size_t>(position - 1) + keyword.size();
  const bool space_after = after < line.size() && line[after] == u' ';
  return !space_before && !space_after;
}

// Each keyword is found by its first (case-sensitive) occurrence that is not
// glued inside a path: on POSIX "/" separates folders, so
// "/data/backups/a.png" holds "/back" and "/srv/fileJPG/b.jpg" holds
// "/fileJPG". Where a caller writes a keyword, a space stands before it or
// after it; inside a path neither side is a space. So an occurrence counts
// unless it lies in a path value and has
// - before it, no space of that value (the separator that starts the value
//   does not count: a path may begin with "/back"), and
// - after it, no space (the end of the line is none either).
// A path value is the PNG value (from "/filePNG" + 9 up to "/fileJPG") for
// "/fileJPG" and "/back", and the JPG value (from "/fileJPG" + 9 on) for
// "/back". "/filePNG" has no path before it, and without "/fileJPG" no path
// is known to end before "/back": those are their first occurrences. A
// keyword whose every occurrence is glued is missing. Where no keyword is
// glued inside a path, this is the first occurrence of each.
KeywordPositions FindKeywords(const Text& line) {
  KeywordPositions at;
  at.png = FindFirst(line, kFilePngKeyword, [](int64_t) { return true; });

  const int64_t png_value = at.png + kFilePngValueOffset;
  const auto in_png_value = [&](int64_t position) { return at.png != 0 && position >= png_value; };
  at.jpg = FindFirst(line, kFileJpgKeyword, [&](int64_t position) {
    return !in_png_value(position) || !GluedInValue(line, kFileJpgKeyword, position, png_value);
  });

  // Without "/fileJPG" no value is known to end before "/back".
  if (at.jpg == 0) {
    at.back = FindFirst(line, kBackKeyword, [](int64_t) { return true; });
    return at;
  }
  const int64_t jpg_value = at.jpg + kFileJpgValueOffset;
  at.back = FindFirst(line, kBackKeyword, [&](int64_t position) {
    if (in_png_value(position) && position < at.jpg) {
      return !GluedInValue(line, kBackKeyword, position, png_value);
    }
    if (position >= jpg_value) return !GluedInValue(line, kBackKeyword, position, jpg_value);
    return true;
  });
  return at;
}

// The values cut out of the line, for ReadCommandLineFields.

// The colour is read only when more than two characters follow the
// separator after "/back".
constexpr int64_t kBackMinimumReach = 7;

// A value computed for one step; empty once the step has failed.
using Checked = std::optional<int64_t>;

// Arithmetic on positions is 16-bit: leaving that range fails the step.
Checked Add16(Checked a, int64_t b) {
  if (!a) return std::nullopt;
  const int64_t sum = *a + b;
  if (sum < std::numeric_limits<int16_t>::min() || sum > std::numeric_limits<int16_t>::max()) return std::nullopt;
  return sum;
}

// Up to `count` characters from the 1-based `start`, fewer at the end of the
// line; empty (the step fails) for a start below 1, a negative count, or an
// argument whose arithmetic failed.
std::optional<Text> Substring(const Text& line, Checked start, Checked count) {
  if (!start || !count || *start < 1 || *count < 0) return std::nullopt;
  if (*start > static_cast<int64_t>(line.size())) return Text();
  return line.substr(static_cast<size_t>(*start - 1), static_cast<size_t>(*count));
}

// Only spaces: a tab at either end is kept.
Text Trim(const Text& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == Text::npos) return Text();
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// The number in front of a text, for NumericValue.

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

// A number read from the front of a text: its value, and how many of the
// text's characters it takes (0 when no number stands there).
struct NumberInFront {
  double value = 0;
  size_t length = 0;
};

// `text` starts right after "&H" or "&O"; the length counts the digits and
// the closing "&".
NumberInFront RadixLiteral(TextView text, int radix) {
  // A double holds every value up to 2^53 exactly, so the 32-bit range is
  // exact and anything larger still compares as too large.
  double value = 0;
  size_t digits = 0;
  for (; digits < text.size(); ++digits) {
    const int digit = DigitValue(text[digits]);
    if (digit < 0 || digit >= radix) break;
    value = value * radix + digit;
  }
  if (digits == 0) return {};
  const bool long_suffix = digits < text.size() && text[digits] == u'&';
  const size_t length = digits + (long_suffix ? 1 : 0);
  if (value >= kTwoTo32) return {value, length};
  const bool fits_16_bits = radix == 16 ? digits <= 4 : digits <= 6 && value < kTwoTo16;
  if (!long_suffix && fits_16_bits) return {value >= kTwoTo16 / 2 ? value - kTwoTo16 : value, length};
  return {value >= kTwoTo32 / 2 ? value - kTwoTo32 : value, length};
}

NumberInFront DecimalLiteral(TextView text) {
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
  bool seen_digit = false;
  bool seen_non_zero = false;
  const size_t integer_start = i;
  for (; IsDecimalDigit(at(i)); ++i) {
    seen_digit = true;
    seen_non_zero = seen_non_zero || text[i] != u'0';
    if (seen_non_zero) ++order;
    number += static_cast<char>(text[i]);
  }
  if (i == integer_start) number += '0';
  number += '.';
  if (at(i) == u'.') {
    for (++i; IsDecimalDigit(at(i)); ++i) {
      seen_digit = true;
      if (!seen_non_zero) --order;
      seen_non_zero = seen_non_zero || text[i] != u'0';
      number += static_cast<char>(text[i]);
    }
  }
  number += '0';
  // A sign or a point without digits is no number.
  if (!seen_digit) return {};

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
      i = k;
    }
  }
  if (!seen_non_zero) return {0, i};

  double value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc::result_out_of_range) {
    value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return {negative ? -value : value, i};
  }
  return {value, i};
}

// The number at the front of `kept`, a text without blanks.
NumberInFront ReadNumber(TextView kept) {
  if (kept.size() >= 2 && kept[0] == u'&') {
    const char16_t radix = kept[1];
    if (radix == u'H' || radix == u'h' || radix == u'O' || radix == u'o') {
      const NumberInFront literal = RadixLiteral(kept.substr(2), radix == u'H' || radix == u'h' ? 16 : 8);
      return literal.length == 0 ? NumberInFront{} : NumberInFront{literal.value, 2 + literal.length};
    }
  }
  return DecimalLiteral(kept);
}

}  // namespace

CommandLineFields ReadCommandLineFields(const Text& argument_string) {
  const Text line = argument_string.empty() ? Text(kDefaultCommandLine) : argument_string;
  const auto length = static_cast<int64_t>(line.size());
  const auto [png, jpg, back] = FindKeywords(line);

  CommandLineFields fields;
  fields.HasFileJpgKeyword = jpg != 0;
  if (back != 0) {
    const Checked reach = Add16(back, kBackMinimumReach);
    // From the value's start to the end of the line.
    const Checked colour_start = Add16(back, kBackValueOffset);
    const Checked colour_count = length - back - kBackValueOffset + 1;
    const auto colour_text = reach ? Substring(line, colour_start, colour_count) : std::nullopt;
    if (colour_text) {
      fields.BackText = Trim(*colour_text);
      fields.BackTooShort = *reach >= length;
    }
    if (colour_text && !fields.BackTooShort) {
      if (const auto colour = RoundToInt32(NumericValue(fields.BackText))) {
        fields.HasBack = true;
        fields.Back = *colour;
      }
    }
  }

  if (const auto path =
          Substring(line, Add16(png, kFilePngValueOffset), Add16(Add16(jpg, -png), -kFilePngValueOffset))) {
    fields.FilePNG = Trim(*path);
  }

  // Without "/back" the JPG path runs to the end of the line; the line's
  // length is no position, so that arithmetic is not held to 16 bits.
  const Checked jpg_count =
      back != 0 ? Add16(Add16(back, -jpg), -kFileJpgValueOffset) : Checked(length + 1 - jpg - kFileJpgValueOffset);
  if (const auto path = Substring(line, Add16(jpg, kFileJpgValueOffset), jpg_count)) {
    fields.FileJPG = Trim(*path);
  }
  return fields;
}

double NumericValue(TextView text) { return ReadNumber(WithoutBlanks(text)).value; }

NumberExtent ExtentOfNumber(TextView text) {
  const Text kept = WithoutBlanks(text);
  const size_t length = ReadNumber(kept).length;
  if (length == 0) return NumberExtent::kNoNumber;
  return length == kept.size() ? NumberExtent::kWholeText : NumberExtent::kNumberInFront;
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
