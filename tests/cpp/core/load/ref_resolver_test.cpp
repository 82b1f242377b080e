// Which files a reference may read: a document from an http(s) URL reads none, and a local
// document reads only regular files of a bounded size, without blocking on anything else.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/load/ref_resolver.h"
#include "json/reader.h"

using namespace vt;
using namespace vt::core;

namespace {

namespace fs = std::filesystem;

// Parses fixture JSON. A parse failure is recorded as a non-fatal test failure naming the text,
// and yields a default json::Value so the test can go on and fail on its own checks.
json::Value parse(const std::string& text) {
  auto value = json::parse_json_text(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : json::Value();
}

// The outcome of one resolution as text: "found", or the error's kind with its details.
std::string resolve_text(const std::optional<std::string>& location, const std::string& ref) {
  // Every call uses this one-member document, so "#/p" always resolves inside it and any other
  // target has to come from a file next to the location.
  json::Value document = parse(R"({"p": {"here": true}})");
  RefResolver resolver(document, SchemaDialect::openapi30, location);
  auto result = resolver.resolve_ref(json::Value::string(ref), false);
  if (result) return "found";
  const BuildError& error = result.error();
  // Only the kinds the tests compare get their own text; any other kind becomes "other error", so
  // a changed kind fails the comparison. The first two kinds report error.text, while file errors
  // report error.message.
  switch (error.kind) {
    case BuildError::Kind::unsupported_ref:
      return "unsupported: " + error.text;
    case BuildError::Kind::pointer_not_found:
      return "not found: " + error.text;
    case BuildError::Kind::file_error:
      return std::string("file error: ") + error.message;
    default:
      return "other error";
  }
}

// True under an address, thread or memory sanitizer. The GCC macros are checked first and Clang's
// __has_feature second. resolve_in_child skips its address-space limit when this is true.
bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Runs `resolve_text` in a child process, so that a read that never ends or a load that eats
// memory fails the test instead of the run: "timed out" after a few seconds, "died" when the
// child ends abnormally (as when it runs out of its memory limit).
std::string resolve_in_child(const std::optional<std::string>& location, const std::string& ref) {
  // fds[0] is the parent's read end and fds[1] the child's write end. Each side closes the end it
  // doesn't use, so the parent's read sees end of file once the child exits.
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(fds[0]);
    if (!sanitized_build()) {
      struct rlimit limit {};
      // 1 << 30 caps the child's address space at 1 GiB, so a load that keeps growing fails an
      // allocation inside the child instead of consuming the machine.
      limit.rlim_cur = limit.rlim_max = rlim_t{1} << 30;
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::string text;
    // Any exception, an allocation failure under the limit included, becomes "threw" and still
    // reaches the parent as a result rather than ending the child.
    try {
      text = resolve_text(location, ref);
    } catch (...) {
      text = "threw";
    }
    std::size_t written = 0;
    // Loops because write may accept fewer bytes than asked. A failed write just stops, leaving
    // the parent a shortened text.
    while (written < text.size()) {
      ssize_t n = ::write(fds[1], text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  bool timed_out = false;
  // One ten-second deadline covers the whole read. The time left is recomputed on each turn, so
  // many partial reads can't stretch it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    struct pollfd pfd {
      fds[0], POLLIN, 0
    };
    // Waits at most the time left. An interrupted poll retries, any other error ends the loop
    // without a timeout, and zero ready descriptors means the deadline passed.
    int ready = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    char buffer[512];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // A read of zero bytes means the child closed its end, normally by exiting, which ends the
    // collection.
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // A child that is still stuck is killed first, because waitpid would otherwise block on it
  // forever.
  if (timed_out) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (timed_out) return "timed out";
  // Only a normal exit with status 0 hands back the collected text; an end by a signal or a
  // non-zero status gives "died".
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "died";
  return text;
}

// Makes a fresh directory under the system temp path with mkdtemp, which fills in the XXXXXX
// inside pattern's own buffer. On failure path() is empty, which each test asserts against. The
// destructor removes the whole tree and ignores any error.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vt_ref_resolver_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

// Places one file of each kind beside a local document location. Only a regular file within
// kMaxReferencedFileSize resolves; directories, fifos, devices, a link to a device, an oversized
// file and a socket all give the same error.
TEST(RefResolverFiles, ReadsOnlyRegularFilesWithinTheLimit) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const fs::path& d = dir.path();
  std::ofstream(d / "ok.json") << R"({"p": {"get": {}}})";
  fs::create_directory(d / "folder");
  // Opening a fifo that has no writer blocks, which resolve_in_child would report as "timed out"
  // rather than hanging the run.
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  // A link that leads to a device is expected to be refused just like the device it names.
  fs::create_symlink("/dev/zero", d / "zero-link");
  // Sparse: one byte past the limit costs no disk.
  { std::ofstream big(d / "big.json"); }
  // One byte over kMaxReferencedFileSize, so the size alone, and not the content, decides the
  // case.
  fs::resize_file(d / "big.json", kMaxReferencedFileSize + 1);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::string socket_path = (d / "sock").string();
  // Strictly less, so the terminating NUL copied by the memcpy below still fits in sun_path.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  // api.json is never created; only its directory matters, as the place where relative references
  // such as ok.json are looked up.
  const std::string location = (d / "api.json").string();
  struct Case {
    std::string ref;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ok.json#/p", "found"},
      {"ok.json#/nothing", "not found: /nothing"},
      {"missing.json#/p", "file error: Can't open file"},
      {"folder#/p", "file error: Can't open file"},
      {"fifo#/p", "file error: Can't open file"},
      {"/dev/zero#", "file error: Can't open file"},
      {"/dev/urandom#", "file error: Can't open file"},
      {"/dev/null#", "file error: Can't open file"},
      {"zero-link#", "file error: Can't open file"},
      {"big.json#", "file error: Can't open file"},
      {"sock#", "file error: Can't open file"},
  };
  // Each case runs in its own child, so a read that blocks or grows without end fails only that
  // case.
  for (const Case& c : cases) EXPECT_EQ(resolve_in_child(location, c.ref), c.expected) << c.ref;
  ::close(listener);
}

// A document located by an http or https URL, in any letter case or with spaces, tabs or line ends
// mixed in, refuses every reference that leaves it, even one naming a file that exists. References
// that stay inside it still resolve.
TEST(RefResolverFiles, DocumentFromAUrlReadsNoFile) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string existing = (dir.path() / "other.json").string();
  std::ofstream(existing) << R"({"p": {"get": {}}})";
  // Read from a local location, so the file itself resolves.
  ASSERT_EQ(resolve_text((dir.path() / "api.json").string(), "other.json#/p"), "found");

  // A URL's text may start with spaces and hold tabs or line ends anywhere, which its reading drops.
  for (const char* location :
       {"https://host/dir/api.json", "http://host/api.json", "HTTPS://HOST/dir/api.json", "https://host",
        " https://host/api.json", "ht\ttp://host/api.json", "https\n://host/api.json"}) {
    for (const std::string& ref : {std::string("other.json#/p"), std::string("../../../../etc/hostname#/p"),
                                   existing + "#/p", (dir.path() / "missing.json").string() + "#/p",
                                   std::string("/dev/zero#"), std::string("other.json")}) {
      // The unsupported error carries the reference text exactly as written.
      EXPECT_EQ(resolve_in_child(location, ref), "unsupported: " + ref) << location << " " << ref;
    }
    // The document itself is still there to point into.
    EXPECT_EQ(resolve_text(location, "#/p"), "found") << location;
    EXPECT_EQ(resolve_text(location, "#/q"), "not found: /q") << location;
  }
}

// Resolves a file reference with true as the second argument from a URL document, and checks that
// it fails and that base() reads the same before and after.
TEST(RefResolverFiles, DocumentFromAUrlEntersNoScope) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  json::Value document = parse(R"({})");
  RefResolver resolver(document, SchemaDialect::openapi30, std::string("https://host/dir/api.json"));
  const std::string base = resolver.base();
  auto result = resolver.resolve_ref(json::Value::string("paths/users.json#/x"), true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(resolver.base(), base);
}

namespace {

// Where a pointer into the document leads: each case names the member it should reach by the
// "at" text that member holds, or "" for a pointer that names nothing.
struct PointerCase {
  const char* pointer;
  const char* reaches;
};

// Each PointerCase becomes one test instance of the suite below.
class EvaluatePointer : public ::testing::TestWithParam<PointerCase> {};

}  // namespace

TEST_P(EvaluatePointer, ReachesTheNamedMember) {
  // Static, so the document is parsed once and shared by every instance. Each reachable member
  // holds an "at" label, and "text" is a string, so a path that walks into it names nothing.
  static const json::Value document = parse(R"({
    "plain": {"at": "plain", "inner": {"at": "inner"}},
    "a/b": {"at": "slash"}, "m~n": {"at": "tilde"}, "~2": {"at": "lone tilde"}, "~": {"at": "bare tilde"},
    "": {"at": "empty key"},
    "list": [{"at": "first"}, {"at": "second"}],
    "text": "no members"
  })");
  const PointerCase& c = GetParam();
  const json::Value* found = evaluate_pointer(document, c.pointer);
  if (*c.reaches == '\0') {
    EXPECT_EQ(found, nullptr) << c.pointer;
    return;
  }
  ASSERT_NE(found, nullptr) << c.pointer;
  // Each target is an object with an "at" string, so reaching the wrong member shows up as a
  // different label rather than a crash.
  ASSERT_NE(found->find("at"), nullptr) << c.pointer;
  EXPECT_EQ(found->find("at")->as_string(), c.reaches) << c.pointer;
}

// "~1" stands for "/" and "~0" for "~", as in JSON Pointer. "/" reaches the empty key. Array
// indexes must be plain decimal, so "01", "1x", "-", "" and the out-of-range "2" fail. "/a/b"
// walks through a member "a", which doesn't exist, and never matches the key "a/b". "plain" fails
// because it lacks the leading slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvaluatePointer,
    ::testing::Values(PointerCase{"/plain", "plain"}, PointerCase{"/plain/inner", "inner"},
                      PointerCase{"/a~1b", "slash"}, PointerCase{"/m~0n", "tilde"},
                      // A "~" that escapes nothing stands for itself.
                      PointerCase{"/~2", "lone tilde"}, PointerCase{"/~", "bare tilde"},
                      PointerCase{"/", "empty key"}, PointerCase{"/list/0", "first"},
                      PointerCase{"/list/1", "second"}, PointerCase{"/list/01", ""},
                      PointerCase{"/list/2", ""}, PointerCase{"/list/-", ""}, PointerCase{"/list/", ""},
                      PointerCase{"/list/1x", ""}, PointerCase{"/a/b", ""}, PointerCase{"/plain/", ""},
                      PointerCase{"/text/at", ""}, PointerCase{"/missing", ""}, PointerCase{"plain", ""}));

TEST(EvaluatePointerRoot, EmptyPointerIsTheRoot) {
  const json::Value document = parse(R"({"x": 1})");
  // The empty pointer yields the address of the document passed in, not of a copy.
  EXPECT_EQ(evaluate_pointer(document, ""), &document);
}
