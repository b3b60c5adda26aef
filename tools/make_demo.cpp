// make_demo DIR: fills DIR with an empty icon library of full size and a few
// icon files whose bodies are simple patterns made here.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLibrarySize = 63963;  // up to the end of the last slot's region
constexpr std::size_t kHead = 33, kBody = 1168, kTail = 8;

bool write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A 32 by 32 picture of 4 bits a pixel plus a mask row, drawn by `pixel`.
template <typename Pixel>
std::vector<unsigned char> icon(Pixel pixel) {
  std::vector<unsigned char> bytes(kHead + kBody + kTail, 0);
  for (std::size_t i = 0; i < kBody; ++i) {
    const int x = static_cast<int>(i % 16) * 2, y = static_cast<int>(i / 16) % 32;
    bytes[kHead + i] = static_cast<unsigned char>((pixel(x, y) << 4) | pixel(x + 1, y));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = write_file(dir + "/VELK.TLB", std::vector<unsigned char>(kLibrarySize, 0));
  ok &= write_file(dir + "/STRIPES.ICN", icon([](int, int y) { return (y / 4) % 2 ? 15 : 1; }));
  ok &= write_file(dir + "/CHECKER.ICN",
                   icon([](int x, int y) { return ((x / 4 + y / 4) % 2) ? 14 : 4; }));
  ok &= write_file(dir + "/DIAMOND.ICN", icon([](int x, int y) {
                     return std::abs(x - 16) + std::abs(y - 16) < 12 ? 12 : 0;
                   }));
  ok &= write_file(dir + "/FRAME.ICN",
                   icon([](int x, int y) { return (x < 2 || x > 29 || y < 2 || y > 29) ? 9 : 7; }));
  ok &= write_file(dir + "/RAMP.ICN", icon([](int x, int) { return x / 2; }));
  if (!ok) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
