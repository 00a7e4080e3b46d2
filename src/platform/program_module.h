#pragma once

#include <string>

namespace pic2bmp {

// Where one of the program's own module files is: beside the executable (a
// build folder, or a copy of the two), else in lib/pic2bmp/ beside the
// executable's bin/, where an install under any prefix puts it.
struct ModuleSearch {
  std::string path;     // empty when neither place holds the file
  std::string problem;  // then where it was looked for
};

ModuleSearch FindProgramModule(const std::string& file);

}  // namespace pic2bmp
