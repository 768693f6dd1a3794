// Runs a harness without a fuzzing engine: every file of its corpus, then a fixed number of
// inputs mutated from them by a seeded generator, so that a run is the same on every machine.
// An input that ends the process is written to crash-<harness>-<n> in the working folder first
// (sanitizers must abort: abort_on_error=1).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

// The initializer and the sanitizer hook are weak, so a harness without an initializer, or a build
// without a sanitizer runtime, still links; main checks each for null before calling it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

namespace {

namespace fs = std::filesystem;

// Holds what save_current needs when the process dies: the harness name and the bytes of the input
// being run.
struct Current {
  std::string name;
  std::string input;
  std::uint64_t index = 0;
} current;

// Called from the abort signal: plain system calls only, the file name made beforehand.
std::string crash_file;

// Loops because write may take fewer bytes than asked; an error or zero write ends the loop and
// leaves a shorter file.
void save_current() {
  int fd = ::open(crash_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < current.input.size()) {
    auto n = ::write(fd, current.input.data() + done, current.input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  static constexpr char kNote[] = "replay: the failing input is in the crash- file of this run\n";
  (void)!::write(2, kNote, sizeof kNote - 1);
}

// Restores the default action and raises again, so that after the input is saved the process still
// ends by SIGABRT.
void on_abort(int) {
  save_current();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

// Indexes count corpus files first and mutations after them: with two corpus files, crash-<name>-3
// is the second mutated input.
void run(const std::string& input, std::uint64_t index) {
  current.input = input;
  current.index = index;
  crash_file = "crash-" + current.name + "-" + std::to_string(index);
  // A copy of exactly the input's length, so that reads past its end are caught.
  std::vector<std::uint8_t> copy(input.begin(), input.end());
  LLVMFuzzerTestOneInput(copy.data(), copy.size());
}

// splitmix64: small, seedable, the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Gives 0 for n == 0 instead of dividing by zero; callers that index with it rely on main never
  // leaving the corpus empty.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

constexpr std::string_view kOpeners[] = {"[", "{\"a\":", "{\"x\":[", "[{\"k\":", "{\"records\":[", "%5B"};
constexpr std::uint8_t kInteresting[] = {0,   1,   0x7f, 0x80, 0xff, '"', '\\', '{',  '}',  '[', ']', ':', ',',
                                         '.', '-', '+',  'e',  '%',  '&', '=',  '\r', '\n', ' ', '0', '9'};

void mutate_once(std::string& s, const std::vector<std::string>& corpus, Random& random, std::size_t max_len) {
  // Ranges over 0 to size inclusive, so insertions can also land at the end.
  const std::size_t at = random.below(s.size() + 1);
  switch (random.below(8)) {
    case 0:  // bit flip
      if (!s.empty()) s[random.below(s.size())] ^= static_cast<char>(1u << random.below(8));
      break;
    case 1:  // a byte set to an interesting value
      if (!s.empty()) s[random.below(s.size())] = static_cast<char>(kInteresting[random.below(sizeof kInteresting)]);
      break;
    case 2:  // inserted bytes
      // Inserts one to four copies of a single random byte.
      s.insert(at, random.below(4) + 1, static_cast<char>(random.next()));
      break;
    case 3:  // a deleted range
      if (!s.empty()) {
        std::size_t from = random.below(s.size());
        // From is below size, so at least one byte remains after it and the erased length is 1 to
        // min(remaining, 16).
        s.erase(from, random.below(std::min<std::size_t>(s.size() - from, 16)) + 1);
      }
      break;
    case 4: {  // a range copied elsewhere
      if (s.empty()) break;
      std::size_t from = random.below(s.size());
      // Substr stops at the string's end, so the piece may be shorter than the 1 to 32 bytes
      // drawn.
      std::string piece = s.substr(from, random.below(32) + 1);
      s.insert(random.below(s.size() + 1), piece);
      break;
    }
    case 5: {  // spliced with another corpus entry
      const std::string& other = corpus[random.below(corpus.size())];
      std::size_t cut = random.below(other.size() + 1);
      // Keeps s up to at, then the other entry from cut on; the result can be longer or shorter
      // than s.
      s = s.substr(0, at) + other.substr(cut);
      break;
    }
    case 6: {  // depth bomb: one opener repeated many times
      std::string_view opener = kOpeners[random.below(std::size(kOpeners))];
      // The longest opener, {"records":[ at 12 bytes, times 131072 gives 1,572,864 bytes, more
      // than the default 1 MiB limit, so the resize below cuts such bombs.
      std::size_t times = std::size_t{1} << (random.below(15) + 3);  // 8 .. 131072
      std::string bomb;
      bomb.reserve(opener.size() * times);
      for (std::size_t i = 0; i < times; ++i) bomb += opener;
      s.insert(at, bomb);
      break;
    }
    default:  // an interesting byte inserted
      s.insert(at, 1, static_cast<char>(kInteresting[random.below(sizeof kInteresting)]));
      break;
  }
  // Applied after every step, so each input passed to run stays within max_len.
  if (s.size() > max_len) s.resize(max_len);
}

// Paths are sorted so corpus order, and with it every seeded pick, does not depend on the order
// the directory lists them; only regular files are read.
std::vector<std::string> read_corpus(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> corpus;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return corpus;
}

int usage() {
  std::fprintf(stderr, "usage: replay [--mutations N] [--seed S] [--max-len BYTES] CORPUS_DIR|FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mutations = 0;
  std::uint64_t seed = 1;
  std::size_t max_len = std::size_t{1} << 20;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Consumes the next argument as the flag's value by advancing i; null when the flag is last.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--mutations" || arg == "--seed" || arg == "--max-len") {
      const char* v = value();
      if (v == nullptr) return usage();
      auto n = std::strtoull(v, nullptr, 10);
      if (arg == "--mutations") mutations = n;
      else if (arg == "--seed") seed = n;
      else max_len = n;
    } else if (arg.starts_with("--")) {
      // Any other argument starting with "--" is rejected with exit status 2.
      return usage();
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (inputs.empty()) return usage();

  current.name = fs::path(argv[0]).filename().string();
  // Sanitizer reports call save_current before exiting; the SIGABRT handler covers aborts the
  // sanitizer does not report.
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(save_current);
  std::signal(SIGABRT, on_abort);

  // Harnesses keep scratch files under TMPDIR: a folder of this run's own, removed at the end.
  std::string scratch = (fs::temp_directory_path() / "veltrin-replay-XXXXXX").string();
  // Mkdtemp fills in the XXXXXX in place. TMPDIR is set before the harness's initializer runs, so
  // the scratch_dir of fuzz_support is made inside this folder.
  if (::mkdtemp(scratch.data()) == nullptr) return 1;
  ::setenv("TMPDIR", scratch.c_str(), 1);
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  std::vector<std::string> corpus;
  for (const auto& input : inputs) {
    if (fs::is_directory(input)) {
      auto files = read_corpus(input);
      corpus.insert(corpus.end(), files.begin(), files.end());
    } else {
      std::ifstream in(input, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // An empty corpus gets one empty input, so mutations always have a base to start from.
  if (corpus.empty()) corpus.emplace_back();

  const auto start = std::chrono::steady_clock::now();
  std::uint64_t index = 0;
  for (const auto& input : corpus) run(input, index++);
  for (std::uint64_t i = 0; i < mutations; ++i) {
    // Each mutation gets its own generator seeded from seed and i, so input i depends on neither
    // the earlier ones nor how far they got.
    Random random{seed * 0x100000001b3ULL + i};
    // Mutations always start from a corpus entry; mutated inputs are never added to the corpus.
    std::string input = corpus[random.below(corpus.size())];
    const std::size_t steps = random.below(4) + 1;
    for (std::size_t step = 0; step < steps; ++step) mutate_once(input, corpus, random, max_len);
    run(input, index++);
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s: %zu corpus files, %llu mutations, %lld ms\n", current.name.c_str(), corpus.size(),
              static_cast<unsigned long long>(mutations), static_cast<long long>(ms));
  std::error_code ignored;
  // Errors are ignored; a run that aborts never reaches this line and leaves its scratch folder
  // behind.
  fs::remove_all(scratch, ignored);
  return 0;
}
