#include "commandline/command_line_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pic2bmp {
namespace {

// `head`, then spaces up to the 1-based `position`, where `tail` starts.
Text At(const Text& head, size_t position, const Text& tail) {
  return head + Text(position - 1 - head.size(), u' ') + tail;
}

TEST(CommandLineFieldsTest, ReadsTheFieldsOfALine) {
  struct Case {
    std::string name;
    Text line;
    Text png;
    Text jpg;
    std::optional<Colour> back;
  };
  const std::vector<Case> cases = {
      {"empty line reads the default", u"", u"C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png",
       u"C:\\ZELMIK\\photos\\kestrovia.jpg", 16777215},
      {"a space is not empty", u" ", u"", u"", std::nullopt},
      {"no keywords", u"x", u"", u"", std::nullopt},

      // The fields as callers write them.
      {"hex colour", u"/sport hockey /filePNG C:\\logos\\home.png /fileJPG  /back &H00FFFFFF&", u"C:\\logos\\home.png",
       u"", 16777215},
      {"decimal colour", u"/sport hockey /filePNG C:\\logos\\home.png /fileJPG  /back 255", u"C:\\logos\\home.png", u"",
       255},
      {"jpg only, no colour", u"/sport hockey /filePNG  /fileJPG D:\\pics\\away.jpg", u"", u"D:\\pics\\away.jpg",
       std::nullopt},
      {"spaces around values are trimmed", u"/sport x /filePNG   C:\\a b.png   /fileJPG   /back   &H0000FF00&  ",
       u"C:\\a b.png", u"", 65280},
      {"only spaces are trimmed", u"/filePNG \tC:\\a.png\t /fileJPG \u00A0D:\\b.jpg /back \t255", u"\tC:\\a.png\t",
       u"\u00A0D:\\b.jpg", 255},

      // Fixed offsets and missing keywords.
      {"no separator loses a character", u"/filePNGC:\\a.png /fileJPG /back 123", u":\\a.png", u"", 123},
      {"no /fileJPG", u"/filePNG C:\\a.png", u"", u"C:\\a.png", std::nullopt},
      {"no /fileJPG before /back", u"/filePNG C:\\a.png /back 255", u"", u"C:\\a.png", 255},
      {"wrong order", u"/fileJPG D:\\x.jpg /filePNG C:\\y.png /back 255", u"", u"D:\\x.jpg /filePNG C:\\y.png", 255},
      // The first occurrence counts, wherever it lies, unless it is glued
      // inside a path (below).
      {"the first occurrence counts", u"/filePNG a.png /fileJPG b.jpg /back 1 /back 2", u"a.png", u"b.jpg", 1},
      {"... also in the /sport value", u"/sport /back /filePNG a.png /fileJPG b.jpg /back 255", u"a.png", u"", 0},
      {"... and before /filePNG", u"/fileJPG D:\\x.jpg /filePNG C:\\y.png /fileJPG z /back 255", u"",
       u"D:\\x.jpg /filePNG C:\\y.png /fileJPG z", 255},
      {"... and with no /fileJPG before it", u"x/back 255", u"", u"", 255},
      {"... a space before it, out of order", u"/filePNG a.png /back 255 /fileJPG b.jpg", u"a.png /back 255", u"", 255},
      {"... a space after it", u"/filePNG a.png /fileJPG b.jpg x/back 255", u"a.png", u"b.jpg x", 255},
      {"case differs", u"xx /FILEPNG C:\\a.png /fileJPG D:\\b.jpg /BACK 255", u"PNG C:\\a.png", u"D:\\b.jpg /BACK 255",
       std::nullopt},

      // With "/" between folders a path may hold a keyword: one glued inside
      // it, a space on neither side, is not the keyword.
      {"/back in the PNG path", u"/sport x /filePNG /data/backups/a.png /fileJPG  /back &H00FFFFFF&",
       u"/data/backups/a.png", u"", 16777215},
      {"/back in the JPG path", u"/sport x /filePNG  /fileJPG /srv/backup/b.jpg /back 255", u"", u"/srv/backup/b.jpg",
       255},
      {"/back in the JPG path, /back left out", u"/sport x /filePNG  /fileJPG /srv/backup/b.jpg", u"",
       u"/srv/backup/b.jpg", std::nullopt},
      {"/fileJPG in the PNG path", u"/filePNG C:\\x/fileJPG.png /fileJPG D:\\y.jpg /back 255", u"C:\\x/fileJPG.png",
       u"D:\\y.jpg", 255},
      {"a PNG path starting with /back", u"/filePNG /back/a.png /fileJPG  /back 255", u"/back/a.png", u"", 255},
      {"a PNG path starting with /fileJPG", u"/filePNG /fileJPG/a.png /fileJPG  /back 255", u"/fileJPG/a.png", u"",
       255},
      {"a JPG path starting with /back", u"/filePNG  /fileJPG /back/b.jpg /back 255", u"", u"/back/b.jpg", 255},
      {"a JPG path starting with /back, /back left out", u"/filePNG  /fileJPG /backup.png", u"", u"/backup.png",
       std::nullopt},
      {"a PNG path starting with /back, /back left out", u"/filePNG /backgrounds/a.png /fileJPG b.jpg",
       u"/backgrounds/a.png", u"b.jpg", std::nullopt},
      {"a keyword glued everywhere is missing", u"/filePNG /data/fileJPG/a.png", u"", u"/data/fileJPG/a.png",
       std::nullopt},
      // Without /fileJPG the PNG value is never read, and the JPG value runs
      // from the line's ninth unit: the manual page's example.
      {"no /fileJPG, /filePNG not first", u"/sport x /filePNG /data/logos/home.png /back 255", u"",
       u"/filePNG /data/logos/home.png", 255},
      {"no /fileJPG, /filePNG first", u"/filePNG /data/logos/home.png /back 255", u"", u"/data/logos/home.png", 255},
      {"an empty PNG value of one space", u"/filePNG /fileJPG /data/backups/b.jpg /back 255", u"",
       u"/data/backups/b.jpg", 255},
      {"every keyword as a folder",
       u"/sport x /filePNG /sports/filePNG/fileJPG/backgrounds/a.png /fileJPG /filePNG/fileJPG/back/b.jpg /back 255",
       u"/sports/filePNG/fileJPG/backgrounds/a.png", u"/filePNG/fileJPG/back/b.jpg", 255},
      {"after a space, /back in a path is the keyword", u"/filePNG  /fileJPG /d/my /back/b.jpg /back 255", u"",
       u"/d/my", 0},
      {"/back in a path, the keyword past 32,767", At(u"/filePNG  /fileJPG /srv/backup/b.jpg", 32768, u"/back 255"), u"",
       u"/srv/backup/b.jpg" + Text(32731, u' ') + u"/back 255", std::nullopt},

      // The colour needs three characters after "/back ".
      {"two characters: no colour", u"/back 10", u"", u"", std::nullopt},
      {"three characters", u"/back 255", u"", u"", 255},
      {"a blank counts", u"/back  10", u"", u"", 10},
      {"no number reads as 0", u"/back abc", u"", u"", 0},
      {"number stops", u"/back 12px", u"", u"", 12},

      // Rounding and the 32-bit range.
      {"tie to even, down", u"/back 2.5", u"", u"", 2},
      {"tie to even, up", u"/back 3.5", u"", u"", 4},
      {"negative tie", u"/back -2.5", u"", u"", -2},
      {"exponent", u"/back 1e3", u"", u"", 1000},
      {"negative", u"/back -255", u"", u"", -255},
      {"largest", u"/back 2147483647", u"", u"", 2147483647},
      {"too large", u"/back 2147483648", u"", u"", std::nullopt},
      {"rounds past the largest", u"/back 2147483647.5", u"", u"", std::nullopt},
      {"smallest", u"/back -2147483648", u"", u"", -2147483647 - 1},
      {"too small", u"/back -2147483649", u"", u"", std::nullopt},
      {"far too large", u"/back 1e400", u"", u"", std::nullopt},
      {"a failed colour keeps the paths", u"/filePNG a.png /fileJPG b.jpg /back 1e10", u"a.png", u"b.jpg",
       std::nullopt},

      // Hexadecimal forms.
      {"short hex", u"/back &HFF", u"", u"", 255},
      {"16-bit hex", u"/back &HFFFF", u"", u"", -1},
      {"32-bit hex", u"/back &HFFFF&", u"", u"", 65535},
      {"eight hex digits", u"/back &HFFFFFFFF&", u"", u"", -1},
      {"lower case hex", u"/back &hff00&", u"", u"", 65280},
      {"hex past 32 bits", u"/back &H100000000&", u"", u"", std::nullopt},
      {"octal", u"/back &O377", u"", u"", 255},

      // Positions count UTF-16 units.
      {"non-ASCII paths", u"/filePNG C:\\Bilder\\M\u00FCll \U0001F600.png /fileJPG D:\\\u00C5sa.jpg /back 255",
       u"C:\\Bilder\\M\u00FCll \U0001F600.png", u"D:\\\u00C5sa.jpg", 255},
      {"a surrogate pair is two units", u"/back 1\U0001F600", u"", u"", 1},
      {"a BMP character is one unit", u"/back 1\u00E9", u"", u"", std::nullopt},
      {"the ninth unit", u"\U0001F600\U0001F600\U0001F600\U0001F600C:\\\u00E4.jpg", u"", u"C:\\\u00E4.jpg",
       std::nullopt},
      {"escaped bytes stay", u"/filePNG \xDCFF.png /fileJPG", u"\xDCFF.png", u"", std::nullopt},

      // 16-bit positions: a keyword past 32,767 counts as missing.
      {"/back at 32,767", At(u"", 32767, u"/back 255"), u"", u"", std::nullopt},
      {"/back at 32,768", At(u"", 32768, u"/back 255"), u"", u"/back 255", std::nullopt},
      {"/fileJPG at 32,768", At(u"/filePNG C:\\a.png", 32768, u"/fileJPG D:\\b.jpg"), u"",
       u"C:\\a.png" + Text(32750, u' ') + u"/fileJPG D:\\b.jpg", std::nullopt},
      // ... and position arithmetic that leaves 16 bits fails its step.
      {"/back + 7 fits", At(u"", 32760, u"/back 255"), u"", u"", 255},
      {"/back + 7 overflows", At(u"", 32761, u"/back 255"), u"", u"", std::nullopt},
      {"/fileJPG + 9 fits", At(u"/filePNG C:\\a.png", 32758, u"/fileJPG D:\\b.jpg"), u"C:\\a.png", u"D:\\b.jpg",
       std::nullopt},
      {"/fileJPG + 9 overflows", At(u"/filePNG C:\\a.png", 32759, u"/fileJPG D:\\b.jpg"), u"C:\\a.png", u"",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLineFields fields = ReadCommandLineFields(c.line);
    EXPECT_EQ(fields.FilePNG, c.png);
    EXPECT_EQ(fields.FileJPG, c.jpg);
    EXPECT_EQ(fields.HasBack, c.back.has_value());
    EXPECT_EQ(fields.Back, c.back.value_or(0));
  }
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(NumericValueTest, ReadsTheNumberInFront) {
  struct Case {
    TextView text;
    double expected;
  };
  const Case cases[] = {
      // Nothing to read.
      {u"", 0},
      {u"abc", 0},
      {u"-", 0},
      {u"--7", 0},
      {u".", 0},
      {u"&", 0},
      {u"&12", 0},
      {u"$5", 0},
      // Decimals and where they stop.
      {u"42", 42},
      {u"+7", 7},
      {u"-7", -7},
      {u"12abc", 12},
      {u"1,5", 1},
      {u"1.2.3", 1.2},
      {u".5", 0.5},
      {u"-.5", -0.5},
      {u"5.", 5},
      {u"007", 7},
      {u"16777215", 16777215},
      // Blanks are skipped anywhere, other white space is not.
      {u"   42", 42},
      {u"4 2", 42},
      {u"\t4\n2", 42},
      {u"- 1 2 . 5", -12.5},
      {u"4\r2", 4},
      {u"4\u00A02", 4},
      // Exponents.
      {u"1e3", 1000},
      {u"1E+3", 1000},
      {u"25e-2", 0.25},
      {u"1d3", 1000},
      {u"1D-1", 0.1},
      {u"2 e 2", 200},
      {u"1e", 1},
      {u"1e+", 1},
      {u"1ex", 1},
      {u"1e400", kInfinity},
      {u"-1e400", -kInfinity},
      {u"1e-400", 0},
      {u"0e999999999", 0},
      {u"1e99999999999999999999", kInfinity},
      {u"0.0000000001e300000000000000", kInfinity},
      {u"100000e-100000000000000000", 0},
      // Hexadecimal: four digits or fewer without "&" are 16 bits.
      {u"&HFF", 255},
      {u"&hff", 255},
      {u"&H7FFF", 32767},
      {u"&H8000", -32768},
      {u"&HFFFF", -1},
      {u"&HFFFF&", 65535},
      {u"&H0FFFF", 65535},
      {u"&H10000", 65536},
      {u"&H7FFFFFFF", 2147483647},
      {u"&H80000000", -2147483648.0},
      {u"&HFFFFFFFF", -1},
      {u"&HFFFFFFFF&", -1},
      {u"&H00FFFFFF&", 16777215},
      {u"&H0000FF00&", 65280},
      {u"&H000000000FF", 255},
      {u"&H100000000", 4294967296.0},
      {u"&H100000000&", 4294967296.0},
      {u"&H1G", 1},
      {u"&H", 0},
      {u"&HG", 0},
      {u" & H F F", 255},
      {u"-&HFF", 0},
      // Octal likewise: 16 bits while the value fits.
      {u"&O17", 15},
      {u"&o17", 15},
      {u"&O18", 1},
      {u"&O8", 0},
      {u"&O77777", 32767},
      {u"&O100000", -32768},
      {u"&O177777", -1},
      {u"&O177777&", 65535},
      {u"&O200000", 65536},
      {u"&O0177777", 65535},
      {u"&O37777777777", -1},
      {u"&O40000000000", 4294967296.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(BytesFromText(c.text));
    EXPECT_EQ(NumericValue(c.text), c.expected);
  }
  EXPECT_GE(NumericValue(u"&H" + Text(40, u'F')), 0x1p32) << "a literal past 32 bits never wraps into range";
}

// Whether the number is all the text says: what a caller is warned of when
// its colour is not.
TEST(NumericValueTest, TellsWhetherTheNumberIsTheWholeText) {
  struct Case {
    TextView text;
    NumberExtent extent;
  };
  const Case cases[] = {
      {u"255", NumberExtent::kWholeText},
      {u" 1 2 ", NumberExtent::kWholeText},
      {u"-2.5", NumberExtent::kWholeText},
      {u"5.", NumberExtent::kWholeText},
      {u".5", NumberExtent::kWholeText},
      {u"1e3", NumberExtent::kWholeText},
      {u"0e999999999", NumberExtent::kWholeText},
      {u"1e400", NumberExtent::kWholeText},
      {u"0", NumberExtent::kWholeText},
      {u"&H00FFFFFF&", NumberExtent::kWholeText},
      {u"&hff", NumberExtent::kWholeText},
      {u"&H100000000&", NumberExtent::kWholeText},
      {u"&O17", NumberExtent::kWholeText},
      {u"12px", NumberExtent::kNumberInFront},
      {u"0xFF", NumberExtent::kNumberInFront},
      {u"1e", NumberExtent::kNumberInFront},
      {u"1.2.3", NumberExtent::kNumberInFront},
      {u"&H1G", NumberExtent::kNumberInFront},
      {u"&HFF&&", NumberExtent::kNumberInFront},
      {u"&O18", NumberExtent::kNumberInFront},
      {u"255\"", NumberExtent::kNumberInFront},
      {u"", NumberExtent::kNoNumber},
      {u"red", NumberExtent::kNoNumber},
      {u"#FF0000", NumberExtent::kNoNumber},
      {u"-", NumberExtent::kNoNumber},
      {u".", NumberExtent::kNoNumber},
      {u"&H", NumberExtent::kNoNumber},
      {u"&HG", NumberExtent::kNoNumber},
      {u"-&HFF", NumberExtent::kNoNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(BytesFromText(c.text));
    EXPECT_EQ(ExtentOfNumber(c.text), c.extent);
  }
}

TEST(NumericValueTest, RoundsTiesToEvenWithinThirtyTwoBits) {
  struct Case {
    double value;
    std::optional<int32_t> expected;
  };
  const Case cases[] = {
      {0, 0},
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {3.5, 4},
      {-0.5, 0},
      {-2.5, -2},
      {-3.5, -4},
      {2.4999999, 2},
      {2.5000001, 3},
      {-2.5000001, -3},
      {16777215.4, 16777215},
      {2147483647, 2147483647},
      {2147483647.4, 2147483647},
      {2147483646.5, 2147483646},
      {2147483647.5, std::nullopt},
      {2147483648.0, std::nullopt},
      {-2147483648.0, std::numeric_limits<int32_t>::min()},
      {-2147483648.5, std::numeric_limits<int32_t>::min()},
      {-2147483648.6, std::nullopt},
      {-2147483649.0, std::nullopt},
      {1e300, std::nullopt},
      {kInfinity, std::nullopt},
      {-kInfinity, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.value);
    EXPECT_EQ(RoundToInt32(c.value), c.expected);
  }
}

}  // namespace
}  // namespace pic2bmp
