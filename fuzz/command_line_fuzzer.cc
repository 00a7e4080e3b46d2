// Reads the input as a command line, as the program does at start: the bytes
// split at NULs into arguments, joined into one text, cut into its fields,
// and the colour read as a number. Each argument also goes through the
// numeric reader on its own, and the bytes must survive the trip through
// text, as file names do.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "commandline/command_line_fields.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

volatile double number_read;
volatile int32_t integer_read;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pic2bmp;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (BytesFromText(TextFromBytes(bytes)) != bytes) std::abort();

  std::vector<std::string> arguments{"pic2bmp"};
  for (size_t start = 0;;) {
    const size_t nul = bytes.find('\0', start);
    arguments.push_back(bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const Text line = ProcessArgumentString(static_cast<int>(arguments.size()), argv.data());
  const CommandLineFields fields = ReadCommandLineFields(line);
  if (!fields.HasBack && fields.Back != 0) std::abort();
  for (size_t i = 1; i < arguments.size(); ++i) {
    const double value = NumericValue(TextFromBytes(arguments[i]));
    number_read = value;
    if (const auto rounded = RoundToInt32(value)) integer_read = *rounded;
  }
  return 0;
}
