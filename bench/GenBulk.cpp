// Writes the same large product data on every run: about a third
// incompressible bytes, the rest text-like, in many files of varied size.
//   ryv_gen_bulk <dir> <MiB>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Twenty directories of 100 files each make 2000 files; file i goes to "part(i / 100)/data(i %
// 100)".
constexpr int kDirectories = 20;
constexpr int kFilesPerDirectory = 100;

// xorshift64*: fast, and the same sequence everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ULL;
  }

 private:
  // The state stays nonzero from the nonzero seed in main; a zero state would give zeros forever.
  std::uint64_t state_;
};

// Draws from the one shared generator, so the word list and every later file depend on this call
// coming first.
std::vector<std::string> vocabulary(Random& random) {
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    std::string word;
    // The remainder 0 to 8 gives lengths 2 to 10.
    const int length = 2 + static_cast<int>(random.next() % 9);
    for (int c = 0; c < length; ++c)
      word += static_cast<char>('a' + random.next() % 26);
    words.push_back(word);
  }
  return words;
}

// Text joins random words with spaces and breaks the line once the running column passes 72, e.g.
// column 68 plus a 5-letter word gives 74, so a newline follows and the column restarts at 0.
// Binary appends 8 random bytes per draw. Both can overshoot by at most 11 bytes (within the
// reserve) and are cut back to `size`.
void writeFile(const std::string& path, std::size_t size, bool text, Random& random,
               const std::vector<std::string>& words) {
  std::string content;
  content.reserve(size + 16);
  if (text) {
    int column = 0;
    while (content.size() < size) {
      const std::string& word = words[random.next() % words.size()];
      content += word;
      column += static_cast<int>(word.size()) + 1;
      content += column > 72 ? '\n' : ' ';
      if (column > 72) column = 0;
    }
    content.resize(size);
  } else {
    while (content.size() < size) {
      const std::uint64_t value = random.next();
      content.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    content.resize(size);
  }
  std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ryv_gen_bulk <dir> <MiB>\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Input that is not a number parses as 0, which makes every file empty.
  const std::uint64_t total = std::strtoull(argv[2], nullptr, 10) * 1024 * 1024;
  const int files = kDirectories * kFilesPerDirectory;
  // A fixed seed makes every run write identical data.
  Random random(0x5eed);
  const std::vector<std::string> words = vocabulary(random);
  ::mkdir(dir.c_str(), 0755);
  std::uint64_t written = 0;
  for (int i = 0; i < files; ++i) {
    const std::string sub = dir + "/part" + std::to_string(i / kFilesPerDirectory);
    if (i % kFilesPerDirectory == 0) ::mkdir(sub.c_str(), 0755);
    // Sizes from a quarter to seven quarters of the mean, the rest in the last file.
    const std::uint64_t mean = total / files;
    // The size runs from a quarter of the mean to seven quarters of it, e.g. 100 MiB over 2000
    // files gives a mean of 52428 and sizes of 13107 to 91749.
    std::uint64_t size = mean / 4 + random.next() % (mean * 3 / 2 + 1);
    if (i == files - 1) size = total > written ? total - written : 0;
    // This caps the size, so the total written never passes the requested byte count.
    if (written + size > total) size = total - written;
    writeFile(sub + "/data" + std::to_string(i % kFilesPerDirectory), static_cast<std::size_t>(size),
              i % 3 != 0, random, words);
    written += size;
  }
  return 0;
}
