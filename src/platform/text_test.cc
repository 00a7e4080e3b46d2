#include "platform/text.h"

#include <gtest/gtest.h>

namespace pic2bmp {
namespace {

TEST(TextTest, DecodesUtf8AndEscapesEveryOtherByte) {
  struct Case {
    std::string bytes;
    Text text;
  };
  const Case cases[] = {
      {"", u""},
      {"C:\\a b.png", u"C:\\a b.png"},
      {"M\xC3\xBCll", u"M\u00FCll"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      // Outside the basic plane: a surrogate pair, two units.
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      // A pair whose low half lies where escapes live.
      {"\xF0\x9F\x92\x80", u"\xD83D\xDC80"},
      // Not UTF-8: each offending byte on its own.
      {"\xFF", u"\xDCFF"},
      {"\x80", u"\xDC80"},
      {"a\xC3", u"a\xDCC3"},
      {"\xC3(", u"\xDCC3("},
      {"\xE2\x82", u"\xDCE2\xDC82"},
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong "/"
      {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},            // overlong "/"
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
      {"\xFF\xC3\xBC\xFF", u"\xDCFF\u00FC\xDCFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(TextFromBytes(c.bytes), c.text);
    EXPECT_EQ(BytesFromText(TextFromBytes(c.bytes)), c.bytes);
  }
}

TEST(TextTest, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  // And in pairs, which a decoder that joins bytes wrongly would re-encode
  // differently.
  std::string pairs;
  for (int lead = 0x80; lead < 256; ++lead) {
    for (int next = 0; next < 256; next += 7) pairs += {static_cast<char>(lead), static_cast<char>(next)};
  }
  for (const std::string& bytes : {all, pairs}) {
    EXPECT_EQ(BytesFromText(TextFromBytes(bytes)), bytes);
  }
}

TEST(TextTest, EncodesLoneSurrogatesOnTheirOwn) {
  EXPECT_EQ(BytesFromText(u"\xD800"), "\xED\xA0\x80");
  EXPECT_EQ(BytesFromText(u"a\xDFFF-b"), "a\xED\xBF\xBF-b");
  EXPECT_EQ(BytesFromText(u"\xD83D"), "\xED\xA0\xBD");
}

}  // namespace
}  // namespace pic2bmp
