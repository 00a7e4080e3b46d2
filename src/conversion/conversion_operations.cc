#include "conversion/conversion_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "commandline/command_line_fields.h"
#include "imaging/picture_writer.h"
#include "imaging/picture_loader.h"
#include "render/render_picture.h"

namespace pic2bmp {
namespace {

int32_t PixelsOf(Twips twips, Twips twips_per_pixel) {
  // Rounded to nearest with ties to even, the default rounding mode.
  return static_cast<int32_t>(std::nearbyint(twips / twips_per_pixel));
}

bool EndsWithPng(const Text& path) {
  if (path.size() < 3) return false;
  const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  const size_t n = path.size();
  return upper(path[n - 3]) == u'P' && upper(path[n - 2]) == u'N' && upper(path[n - 1]) == u'G';
}

// LoadPngIntoPictureBox: renders `path`, a picture in any format the
// program reads, over the window's background colour (Picture2.BackColor)
// into `box`'s picture: at the image's own size, or with `fit` at the box's
// inner size in pixels. `final_rows`, when not null, is told of the bitmap
// and its rows as it is drawn: the start-up run writes the bitmap to its file
// meanwhile, and its save only completes it.
void LoadPngIntoPictureBox(WindowState& form, const Text& path, PictureBox& box, bool fit,
                           FinalRowSink* final_rows) {
  int32_t width = -1;
  int32_t height = -1;
  if (fit) {
    width = PixelsOf(box.ScaleWidth(), kTwipsPerPixelX);
    height = PixelsOf(box.ScaleHeight(), kTwipsPerPixelY);
  }
  box.SetPicture(RenderPicture(form.files(), path, width, height, form.Picture2.BackColor(), final_rows));
}

// Load PNG and Load JPG telling `final_rows` (when not null) of the bitmap
// and its rows as they are drawn, and Save through the file they were
// written ahead into: the start-up run's way. The buttons' operations pass
// neither.
void LoadPngTelling(WindowState& form, FinalRowSink* final_rows) {
  LoadPngIntoPictureBox(form, form.lblPNG.Caption(), form.Picture1, false, final_rows);
  form.Image1.SetPicture(form.Picture1.GetPicture());
}

// The general loader's errors name no file, as their boxes never did, yet
// a caller's log must say which path was tried, from the command line or a
// Load button alike: the error carries it apart from its description. (The
// PNG route's error names its file in its own text.)
void LoadJpgTelling(WindowState& form, FinalRowSink* final_rows) {
  try {
    form.Picture1.SetPicture(LoadPicture(form.files(), form.lblJPG.Caption(), {}, final_rows));
  } catch (RuntimeError& error) {
    error.set_file(form.lblJPG.Caption());
    throw;
  } catch (const std::bad_alloc&) {
    // A picture within the decoders' limits may still not fit in memory.
    RuntimeError error(errors::kOutOfMemory);
    error.set_file(form.lblJPG.Caption());
    throw error;
  }
}

// A picture written ahead into `written_ahead` (when not null) as it was
// loaded needs only completing there.
std::optional<RuntimeError> SaveThrough(WindowState& form, BmpFileAhead* written_ahead) {
  return SkipOnError([&] { SavePicture(form.files(), form.Picture1.GetPicture(), SaveTarget(form), written_ahead); });
}

// Saves and ends the program: the bitmap is what the caller waits for, so a
// failed write is reported and ends with its own status. The file written
// ahead is completed if it holds this picture, and discarded otherwise.
[[noreturn]] void SaveAndEnd(WindowState& form, BmpFileAhead& written_ahead) {
  if (auto error = SaveThrough(form, &written_ahead)) {
    WriteDiagnostic("cannot write " + BytesFromText(SaveTarget(form)) + ": " + BytesFromText(SaveFailureReason(*error)));
    throw ProgramEnd{exit_status::kSaveFailed};
  }
  throw ProgramEnd{exit_status::kSuccess};
}

// What the caller is told about a /back value that does not give the colour
// its text says. The reading stays as it is (callers rely on it); only a
// warning on standard error says what was made of it, and the status is not
// touched.

constexpr Colour kLargestColour = 0x00FFFFFF;
constexpr char kColourForms[] = "(&H00BBGGRR& or a decimal number)";

// "black (0)", or "12 (&H0000000C&)".
std::string DescribeColour(Colour colour) {
  if (colour == kBlack) return "black (0)";
  char hex[16];
  std::snprintf(hex, sizeof hex, "&H%08X&", static_cast<unsigned>(colour));
  return std::to_string(colour) + " (" + hex + ")";
}

// The value as the warning quotes it: on one line, and not the whole of a
// long line that follows a misplaced /back.
std::string QuotedValue(TextView value) {
  constexpr size_t kLongest = 40;
  Text shown;
  for (const char16_t c : value.substr(0, kLongest)) shown += c < u' ' ? u'?' : c;
  if (value.size() > kLongest) {
    // Not cut between the halves of a surrogate pair.
    if (shown.back() >= 0xD800 && shown.back() <= 0xDBFF) shown.pop_back();
    shown += u"...";
  }
  return std::string(1, '\'') + BytesFromText(shown) + '\'';
}

// The warning for what "/back" was given, or nothing when its colour is read
// as written: no /back, an empty value, a number from 0 to 0x00FFFFFF as a
// whole (blanks aside), or a short 0 (which gives black, as its text says).
// `back_colour_set` is false when the window state refused the colour. A
// line quoted whole at a Windows prompt reaches the program with its quotes:
// the one closing it, after the colour, is no part of the colour's text.
std::optional<std::string> BackWarning(const Text& argument_string, const CommandLineFields& fields,
                                       bool back_colour_set) {
  TextView value = fields.BackText;
  const bool quoted_line = !argument_string.empty() && argument_string.front() == u'"';
  if (quoted_line && !value.empty() && value.back() == u'"') value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  const std::string quoted = "/back " + QuotedValue(value);
  const std::string stays_black = "the background stays " + DescribeColour(kBlack);
  const NumberExtent extent = ExtentOfNumber(value);
  if (fields.BackTooShort) {
    if (extent == NumberExtent::kWholeText && NumericValue(value) == 0) return std::nullopt;
    const bool digits = value.find_first_not_of(u"0123456789") == TextView::npos;
    return quoted + " is not read: a colour takes three characters or more" +
           (digits ? " (write " + std::string(3 - value.size(), '0') + BytesFromText(value) + ")" : "") + "; " +
           stays_black;
  }
  if (extent == NumberExtent::kNoNumber) return quoted + " is not a colour pic2bmp reads " + kColourForms + "; " + stays_black;
  const std::optional<int32_t> number = RoundToInt32(NumericValue(value));
  const std::string read_as = number ? std::to_string(*number) : "a number beyond 32 bits";
  if (extent == NumberExtent::kNumberInFront) {
    const std::string consequence = back_colour_set ? "the background is " + DescribeColour(fields.Back)
                                                    : "which is no colour: " + stays_black;
    return quoted + " is not a colour pic2bmp reads " + kColourForms + "; only the number in front is read, " +
           read_as + (back_colour_set ? ": " : ", ") + consequence;
  }
  if (back_colour_set) return std::nullopt;
  return quoted + " reads as " + read_as + ", not a colour from 0 to " + std::to_string(kLargestColour) +
         " (&H00FFFFFF&); " + stays_black;
}

constexpr char kKeywordsNamed[] = "the keywords are /sport /filePNG /fileJPG /back, in that order and case";

bool SameIgnoringCase(TextView a, TextView b) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return lower(x) == lower(y);
         });
}

// What the command line may have got wrong, when the picture it named
// cannot be loaded from `path_tried`: the fields are read as they always
// were, so a misspelt or missing keyword turns into a path that names no
// file. Empty when the line shows no such mistake.
std::string CommandLineHint(const Text& argument_string, const CommandLineFields& fields, const Text& path_tried) {
  if (argument_string.empty()) {
    return "the built-in line's picture, converted when pic2bmp is started with no arguments; see 'pic2bmp --help'";
  }
  const size_t first = argument_string.find_first_not_of(u' ');
  if (first != Text::npos && argument_string[first] == u'-') {
    return "--help and --version are options only as the sole argument; see 'pic2bmp --help'";
  }
  // The path's words (split at spaces) that are a keyword, as written or in
  // another case.
  TextView misplaced;
  for (size_t start = 0; start < path_tried.size();) {
    size_t end = path_tried.find(u' ', start);
    if (end == Text::npos) end = path_tried.size();
    const TextView word = TextView(path_tried).substr(start, end - start);
    for (const TextView keyword : kKeywordsInOrder) {
      if (word == keyword) {
        if (misplaced.empty()) misplaced = keyword;
      } else if (SameIgnoringCase(word, keyword)) {
        return "is '" + BytesFromText(word) + "' meant as " + BytesFromText(keyword) + "? " + kKeywordsNamed;
      }
    }
    start = end + 1;
  }
  if (!fields.HasFileJpgKeyword) return std::string("is /fileJPG missing? ") + kKeywordsNamed;
  // A line quoted whole at a Windows prompt keeps its quotes: the closing
  // one ends the last value, and only the colour's reading stops at it.
  if (argument_string.front() == u'"' && !path_tried.empty() && path_tried.back() == u'"') {
    return "the quote that closes the line is part of this path: end a quoted line with /back and its colour";
  }
  if (!misplaced.empty()) return std::string("is a keyword out of place? ") + kKeywordsNamed;
  return {};
}

// The error with `hint` after its reason, where the line on standard error
// and the error box both show it.
RuntimeError WithHint(const RuntimeError& error, const std::string& hint) {
  const ErrorKind kind{error.number(), error.source().c_str(), error.description().c_str()};
  RuntimeError hinted(kind, error.detail().empty() ? hint : error.detail() + "; " + hint);
  hinted.set_file(error.file());
  return hinted;
}

// Called in the start-up run's catch of an error that escapes its load of
// `path_tried`: throws the error again, with the command line's hint, if
// there is one.
[[noreturn]] void RethrowWithHint(const WindowState& form, const CommandLineFields& fields, const Text& path_tried,
                                  const RuntimeError& error) {
  const std::string hint = CommandLineHint(form.argument_string(), fields, path_tried);
  if (hint.empty()) throw;
  throw WithHint(error, hint);
}

}  // namespace

void StartupRun(WindowState& form) {
  CommandLineFields fields;
  SkipOnError([&] { fields = ReadCommandLineFields(form.argument_string()); });
  bool back_colour_set = false;
  if (fields.HasBack) {
    back_colour_set = !SkipOnError([&] { form.Picture2.SetBackColor(fields.Back); });
  }
  if (const auto warning = BackWarning(form.argument_string(), fields, back_colour_set)) WriteDiagnostic(*warning);
  form.lblPNG.SetCaption(fields.FilePNG);
  form.lblJPG.SetCaption(fields.FileJPG);

  if (HasText(form.lblPNG.Caption())) {
    form.lblPNG.SetTag(SplitSourceFolder(form.lblPNG.Caption(), form.files().FolderSeparator()));
    // The save follows at once, so the bitmap goes to its file as it is
    // drawn. Made within the life of the form that keeps the picture, it is
    // let go of (and stops reading the pixels) before the picture is.
    BmpFileAhead written_ahead(form.files(), SaveTarget(form));
    try {
      LoadPngTelling(form, &written_ahead);
    } catch (const RuntimeError& error) {
      RethrowWithHint(form, fields, form.lblPNG.Caption(), error);
    }
    SaveAndEnd(form, written_ahead);
  }
  if (HasText(form.lblJPG.Caption())) {
    // Save writes into lblPNG's tag only, so the JPG's folder goes there.
    form.lblPNG.SetTag(SplitSourceFolder(form.lblJPG.Caption(), form.files().FolderSeparator()));
    BmpFileAhead written_ahead(form.files(), SaveTarget(form));
    try {
      LoadJpgTelling(form, &written_ahead);
    } catch (const RuntimeError& error) {
      RethrowWithHint(form, fields, form.lblJPG.Caption(), error);
    }
    SaveAndEnd(form, written_ahead);
  }
}

Text SplitSourceFolder(const Text& path, char16_t separator) {
  // Peels the leading folders off one at a time.
  Text folder;
  Text rest = path;
  for (auto k = rest.find(separator); k != Text::npos; k = rest.find(separator)) {
    folder += rest.substr(0, k + 1);
    rest.erase(0, k + 1);
  }
  return folder;
}

void LoadPng(WindowState& form) { LoadPngTelling(form, nullptr); }

void LoadJpg(WindowState& form) { LoadJpgTelling(form, nullptr); }

void LoadImageControl(WindowState& form, const Text& path, ImageControl& control, bool fit) {
  if (EndsWithPng(path)) {
    if (fit) {
      form.Picture1.SetWidth(control.Width());
      form.Picture1.SetHeight(control.Height());
    }
    LoadPngIntoPictureBox(form, path, form.Picture1, fit, nullptr);
    control.SetPicture(form.Picture1.GetPicture());
  } else {
    control.SetPicture(LoadPicture(form.files(), path));
  }
  form.Unload();
}

Text SaveTarget(const WindowState& form) { return form.lblPNG.Tag() + kOutputFileName; }

Text SaveFailureReason(const RuntimeError& error) {
  if (error.detail().empty()) return error.description();
  return error.description() + u": " + TextFromBytes(error.detail());
}

std::optional<RuntimeError> Save(WindowState& form) { return SaveThrough(form, nullptr); }

}  // namespace pic2bmp
