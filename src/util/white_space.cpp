#include "util/white_space.h"

#include <cstddef>

#include "util/utf8.h"

namespace vt::util {

namespace {

// Length of the white-space character that ends at text[end - 1], or 0.
std::size_t trailing_white_space_length(std::string_view text, std::size_t end) {
  // A white-space character is at most three bytes long; step back over continuation bytes.
  std::size_t start = end;
  for (std::size_t back = 0; back < 3 && start > 0; ++back) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  Utf8Sequence sequence = read_utf8_sequence(text, start);
  if (!sequence.valid || start + sequence.length != end) return 0;
  return is_unicode_white_space(sequence.code_point) ? sequence.length : 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Utf8Sequence sequence = read_utf8_sequence(text, begin);
    if (!sequence.valid || !is_unicode_white_space(sequence.code_point)) break;
    begin += sequence.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t length = trailing_white_space_length(text, end);
    if (length == 0 || end - length < begin) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vt::util
