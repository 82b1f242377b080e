// Reading multipart bodies: ordinary form uploads against hostile bodies whose dashes overlap
// the boundary. Both should run at a similar rate per byte.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "multipart/multipart.h"

namespace {

// Returns the fastest of rounds runs, in seconds; taking the minimum filters out interference from
// other load.
template <typename F>
double best_of(int rounds, F&& run) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void report(const char* label, const std::string& body, const std::string& boundary) {
  std::size_t parts = 0;
  double seconds = best_of(5, [&] {
    auto read = vt::multipart::parse_multipart(body, boundary);
    // A refused body counts as zero parts instead of stopping the benchmark, so it still gets a
    // rate.
    parts = read ? read->size() : 0;
  });
  // The rate is in binary mebibytes: bytes / seconds / 2^20.
  std::printf("%-28s %8.1f MiB/s  (%zu parts, %zu bytes)\n", label, body.size() / seconds / (1 << 20), parts,
              body.size());
}

}  // namespace

int main() {
  const std::string boundary = "----FormBoundary7MA4YWxkTrZu0gW";
  std::string form;
  // 20,000 fields with 200-byte values each make an ordinary form of about 5 MB.
  for (int i = 0; i < 20000; ++i) {
    form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field" + std::to_string(i) +
            "\"\r\nContent-Type: text/plain\r\n\r\n" + std::string(200, 'x') + "\r\n";
  }
  form += "--" + boundary + "--\r\n";
  report("form fields", form, boundary);

  std::string upload =
      "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n";
  // i % 5 cycles through the five characters of "-a-\r\n" for 8 MiB, so the file content is full
  // of dashes and line breaks, the characters a boundary line begins with.
  for (int i = 0; i < (8 << 20); ++i) upload.push_back(static_cast<char>("-a-\r\n"[i % 5]));
  upload += "\r\n--" + boundary + "--";
  report("8 MiB upload with dashes", upload, boundary);

  // The boundary is 4095 dashes followed by 'x', so at every position of an all-dash body the
  // first 4095 bytes match and the last one fails.
  std::string long_boundary(4096, '-');
  long_boundary.back() = 'x';
  report("8 MiB of dashes", std::string(8 << 20, '-'), long_boundary);
  return 0;
}
