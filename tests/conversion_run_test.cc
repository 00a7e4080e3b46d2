// The program as a calling program sees it: started with a command line in a
// scratch folder, judged by its exit status, its standard error and the
// bitmap it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/bmp_file.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// A 3 x 2 BMP, 24 bits, bottom-up: the JPG route's input with known pixels.
std::vector<uint8_t> SmallBmp() {
  return {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                       // file header
          40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,       // 3 x 2, 24 bits
          24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          // Bottom row: blue, green, red; top row: white, black, grey. BGR order.
          255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
}

struct Rgb8 {
  uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};
Rgb8 PixelAt(const Bmp24& bmp, int x, int y) {
  const uint8_t* p = bmp.at(x, y);
  return {p[0], p[1], p[2]};
}

class ConversionRunTest : public ::testing::Test {
 protected:
  ProgramResult Run(const std::vector<std::string>& arguments, const fs::path& cwd = {}) {
    ProgramOptions options;
    options.working_directory = cwd.empty() ? scratch_.path() : cwd;
    // A run that converts must never need a display.
    options.environment["DISPLAY"] = std::nullopt;
    options.environment["WAYLAND_DISPLAY"] = std::nullopt;
    options.environment["QT_QPA_PLATFORM"] = std::nullopt;
    return RunProgram(Pic2bmpExecutable(), arguments, options);
  }
  fs::path Folder(const std::string& name) {
    fs::create_directories(scratch_ / name);
    return scratch_ / name;
  }
  fs::path CopySample(const fs::path& target) {
    fs::copy_file(SourceFile("samples/logo.png"), target);
    return target;
  }
  static std::optional<Bmp24> BitmapIn(const fs::path& folder) {
    const fs::path file = folder / "tmpPic.bmp";
    if (!fs::is_regular_file(file)) return std::nullopt;
    return ParseBmp24(ReadFile(file));
  }

  TempDir scratch_;
};

// The sample logo's corners are transparent and its centre is the gold star.
constexpr Rgb8 kStarGold{255, 204, 0};

TEST_F(ConversionRunTest, PngIsDrawnOverTheBackgroundIntoItsOwnFolder) {
  const fs::path png = CopySample(Folder("logos") / "home.png");
  const ProgramResult result = Run({PngRouteLine(png.string())});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const auto bmp = BitmapIn(scratch_ / "logos");
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->width, 256);
  EXPECT_EQ(bmp->height, 256);
  EXPECT_EQ(PixelAt(*bmp, 0, 0), (Rgb8{255, 0, 0}));
  EXPECT_EQ(PixelAt(*bmp, 128, 128), kStarGold);
  EXPECT_FALSE(fs::exists(scratch_ / "tmpPic.bmp")) << "nothing goes into the working directory";
}

TEST_F(ConversionRunTest, EmptyCommandLineConvertsTheDefaultPictureOverWhite) {
  // The built-in line names a Windows path; here its backslashes are part of
  // one file name in the working directory, and the bitmap goes beside it.
  CopySample(scratch_ / "C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png");
  const ProgramResult result = Run({});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto bmp = BitmapIn(scratch_.path());
  ASSERT_TRUE(bmp);
  EXPECT_EQ(PixelAt(*bmp, 0, 0), (Rgb8{255, 255, 255}));
  EXPECT_EQ(PixelAt(*bmp, 128, 128), kStarGold);
}

TEST_F(ConversionRunTest, JpgRouteKeepsThePictureAsItIs) {
  const fs::path source = Folder("pics") / "away.jpg";  // a BMP: formats are told by their bytes
  WriteFile(source, SmallBmp());
  const ProgramResult result = Run({JpgRouteLine(source.string())});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto bmp = BitmapIn(scratch_ / "pics");
  ASSERT_TRUE(bmp);
  ASSERT_EQ(bmp->width, 3);
  ASSERT_EQ(bmp->height, 2);
  EXPECT_EQ(PixelAt(*bmp, 0, 0), (Rgb8{255, 255, 255}));
  EXPECT_EQ(PixelAt(*bmp, 2, 0), (Rgb8{128, 128, 128}));
  EXPECT_EQ(PixelAt(*bmp, 0, 1), (Rgb8{0, 0, 255}));
  EXPECT_EQ(PixelAt(*bmp, 2, 1), (Rgb8{255, 0, 0}));
}

TEST_F(ConversionRunTest, FoldersNamedLikeKeywordsAreOrdinaryFolders) {
  // "/backups" holds "/back", and "fileJPG" is a folder too: still the logo over white.
  const fs::path png = CopySample(Folder("backups/fileJPG") / "home.png");
  const ProgramResult png_run = Run({PngRouteLine(png.string(), "&H00FFFFFF&")});
  ASSERT_EQ(png_run.status, 0) << png_run.err;
  const auto over_white = BitmapIn(png.parent_path());
  ASSERT_TRUE(over_white);
  EXPECT_EQ(PixelAt(*over_white, 0, 0), (Rgb8{255, 255, 255}));

  const fs::path jpg = Folder("back/sports") / "away.jpg";
  WriteFile(jpg, SmallBmp());
  // A JPG run may leave "/back" out.
  const ProgramResult jpg_run = Run({"/sport x /filePNG  /fileJPG " + jpg.string()});
  ASSERT_EQ(jpg_run.status, 0) << jpg_run.err;
  EXPECT_TRUE(BitmapIn(jpg.parent_path()));
}

TEST_F(ConversionRunTest, WhenBothAreNamedOnlyThePngIsConverted) {
  const fs::path png = CopySample(Folder("a") / "home.png");
  const fs::path jpg = Folder("b") / "away.jpg";
  WriteFile(jpg, SmallBmp());
  const ProgramResult result =
      Run({"/sport x /filePNG " + png.string() + " /fileJPG " + jpg.string() + " /back &H00FFFFFF&"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(scratch_ / "a"));
  EXPECT_FALSE(fs::exists(scratch_ / "b" / "tmpPic.bmp"));
}

TEST_F(ConversionRunTest, RelativePathWritesIntoTheWorkingDirectory) {
  CopySample(scratch_ / "logo.png");
  const ProgramResult result = Run({"/sport x /filePNG logo.png /fileJPG  /back 255"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(scratch_.path()));
}

TEST_F(ConversionRunTest, ArgumentsArriveJoinedBySingleSpaces) {
  const fs::path png = CopySample(Folder("logos") / "home.png");
  const ProgramResult result = Run({"/sport", "x", "/filePNG", png.string(), "/fileJPG", "/back", "255"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(scratch_ / "logos"));
}

TEST_F(ConversionRunTest, ExistingBitmapIsReplaced) {
  const fs::path folder = Folder("logos");
  WriteFile(folder / "tmpPic.bmp", {'o', 'l', 'd'});
  const fs::path png = CopySample(folder / "home.png");
  const ProgramResult result = Run({PngRouteLine(png.string())});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(BitmapIn(folder));
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_TRUE(entry.path().filename() == "tmpPic.bmp" || entry.path().filename() == "home.png")
        << "left behind: " << entry.path();
  }
}

TEST_F(ConversionRunTest, MissingPictureEndsWithTheLoadingErrorAndWritesNothing) {
  const fs::path folder = Folder("logos");
  WriteFile(folder / "tmpPic.bmp", {'o', 'l', 'd'});
  const std::string missing = (folder / "missing.png").string();
  const ProgramResult result = Run({PngRouteLine(missing)});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("pic2bmp: error 999: Error loading picture " + missing, 0), 0) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ConversionRunTest, UnwritableTargetFailsWithStatusTwoAndKeepsWhatWasThere) {
  const fs::path folder = Folder("logos");
  fs::create_directory(folder / "tmpPic.bmp");
  WriteFile(folder / "tmpPic.bmp" / "inside", {'x'});
  const fs::path png = CopySample(folder / "home.png");
  const ProgramResult result = Run({PngRouteLine(png.string())});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("cannot write " + (folder / "tmpPic.bmp").string()), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp" / "inside"), (std::vector<uint8_t>{'x'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2) << "a replacement file was left";
}

TEST_F(ConversionRunTest, ReadOnlyBitmapIsNotReplaced) {
  const fs::path folder = Folder("shared");
  const fs::path png = CopySample(folder / "home.png");
  WriteFile(folder / "tmpPic.bmp", {'o', 'l', 'd'});
  fs::permissions(folder / "tmpPic.bmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder is everybody's: only the file's own protection stands in the way.
  fs::permissions(scratch_.path(), fs::perms::all);
  fs::permissions(folder, fs::perms::all);
  const std::string line = PngRouteLine(png.string());
  ProgramResult result;
  if (::geteuid() == 0) {
    // Permissions do not bind root, so the program runs as nobody.
    result = RunProgram("/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", Pic2bmpExecutable().string(), line});
  } else {
    result = Run({line});
  }
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(folder / "tmpPic.bmp"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(ConversionRunTest, NothingNamedNeedsTheWindowWhichCannotOpenWithoutADisplay) {
  const ProgramResult result = Run({"x /back &H000000FF&"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_FALSE(fs::exists(scratch_ / "tmpPic.bmp"));
}

TEST_F(ConversionRunTest, HelpAndVersionAreOnlyTakenAsTheSoleArgument) {
  const ProgramResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: pic2bmp"), std::string::npos);
  const ProgramResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("pic2bmp ", 0), 0);
  // With more on the line it is a command line like any other: no picture
  // is named, so the window is wanted.
  EXPECT_EQ(Run({"--help", "/back", "255"}).status, 3);
}

// A newcomer's guesses at a flag get one line naming --help and the usage
// status, not the window: the display named here is not there, so a window
// that were tried would end with status 3.
TEST_F(ConversionRunTest, ALoneUnknownOptionNamesHelpAndEndsWithTheUsageStatus) {
  ProgramOptions options;
  options.working_directory = scratch_.path();
  options.environment["DISPLAY"] = ":4273";
  options.environment["WAYLAND_DISPLAY"] = std::nullopt;
  options.environment["QT_QPA_PLATFORM"] = std::nullopt;
  for (const std::string flag : {"-h", "--hlep", "-help", "-", "--version=1"}) {
    SCOPED_TRACE(flag);
    const ProgramResult result = RunProgram(Pic2bmpExecutable(), {flag}, options);
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.err, "pic2bmp: unknown option '" + flag + "'; try 'pic2bmp --help'\n");
    EXPECT_EQ(result.out, "");
  }
  // A line that goes on after its first word is a command line, whatever
  // that word is: no picture is named, so the window is wanted.
  EXPECT_EQ(Run({"-h", "/back", "255"}).status, 3);
  EXPECT_EQ(Run({"-h /back 255"}).status, 3);
}

// Runs with no display, so that a box never waits; its pixels show the
// colour used.
TEST_F(ConversionRunTest, ABackValueNotReadAsWrittenIsNamedInAWarningAndTheColourIsAsRead) {
  struct Case {
    std::string back;     // what follows "/back "
    std::string warning;  // the line on standard error after "pic2bmp: /back ", or none
    Rgb8 background;
  };
  const std::string forms = " is not a colour pic2bmp reads (&H00BBGGRR& or a decimal number); ";
  const std::string stays_black = "the background stays black (0)";
  const Case cases[] = {
      // Read as written: no warning.
      {"&H00FFFFFF&", "", {255, 255, 255}},
      {"255", "", {255, 0, 0}},
      {" 10", "", {10, 0, 0}},  // a blank counts towards the three characters
      {"1 2 8", "", {128, 0, 0}},
      {"0", "", {0, 0, 0}},  // too short to be read, and black as it says
      {"", "", {0, 0, 0}},
      // No number in front: read as 0.
      {"red", "'red'" + forms + stays_black, {0, 0, 0}},
      {"#FF0000", "'#FF0000'" + forms + stays_black, {0, 0, 0}},
      {"&Hxy", "'&Hxy'" + forms + stays_black, {0, 0, 0}},
      // Something after the number: the number in front is the colour.
      {"0xFF", "'0xFF'" + forms + "only the number in front is read, 0: the background is black (0)", {0, 0, 0}},
      {"12px", "'12px'" + forms + "only the number in front is read, 12: the background is 12 (&H0000000C&)",
       {12, 0, 0}},
      {"-5px", "'-5px'" + forms + "only the number in front is read, -5, which is no colour: " + stays_black,
       {0, 0, 0}},
      // Fewer than three characters are not read at all.
      {"99", "'99' is not read: a colour takes three characters or more (write 099); " + stays_black, {0, 0, 0}},
      {"ff", "'ff' is not read: a colour takes three characters or more; " + stays_black, {0, 0, 0}},
      // A number that is no colour.
      {"16777216", "'16777216' reads as 16777216, not a colour from 0 to 16777215 (&H00FFFFFF&); " + stays_black,
       {0, 0, 0}},
      {"&HFFFF", "'&HFFFF' reads as -1, not a colour from 0 to 16777215 (&H00FFFFFF&); " + stays_black, {0, 0, 0}},
      {"1e10", "'1e10' reads as a number beyond 32 bits, not a colour from 0 to 16777215 (&H00FFFFFF&); " +
                   stays_black,
       {0, 0, 0}},
  };
  const fs::path png = CopySample(scratch_ / "logo.png");
  for (const Case& c : cases) {
    SCOPED_TRACE("/back " + c.back);
    const ProgramResult result = Run({"/sport x /filePNG " + png.string() + " /fileJPG  /back " + c.back});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, c.warning.empty() ? "" : "pic2bmp: /back " + c.warning + "\n");
    const auto bmp = BitmapIn(scratch_.path());
    ASSERT_TRUE(bmp);
    EXPECT_EQ(PixelAt(*bmp, 0, 0), c.background);
  }
  // A line quoted whole at a Windows prompt keeps its quotes: the one that
  // closes it is no part of the colour.
  const ProgramResult quoted = Run({"\"/sport x /filePNG " + png.string() + " /fileJPG  /back &H00FFFFFF&\""});
  ASSERT_EQ(quoted.status, 0) << quoted.err;
  EXPECT_EQ(quoted.err, "");
}

// The fields are read as they always were; the error a mistaken line ends
// with says what the line may lack.
TEST_F(ConversionRunTest, AnErrorFromAMistakenLineSaysWhatTheLineMayLack) {
  struct Case {
    std::vector<std::string> arguments;
    std::string line;  // the whole of standard error
  };
  const std::string keywords = "the keywords are /sport /filePNG /fileJPG /back, in that order and case";
  const std::string gone = "(No such file or directory; ";
  const Case cases[] = {
      {{"/sport x /filePNG /srv/p/photo.jpg"},
       "pic2bmp: error 53: File not found: /filePNG /srv/p/photo.jpg " + gone + "is /fileJPG missing? " + keywords + ")"},
      {{"/sport x /filePNG /srv/pics/logo.png /filejpg"},
       "pic2bmp: error 53: File not found: /filePNG /srv/pics/logo.png /filejpg " + gone +
           "is '/filejpg' meant as /fileJPG? " + keywords + ")"},
      // Without /filePNG the PNG path runs from the line's ninth character.
      {{"/sport x /FILEPNG /srv/pics/logo.png /fileJPG  /back 0"},
       "pic2bmp: error 999: Error loading picture /FILEPNG /srv/pics/logo.png " + gone +
           "is '/FILEPNG' meant as /filePNG? " + keywords + ")"},
      {{"/fileJPG /srv/a.jpg /filePNG /srv/b.png /back 255"},
       "pic2bmp: error 53: File not found: /srv/a.jpg /filePNG /srv/b.png " + gone + "is a keyword out of place? " +
           keywords + ")"},
      {{"photo.png"}, "pic2bmp: error 53: File not found: g " + gone + "is /fileJPG missing? " + keywords + ")"},
      {{"--help", "me"},
       "pic2bmp: error 53: File not found: e " + gone +
           "--help and --version are options only as the sole argument; see 'pic2bmp --help')"},
      {{},
       "pic2bmp: error 999: Error loading picture C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png " + gone +
           "the built-in line's picture, converted when pic2bmp is started with no arguments; see 'pic2bmp --help')"},
      // A line quoted whole at a Windows prompt keeps its quotes.
      {{"\"/sport x /filePNG  /fileJPG /srv/a.jpg\""},
       "pic2bmp: error 53: File not found: /srv/a.jpg\" " + gone +
           "the quote that closes the line is part of this path: end a quoted line with /back and its colour)"},
      // A line written right that names a missing picture gets no hint.
      {{"/sport x /filePNG /srv/gone.png /fileJPG  /back 0"},
       "pic2bmp: error 999: Error loading picture /srv/gone.png (No such file or directory)"},
      {{"/sport x /filePNG  /fileJPG /srv/gone.jpg /back 0"},
       "pic2bmp: error 53: File not found: /srv/gone.jpg (No such file or directory)"},
  };
  for (const Case& c : cases) {
    std::ostringstream joined;
    for (const std::string& argument : c.arguments) joined << "[" << argument << "]";
    SCOPED_TRACE(joined.str());
    const ProgramResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.line + "\n");
  }
}

// Spaces and line breaks as one space, so that a sentence is found however
// the usage text wraps it.
std::string Flowed(const std::string& text) {
  std::string flowed;
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      if (!flowed.empty() && flowed.back() != ' ') flowed += ' ';
    } else {
      flowed += c;
    }
  }
  return flowed;
}

TEST_F(ConversionRunTest, TheUsageFitsOneScreenAndSaysWhatACallerMustKnow) {
  const ProgramResult help = Run({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 24) << help.out;
  const std::string text = Flowed(help.out);
  for (const std::string line : {
           "Quote the whole line, or a shell (cmd.exe too) ends the command at its first &.",
           "&H00FFFFFF& (hexadecimal) or 255 (decimal, red), of three characters or more; one it cannot read "
           "(red, #FF0000, 99) is named in a warning on standard error and the background stays black.",
           "With no arguments it converts its built-in line, which names C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png: "
           "a picture that exists only on the system the line was written for.",
           "When standard error is a pipe or a regular file (the caller reads it), the report goes there and no box is "
           "shown; pic2bmp.com, the console program, never shows one; otherwise (a desktop or a named display) the "
           "error is also shown in a box.",
           "pic2bmp.com writes to a console in its wide characters and to a pipe or file in UTF-8.",
           "--help (or /?), --version.",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nnot in:\n" << help.out;
  }
  // "/?" alone is how Windows users ask; it names no picture, so it would
  // otherwise open the window.
  const ProgramResult asked = Run({"/?"});
  EXPECT_EQ(asked.status, 0);
  EXPECT_EQ(asked.out, help.out);
  EXPECT_EQ(Run({"/?", "/back", "255"}).status, 3);
}

// What a program run with standard error on a terminal writes there, as a
// person at that terminal reads it (line ends as "\n").
ProgramResult RunOnATerminal(const fs::path& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
  int terminal = -1;
  int other_end = -1;
  if (openpty(&terminal, &other_end, nullptr, nullptr, nullptr) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    const int null_device = open("/dev/null", O_RDWR);
    dup2(null_device, STDIN_FILENO);
    dup2(null_device, STDOUT_FILENO);
    dup2(other_end, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(other_end);
  ProgramResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      result.err.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program and its children have closed the terminal
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (size_t at = result.err.find("\r\n"); at != std::string::npos; at = result.err.find("\r\n", at)) {
    result.err.erase(at, 1);
  }
  return result;
}

// With a display named, a failed conversion goes through Qt (a box, where a
// person sees one; none on Qt's offscreen platform), and Qt has lines of its
// own to say, such as that XDG_RUNTIME_DIR is not set: they stay off the
// report unless asked for.
TEST_F(ConversionRunTest, QtsOwnLinesStayOffTheReportUnlessAskedFor) {
  if (!fs::exists(Pic2bmpExecutable().parent_path() / "libpic2bmp_window.so")) GTEST_SKIP() << "built without the window";
  const std::string missing = (scratch_ / "missing.png").string();
  const std::vector<std::string> arguments{PngRouteLine(missing)};
  const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "DISPLAY=:4273", "QT_QPA_PLATFORM=offscreen"};
  const std::string report = "pic2bmp: error 999: Error loading picture " + missing + " (No such file or directory)\n";

  const ProgramResult quiet = RunOnATerminal(Pic2bmpExecutable(), arguments, environment);
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.err, report);

  std::vector<std::string> asking = environment;
  asking.push_back("PIC2BMP_QT_MESSAGES=1");
  const ProgramResult asked = RunOnATerminal(Pic2bmpExecutable(), arguments, asking);
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.err.rfind(report, 0), 0u) << asked.err;
  EXPECT_NE(asked.err.find("XDG_RUNTIME_DIR not set"), std::string::npos) << asked.err;
}

TEST_F(ConversionRunTest, ConversionLoadsNoWindowToolkit) {
  const fs::path png = CopySample(scratch_ / "logo.png");
  ProgramOptions options;
  options.working_directory = scratch_.path();
  options.environment["LD_DEBUG"] = "libs";
  const ProgramResult result =
      RunProgram(Pic2bmpExecutable(), {PngRouteLine(png.string())}, options);
  ASSERT_EQ(result.status, 0);
  ASSERT_NE(result.err.find("calling init"), std::string::npos) << "the loader's report is missing";
  EXPECT_EQ(result.err.find("libQt"), std::string::npos);
  EXPECT_EQ(result.err.find("pic2bmp_window"), std::string::npos);
}

// The JPG route reads PNM, which has no alpha of its own, as stored; the
// formats that have alpha it leaves to the PNG route, naming them.
TEST_F(ConversionRunTest, JpgRouteReadsPnmAndNamesTheFormatsWithAlphaItLeavesOut) {
  const fs::path pnm = Folder("pnm") / "away.jpg";
  const std::string ppm("P6 2 1 255\n\x0a\x14\x1e\xff\x80\x00", 17);
  WriteFile(pnm, std::vector<uint8_t>(ppm.begin(), ppm.end()));
  const ProgramResult result = Run({JpgRouteLine(pnm.string())});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto bmp = BitmapIn(pnm.parent_path());
  ASSERT_TRUE(bmp);
  EXPECT_EQ(PixelAt(*bmp, 0, 0), (Rgb8{10, 20, 30}));
  EXPECT_EQ(PixelAt(*bmp, 1, 0), (Rgb8{255, 128, 0}));

  const std::pair<const char*, std::string> others[] = {
      {"PAM", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabc"},
      {"QOI", std::string("qoif\0\0\0\1\0\0\0\1\4\0\xfe\1\2\3\0\0\0\0\0\0\0\1", 26)},
  };
  for (const auto& [name, bytes] : others) {
    SCOPED_TRACE(name);
    const fs::path picture = Folder(name) / "away.jpg";
    WriteFile(picture, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const ProgramResult refused = Run({JpgRouteLine(picture.string())});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "pic2bmp: error 481: Invalid picture: " + picture.string() + " (" + name +
                               " pictures are not read by this loader; the PNG route (/filePNG) reads them)\n");
  }
}

}  // namespace
}  // namespace pic2bmp::test
