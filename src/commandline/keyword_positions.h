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
KeywordPositions FindKeywords(const Text& line);

}  // namespace pic2bmp
