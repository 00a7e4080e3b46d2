#include <cstdio>
#include <cstring>
#include <string>

#include "codecs/format_registry.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/errors.h"
#include "window/frm_pictures.h"
#include "window/show_window.h"

namespace {

// What the JPG route loads ("JPG (or BMP, GIF, ...)") is the format table's.
// One screen: the manual page and the READMEs say the rest.
std::string Usage() {
  return "usage: pic2bmp /sport <text> /filePNG <png path> /fileJPG <jpg path> /back <colour>\n"
         "\n"
         "Converts the PNG (drawn over the background colour) or, when no PNG is named,\n"
         "the " + pic2bmp::GeneralLoaderFormatsInUsage() +
         " into tmpPic.bmp\nin the source picture's folder, and ends.\n"
         "Quote the whole line, or a shell (cmd.exe too) ends the command at its first &.\n"
         "The colour is a number 0x00BBGGRR, &H00FFFFFF& (hexadecimal) or 255 (decimal,\n"
         "red), of three characters or more; one it cannot read (red, #FF0000, 99) is\n"
         "named in a warning on standard error and the background stays black.\n"
         "With no arguments it converts its built-in line, which names\n"
         "C:\\ZELMIK\\photos\\Kestrovia Wildcats1.png: a picture that exists only on the\n"
         "system the line was written for. A line that names no picture opens a window.\n"
         "\n"
         "An error is reported in one line on standard error. When standard error is a\n"
         "pipe or a regular file (the caller reads it), the report goes there and no box\n"
         "is shown; pic2bmp.com, the console program, never shows one; otherwise (a\n"
         "desktop or a named display) the error is also shown in a box. pic2bmp.com\n"
         "writes to a console in its wide characters and to a pipe or file in UTF-8.\n"
         "\n"
         "Options, each only as the sole argument: --help (or /?), --version.\n"
         "\n"
         "Exit status: 0 written (or window closed), 1 error, 2 cannot write the bitmap,\n"
         "3 the window is needed but cannot be opened, 64 an unknown option.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that every line the program writes, the unknown option's too,
  // reaches standard error as the same bytes on every system.
  pic2bmp::PrepareProcess();
  // "/?" is how Windows programs are asked for their usage. A lone "/?"
  // names no picture, so elsewhere it would only open the window: it is the
  // usage there too.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0)) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pic2bmp %s\n", PIC2BMP_VERSION);
    return 0;
  }
  // A newcomer's guess (-h, --hlep) would otherwise read as a line naming
  // no picture and open the window, or end for want of a display. One word
  // only: a line that goes on past a space is a command line.
  if (argc == 2 && argv[1][0] == '-' && std::strpbrk(argv[1], " \t") == nullptr) {
    pic2bmp::WriteDiagnostic(std::string("unknown option '") + argv[1] + "'; try 'pic2bmp --help'");
    return pic2bmp::exit_status::kUnknownOption;
  }
  pic2bmp::ProgramHost host;
  pic2bmp::FrmPictures form(host, pic2bmp::SystemFileSystem(), pic2bmp::ProcessArgumentString(argc, argv));
  try {
    form.RaiseLoad();
    return pic2bmp::ShowWindow(form, host);
  } catch (const pic2bmp::ProgramEnd& end) {
    return end.status;
  }
}
