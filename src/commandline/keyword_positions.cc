#include "commandline/keyword_positions.h"

#include <limits>

namespace pic2bmp {
namespace {

// 1-based position of the first occurrence, 0 when there is none or when it
// does not fit a 16-bit position.
int64_t Find(const Text& line, TextView keyword) {
  const size_t index = line.find(keyword);
  if (index == Text::npos || index + 1 > static_cast<size_t>(std::numeric_limits<int16_t>::max())) return 0;
  return static_cast<int64_t>(index) + 1;
}

}  // namespace

KeywordPositions FindKeywords(const Text& line) {
  return {Find(line, kFilePngKeyword), Find(line, kFileJpgKeyword), Find(line, kBackKeyword)};
}

}  // namespace pic2bmp
