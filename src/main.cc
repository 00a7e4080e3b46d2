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

// What the JPG route loads ("JPG (or BMP, GIF)") is the format table's.
std::string Usage() {
  return "usage: pic2bmp /sport <text> /filePNG <png path> /fileJPG <jpg path> /back <colour>\n"
         "\n"
         "Converts the PNG (drawn over the background colour) or, when no PNG is named,\n"
         "the " + pic2bmp::GeneralLoaderFormatsInUsage() +
         " into tmpPic.bmp in the source picture's folder, and ends.\n"
         "The colour is a number 0x00BBGGRR, written &H00FFFFFF& or in decimal (255 = red).\n"
         "With no arguments it converts the built-in sample line; with arguments that name\n"
         "no picture it opens a window.\n"
         "\n"
         "Options, each only as the sole argument: --help, --version.\n"
         "\n"
         "Exit status: 0 written (or window closed), 1 error, 2 cannot write the bitmap,\n"
         "3 the window is needed but cannot be opened, 64 an unknown option.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that every line the program writes, the unknown option's too,
  // reaches standard error as the same bytes on every system.
  pic2bmp::PrepareProcess();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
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
