#include "commandline/command_line_fields.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "commandline/keyword_positions.h"
#include "commandline/numeric_value.h"

namespace pic2bmp {
namespace {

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

}  // namespace

CommandLineFields ReadCommandLineFields(const Text& argument_string) {
  const Text line = argument_string.empty() ? Text(kDefaultCommandLine) : argument_string;
  const auto length = static_cast<int64_t>(line.size());
  const auto [png, jpg, back] = FindKeywords(line);

  CommandLineFields fields;
  if (back != 0) {
    const Checked reach = Add16(back, kBackMinimumReach);
    if (reach && *reach < length) {
      // From the value's start to the end of the line.
      const Checked colour_start = Add16(back, kBackValueOffset);
      const Checked colour_count = length - back - kBackValueOffset + 1;
      if (const auto colour_text = Substring(line, colour_start, colour_count)) {
        if (const auto colour = RoundToInt32(NumericValue(Trim(*colour_text)))) {
          fields.HasBack = true;
          fields.Back = *colour;
        }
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

}  // namespace pic2bmp
