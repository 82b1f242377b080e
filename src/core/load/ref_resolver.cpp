#include "core/load/ref_resolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "json/pointer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "url/url.h"

namespace vt::core {

namespace {

// The path without its last component: "specs/api.json" -> "specs", "api.json" -> "",
// "/api.json" -> "/".
std::string directory_part(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

std::string current_directory() {
  std::string buffer(4096, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

std::string join_path(const std::string& base, std::string_view file) {
  if (!file.empty() && file.front() == '/') return std::string(file);
  std::string path = base;
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  return path;
}

// Closes the descriptor on every path out of `read_file`.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Only a regular file within the size limit is read. A device, a FIFO, a socket or a directory
// could block the load for ever or feed it without end, so they are refused before they are
// opened; the non-blocking open and the second check on the open descriptor cover a path that
// changes in between. A file that grows past the limit while it is read is refused too.
std::optional<std::string> read_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;  // the system would cut the path short
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxReferencedFileSize) return std::nullopt;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  FileDescriptor file(fd);
  if (file.get() < 0) return std::nullopt;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > kMaxReferencedFileSize) return std::nullopt;
  // Room for one byte more than the size, so that the read that finds the end needs no growth;
  // one byte past the limit is enough to tell that a growing file is too large.
  constexpr std::size_t kCapacityLimit = static_cast<std::size_t>(kMaxReferencedFileSize) + 1;
  std::string contents(std::min(static_cast<std::size_t>(info.st_size) + 1, kCapacityLimit), '\0');
  std::size_t length = 0;
  while (true) {
    if (length == contents.size()) {
      if (length >= kCapacityLimit) return std::nullopt;
      contents.resize(std::min(length * 2, kCapacityLimit));
    }
    ssize_t n = ::read(file.get(), contents.data() + length, contents.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  if (length > kMaxReferencedFileSize) return std::nullopt;
  contents.resize(length);
  return contents;
}

// A document that came from the network must not make the loader read local files.
bool is_http_location(const std::optional<std::string>& location) {
  // A text without a ':' has no scheme, so it is no URL at all (a file's path, usually).
  if (!location || location->find(':') == std::string::npos) return false;
  auto url = url::parse_url(*location);
  return url.ok() && (url->scheme() == "http" || url->scheme() == "https");
}

BuildError make_error(BuildError::Kind kind, std::string text) {
  BuildError error;
  error.kind = kind;
  error.text = std::move(text);
  return error;
}

}  // namespace

const json::Value* evaluate_pointer(const json::Value& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const json::Value* current = &root;
  std::string unescaped;
  std::size_t start = 1;
  while (true) {
    std::size_t end = pointer.find('/', start);
    std::string_view raw =
        pointer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Most segments escape nothing and are looked up as they stand.
    std::string_view token = raw;
    if (raw.find('~') != std::string_view::npos) {
      unescaped.clear();
      json::append_unescaped_leniently(unescaped, raw);
      token = unescaped;
    }
    if (current->is_object()) {
      current = current->find(token);
    } else if (current->is_array()) {
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
      std::size_t index = 0;
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
      if (ec != std::errc() || ptr != token.data() + token.size()) return nullptr;
      current = current->at(index);
    } else {
      return nullptr;
    }
    if (current == nullptr) return nullptr;
    if (end == std::string_view::npos) return current;
    start = end + 1;
  }
}

RefResolver::RefResolver(const json::Value& document, SchemaDialect dialect,
                         const std::optional<std::string>& location, hydration::SharedTargets* targets)
    : document_(document),
      shared_targets_(targets),
      dialect_(dialect),
      base_(location ? directory_part(*location) : current_directory()),
      remote_document_(is_http_location(location)) {}

Result<const json::Value*, BuildError> RefResolver::resolve_ref(const json::Value& ref, bool enter_scope) {
  if (!ref.is_string()) return make_error(BuildError::Kind::non_string_ref, json::write_compact(ref));
  const std::string& text = ref.as_string();
  if (text.empty()) return make_error(BuildError::Kind::unsupported_ref, std::string());
  if (text.front() == '#') {
    std::string_view pointer = std::string_view(text).substr(1);
    if (const json::Value* target = evaluate_pointer(document_, pointer)) return target;
    return make_error(BuildError::Kind::pointer_not_found, std::string(pointer));
  }
  if (remote_document_ || text.starts_with("http://") || text.starts_with("https://")) {
    return make_error(BuildError::Kind::unsupported_ref, text);
  }
  std::size_t hash = text.find('#');
  if (hash == std::string::npos) return make_error(BuildError::Kind::unsupported_ref, text);
  std::string_view file_part = std::string_view(text).substr(0, hash);
  std::string fragment = text.substr(hash + 1);
  std::string path = join_path(base_, file_part);
  if (enter_scope) {
    scopes_.push_back(base_);
    base_ = directory_part(path);
  }

  auto cached = file_cache_.find(path);
  if (cached == file_cache_.end()) {
    auto file_error = [&](const char* message) {
      BuildError error = make_error(BuildError::Kind::file_error, fragment);
      error.file = path;
      error.message = message;
      return error;
    };
    auto contents = read_file(path);
    if (!contents) return file_error("Can't open file");
    auto parsed = json::parse_json_text(*contents);
    if (!parsed) return file_error("Invalid JSON in referenced file");
    cached = file_cache_.emplace(path, std::make_unique<json::Value>(std::move(parsed).value())).first;
  }
  if (const json::Value* target = evaluate_pointer(*cached->second, fragment)) return target;
  return make_error(BuildError::Kind::pointer_not_found, fragment);
}

void RefResolver::leave_scope() {
  if (scopes_.empty()) return;
  base_ = std::move(scopes_.back());
  scopes_.pop_back();
}

void RefResolver::append_build_errors(http::Method method, std::string_view path,
                                      std::vector<BuildError> errors) {
  for (BuildError& error : errors) {
    build_errors_.push_back(BuildErrorRecord{std::string(path), std::move(error), method});
  }
}

}  // namespace vt::core
