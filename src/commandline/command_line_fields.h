#pragma once

#include <cstdint>
#include <optional>

#include "platform/colour.h"
#include "platform/text.h"

namespace pic2bmp {

// The line read when the program is started with an empty command line: it
// converts the built-in sample.
inline constexpr char16_t kDefaultCommandLine[] =
    u"c:\\zelmik"
    u" /sport "
    u"basketball"
    u" /filePNG "
    u"C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png"
    u" /fileJPG "
    u"C:\\ZELMIK\\photos\\kestrovia.jpg"
    u" /back &H00FFFFFF&";

// The keywords of the command line, in the order the fields come.
inline constexpr TextView kSportKeyword = u"/sport";
inline constexpr TextView kFilePngKeyword = u"/filePNG";
inline constexpr TextView kFileJpgKeyword = u"/fileJPG";
inline constexpr TextView kBackKeyword = u"/back";
inline constexpr TextView kKeywordsInOrder[] = {kSportKeyword, kFilePngKeyword, kFileJpgKeyword, kBackKeyword};

// What the calling program asks for: the picture to convert and the colour
// that a PNG's transparent parts take.
struct CommandLineFields {
  Text FilePNG;  // empty when absent or not extractable
  Text FileJPG;  // empty when absent or not extractable
  bool HasBack = false;
  Colour Back = 0;  // meaningful only when HasBack

  // What the caller wrote, for telling them when it is not read as they
  // meant: the text after "/back" and its separator, spaces around it
  // removed (empty when "/back" is missing, or lies where the 16-bit
  // positions run out); whether that value was too short to be read at all
  // (the colour is read only when three characters or more follow the
  // separator); and whether "/fileJPG" was found (without it the PNG path is
  // never read and the JPG path is cut from the line's ninth character).
  Text BackText;
  bool BackTooShort = false;
  bool HasFileJpgKeyword = false;
};

// Reads "/filePNG <path> /fileJPG <path> /back <colour>" as the calling
// programs expect it read: each keyword is found by its first
// (case-sensitive) occurrence that is not glued inside a path (FindKeywords),
// and the values are cut out at fixed distances from the keywords, not split
// into words. Positions are 1-based and 16 bits wide, as the callers' run
// time held them: a keyword found past 32,767 counts as missing, and a step
// whose position arithmetic overflows is skipped. Never fails: whatever
// cannot be read stays empty, or gives no colour. An empty `argument_string`
// reads kDefaultCommandLine instead.
CommandLineFields ReadCommandLineFields(const Text& argument_string);

// How the colour's text becomes a colour; tests and the fuzzer call these
// two on their own as well.

// Reads the number at the front of a text the way the numeric-value reader of
// classic BASIC run times does, so that callers written for such a run time
// get the colours they expect:
// - Spaces, tabs and line feeds are ignored wherever they stand ("1 2" is 12).
// - "&H" + hexadecimal digits, or "&O" + octal digits (letters in either
//   case), optionally followed by "&". Without the "&", a literal of at most
//   four hex digits, or of at most six octal digits whose value fits 16 bits,
//   is a 16-bit integer; every other literal is a 32-bit integer. Both are
//   two's complement: "&HFFFF" is -1, "&HFFFF&" is 65535, "&HFFFFFFFF" and
//   "&HFFFFFFFF&" are -1. A literal too large for 32 bits reads as its plain
//   magnitude, which no 32-bit integer holds.
// - Otherwise a decimal: optional sign, digits, optional "." and fraction,
//   optional exponent "E" or "D" (either case) with optional sign. Only "."
//   is a decimal point, whatever the locale. A value too large for a double
//   is infinite, one too small is 0.
// Reading stops at the first character that does not belong to the number
// (so "12abc" is 12 and "1e" is 1). A text with no number in front reads as
// 0; so do "&H" without digits and a sign in front of "&H".
double NumericValue(TextView text);

// How much of a text NumericValue reads, blanks aside: all of it ("255",
// "&H00FFFFFF&", "1 2"), a number with something else after it ("12px",
// "0xFF", "1e"), or nothing ("red", "#FF0000", "&H", "", "-&HFF"), which
// reads as 0.
enum class NumberExtent { kWholeText, kNumberInFront, kNoNumber };
NumberExtent ExtentOfNumber(TextView text);

// Rounds to the nearest integer, ties to even ("2.5" is 2, "3.5" is 4), as the
// run time does when it stores a number into a 32-bit integer; empty when the
// rounded value does not fit (or is not a number).
std::optional<int32_t> RoundToInt32(double value);

}  // namespace pic2bmp
