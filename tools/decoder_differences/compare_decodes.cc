// compare_decodes <folder> <reference tag> <tag> <other tag>
// Prints, as a Markdown table, how far the dumps under two tags are from the
// reference (the picture as it was drawn) and from each other, for each
// picture in <folder>: the largest difference of any channel and how many
// pixels differ. The colour of a pixel that is fully clear in both is
// counted apart: the rendering route never shows it, the general one does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Dump {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};

std::vector<uint8_t> Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }

// The dump, or the decoder's reason in `error`.
std::optional<Dump> Load(const fs::path& stem, std::string& error) {
  if (fs::exists(stem.string() + ".error")) {
    const auto bytes = Contents(stem.string() + ".error");
    error.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\n'));
    return std::nullopt;
  }
  const auto bytes = Contents(stem.string() + ".rgba");
  if (bytes.size() < 8) {
    error = "no dump";
    return std::nullopt;
  }
  Dump dump{Le32(bytes.data()), Le32(bytes.data() + 4), {bytes.begin() + 8, bytes.end()}};
  if (dump.rgba.size() != size_t{dump.width} * dump.height * 4) {
    error = "a damaged dump";
    return std::nullopt;
  }
  return dump;
}

// How far `b` is from `a`: "exact", or the largest difference of any
// channel, the mean difference of a channel and how many pixels differ; a colour under full transparency in both
// counts apart, after a "+".
std::string Difference(const Dump& a, const Dump& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  int worst = 0, worst_clear = 0;
  size_t differing = 0, differing_clear = 0;
  uint64_t total = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    int here = 0, sum = 0;
    for (int c = 0; c < 4; ++c) {
      here = std::max(here, std::abs(a.rgba[i + c] - b.rgba[i + c]));
      sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
    }
    if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0) {
      worst_clear = std::max(worst_clear, here);
      differing_clear += here != 0;
    } else {
      worst = std::max(worst, here);
      differing += here != 0;
      total += sum;
    }
  }
  char mean[32];
  std::snprintf(mean, sizeof mean, "%.2f", static_cast<double>(total) / static_cast<double>(a.rgba.size()));
  std::string text = worst == 0 ? "exact"
                                : "max " + std::to_string(worst) + ", mean " + mean + " (" +
                                      std::to_string(differing) + " px)";
  if (worst_clear != 0) {
    text += " + clear colour max " + std::to_string(worst_clear) + " (" + std::to_string(differing_clear) + " px)";
  }
  return text;
}

std::string Row(const fs::path& picture, const std::vector<std::string>& tags) {
  std::string row = "| " + picture.filename().string();
  std::vector<std::optional<Dump>> dumps;
  for (const std::string& tag : tags) {
    std::string error;
    dumps.push_back(Load(picture.string() + "." + tag, error));
    if (!dumps.back()) row += " | " + tag + ": " + error;
  }
  if (std::any_of(dumps.begin(), dumps.end(), [](const auto& dump) { return !dump; })) return row + " |";
  row += " | " + std::to_string(dumps[0]->width) + " x " + std::to_string(dumps[0]->height);
  for (size_t i = 1; i < dumps.size(); ++i) row += " | " + Difference(*dumps[0], *dumps[i]);
  return row + " | " + Difference(*dumps[1], *dumps[2]) + " |";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: compare_decodes <folder> <reference tag> <tag> <other tag>\n", stderr);
    return 64;
  }
  std::set<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    const std::string name = entry.path().filename().string();
    if (name.find('.') != std::string::npos && name.find('.') == name.rfind('.')) pictures.insert(entry.path());
  }
  const std::vector<std::string> tags = {argv[2], argv[3], argv[4]};
  std::printf("| picture | size | %s against %s | %s against %s | %s against %s |\n", argv[3], argv[2], argv[4],
              argv[2], argv[4], argv[3]);
  std::printf("|---|---|---|---|---|\n");
  for (const fs::path& picture : pictures) std::printf("%s\n", Row(picture, tags).c_str());
  return 0;
}
