#pragma once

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

// What the calling program asks for: the picture to convert and the colour
// that a PNG's transparent parts take.
struct CommandLineFields {
  Text FilePNG;  // empty when absent or not extractable
  Text FileJPG;  // empty when absent or not extractable
  bool HasBack = false;
  Colour Back = 0;  // meaningful only when HasBack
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

}  // namespace pic2bmp
