// multipart/form-data bodies: reading never crashes or loops, and every slice stays inside the
// body. Input: boundary NUL body.
#include "fuzz_support.h"
#include "multipart/multipart.h"

using namespace vt;

namespace {

// An empty view may carry any pointer, so only a non-empty slice has to lie inside the body.
void check_within(std::string_view body, std::string_view part) {
  if (part.empty()) return;
  fuzz::check(part.data() >= body.data() && part.data() + part.size() <= body.data() + body.size(),
              "slice outside the body");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto fields = fuzz::split_fields(fuzz::as_text(data, size), 2);
  std::string_view boundary = fuzz::field(fields, 0);
  std::string_view body = fuzz::field(fields, 1);

  multipart::MultipartParser parser(body, boundary);
  std::size_t last_position = 0;
  // Each part must move the position forward, so more than body.size() + 1 steps means the parser
  // is looping.
  for (std::size_t steps = 0;; ++steps) {
    fuzz::check(steps <= body.size() + 1, "more steps than body bytes");
    multipart::Step step = parser.next_part();
    if (std::holds_alternative<multipart::End>(step)) {
      // A further call after End must return End again.
      fuzz::check(std::holds_alternative<multipart::End>(parser.next_part()), "end not sticky");
      break;
    }
    // A parse error ends this reading; nothing after it is checked.
    if (std::holds_alternative<multipart::MultipartError>(step)) break;
    const auto& part = std::get<multipart::Part>(step);
    check_within(body, part.body);
    fuzz::check(part.headers.size() <= multipart::kMaxHeaders, "too many headers");
    // The first step is exempt because last_position starts at 0 and is not a real earlier
    // position.
    fuzz::check(parser.position() > last_position || steps == 0, "parser did not advance");
    fuzz::check(parser.position() <= body.size(), "position beyond the body");
    last_position = parser.position();
  }

  if (auto parts = multipart::parse_multipart(body, boundary))
    for (const auto& part : *parts) check_within(body, part.body);

  // The whole body is read as if it were a header block, into a fixed array of kMaxHeaders slots.
  std::array<multipart::HeaderSlot, multipart::kMaxHeaders> slots;
  multipart::HeaderBlock block = multipart::parse_header_block(body, slots);
  // Counts and slices are checked only for a block reported complete.
  if (block.status == multipart::HeaderBlockStatus::complete) {
    fuzz::check(block.consumed <= body.size() && block.count <= slots.size(), "header block out of range");
    for (std::size_t i = 0; i < block.count; ++i) {
      check_within(body, slots[i].name);
      check_within(body, slots[i].value);
    }
  }
  return 0;
}
