#include "commandline/numeric_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pic2bmp {
namespace {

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
