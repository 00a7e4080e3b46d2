// Every picture the fuzzers start from (fuzz/corpus/) or once failed on
// (fuzz/regressions/), read the ways the program reads pictures: decoded,
// drawn at its own and at another size, and loaded by the general loader.
// Each must end in a picture or a decode error, within the decoders'
// contract, and without the sanitizers finding anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "codecs/format_registry.h"
#include "render/render_picture.h"
#include "fuzz/fuzz_limits.h"
#include "imaging/picture_loader.h"
#include "support/decode_all.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace pic2bmp::test {
namespace {

namespace fs = std::filesystem;

// As the fuzzers have them: small enough that no input costs much.
constexpr DecodeLimits kLimits = kFuzzLimits;

std::vector<fs::path> PictureInputs() {
  std::vector<fs::path> inputs;
  for (const char* top : {"fuzz/corpus", "fuzz/regressions"}) {
    const fs::path root = SourceFile(top);
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // The command line's inputs are texts, replayed by its own fuzzer.
      if (entry.is_regular_file() && entry.path().parent_path().filename() != "command_line_fuzzer") {
        inputs.push_back(entry.path());
      }
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

void Draw(const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
  MemorySource source(bytes);
  try {
    const auto decoder = OpenImageDecoder(source, kLimits);
    Canvas canvas = CreateCanvas(0x00336699, width ? width : static_cast<int32_t>(decoder->info().width),
                                 height ? height : static_cast<int32_t>(decoder->info().height));
    DrawImageOnCanvas(*decoder, canvas);
  } catch (const DecodeError&) {
  }
}

TEST(FuzzCorpusTest, EveryInputIsReadWithoutFault) {
  const std::vector<fs::path> inputs = PictureInputs();
  ASSERT_GT(inputs.size(), 100u) << "the corpora are missing";
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::vector<uint8_t> bytes = ReadFile(input);
    // Throws std::logic_error when rows come out of order; a DecodeError is
    // an answer.
    EXPECT_NO_THROW(DecodeErrorOf(bytes, kLimits));
    EXPECT_NO_THROW(Draw(bytes, 0, 0));
    EXPECT_NO_THROW(Draw(bytes, 7, 5));
    try {
      LoadPicture(SystemFileSystem(), TextFromBytes(input.string()), kLimits);
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), errors::kInvalidPicture.number) << error.what();
    }
  }
}

}  // namespace
}  // namespace pic2bmp::test
