#include "commandline/keyword_positions.h"

#include <limits>

namespace pic2bmp {
namespace {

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

}  // namespace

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

}  // namespace pic2bmp
