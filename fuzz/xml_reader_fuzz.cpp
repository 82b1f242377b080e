// XML markup: reading events, walking attributes and unescaping never crash or loop, and the
// reader keeps its depth within the limit.
#include <string>

#include "fuzz_support.h"
#include "xml/reader.h"

using namespace vt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  // The first byte picks a second depth limit from 1 to 16. For example, 0x25 = 37 gives 37 % 16 +
  // 1 = 6. An empty input gets a limit of 1.
  std::size_t max_depth = size > 0 ? data[0] % 16 + 1 : 1;
  // Each input is read twice: under the default limit and under the small fuzzed one.
  for (std::size_t limit : {xml::kDefaultMaxDepth, max_depth}) {
    xml::Reader reader(input, limit);
    std::string scratch;
    std::size_t last_offset = 0;
    for (std::size_t events = 0;; ++events) {
      // Each event before eof must advance the offset, so more than input.size() + 1 events means
      // a loop.
      fuzz::check(events <= input.size() + 1, "more events than bytes");
      auto event = reader.next();
      // An error ends this reading.
      if (!event.ok()) break;
      fuzz::check(reader.depth() <= limit, "depth beyond the limit");
      fuzz::check(reader.offset() <= input.size(), "offset beyond the input");
      if (event->kind == xml::EventKind::eof) {
        // Two further next() calls must both succeed and return eof.
        fuzz::check(reader.next().ok() && reader.next()->kind == xml::EventKind::eof, "eof not sticky");
        break;
      }
      // The offset must strictly grow after every event other than eof.
      fuzz::check(reader.offset() > last_offset, "reader did not advance");
      last_offset = reader.offset();
      if (event->kind == xml::EventKind::start || event->kind == xml::EventKind::empty) {
        (void)xml::local_name(event->name);
        // The cursor walks the attribute text inside the tag's content.
        xml::AttributeCursor cursor(event->content);
        xml::Attribute attribute;
        std::size_t attributes = 0;
        while (cursor.next(attribute)) {
          fuzz::check(++attributes <= event->content.size(), "more attributes than bytes");
          scratch.clear();
          (void)xml::unescape(attribute.raw_value, scratch);
        }
      } else if (event->kind == xml::EventKind::text) {
        scratch.clear();
        // The growth bound is checked only when unescape reports success; output up to four times
        // the content's length passes.
        if (xml::unescape(event->content, scratch))
          fuzz::check(scratch.size() <= event->content.size() * 4, "unescaping blew up");
      }
    }
  }
  return 0;
}
