#pragma once

#include <cstdint>

#include "platform/text.h"

namespace pic2bmp {

// The keywords of the command line. Each value starts one separator
// character after the end of its keyword.
inline constexpr TextView kFilePngKeyword = u"/filePNG";
inline constexpr TextView kFileJpgKeyword = u"/fileJPG";
inline constexpr TextView kBackKeyword = u"/back";
inline constexpr int64_t kFilePngValueOffset = 9;
inline constexpr int64_t kFileJpgValueOffset = 9;
inline constexpr int64_t kBackValueOffset = 6;

// 1-based positions of the keywords in a line, 0 for a keyword that is
// missing or lies past 32,767 (positions are 16 bits wide).
struct KeywordPositions {
  int64_t png = 0;
  int64_t jpg = 0;
  int64_t back = 0;
};

// Each keyword's first (case-sensitive) occurrence.
KeywordPositions FindKeywords(const Text& line);

}  // namespace pic2bmp
