// Runs the official JSON Schema Test Suite (draft 4 and draft 2020-12) against the validator:
// every required file, plus the optional files of the features we ship. Prints one summary
// line per directory and every failed case; required directories must have no failure. Every
// case is also traced, and the traced result must equal is_valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "jsonschema/validator.h"

namespace vt::jsonschema {
namespace {

namespace fs = std::filesystem;

// Cases that need a document from the suite's remote server (there is no retriever), as
// "file|group description" (every case of the group) or "file|group|case".
const std::set<std::string>& remote_cases() {
  static const std::set<std::string> cases = {
      "refRemote.json",
      "vocabulary.json",
      "dynamicRef.json|strict-tree schema, guards against misspelled properties",
      "dynamicRef.json|tests for implementation dynamic anchor and reference link",
      "dynamicRef.json|$ref and $dynamicAnchor are independent of order - $defs first",
      "dynamicRef.json|$ref and $dynamicAnchor are independent of order - $ref first",
      "dynamicRef.json|$ref to $dynamicRef finds detached $dynamicAnchor",
  };
  return cases;
}

bool skipped(const std::string& file, const std::string& group, const std::string& test) {
  const auto& s = remote_cases();
  return s.count(file) || s.count(file + "|" + group) || s.count(file + "|" + group + "|" + test);
}

struct Tally {
  int passed = 0, failed = 0, skipped = 0;
  std::vector<std::string> failures;
};

class CountingSink final : public TraceSink {
 public:
  void on_keyword(const InstanceLocation&, const SharedLocation&, TraceOutcome) override { ++reports; }
  std::size_t reports = 0;
};

void run_file(const fs::path& path, Draft draft, bool formats_assert, Tally& tally) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = json::parse_json_text(buffer.str(), 512);
  std::string file = path.filename().string();
  if (!parsed) {
    tally.failures.push_back(file + ": does not parse: " + parsed.message());
    ++tally.failed;
    return;
  }
  for (const auto& group : parsed->as_array()) {
    std::string group_name = group.find("description")->as_string();
    Options options;
    options.draft = draft;
    options.validate_formats = formats_assert;
    auto built = compile(*group.find("schema"), options);
    for (const auto& test : group.find("tests")->as_array()) {
      std::string test_name = test.find("description")->as_string();
      if (skipped(file, group_name, test_name)) {
        ++tally.skipped;
        continue;
      }
      std::string label = file + " | " + group_name + " | " + test_name;
      if (!built) {
        ++tally.failed;
        tally.failures.push_back(label + ": build error: " + built.error().message + " at \"" +
                                 built.error().schema_location + "\" (instance \"" +
                                 built.error().instance_location + "\")");
        continue;
      }
      const json::Value& data = *test.find("data");
      bool expected = test.find("valid")->as_bool();
      bool valid = built.value().is_valid(data);
      CountingSink sink;
      bool traced = built.value().trace(data, sink);
      bool reported_error = built.value().validate(data).has_value();
      if (valid != expected) {
        ++tally.failed;
        tally.failures.push_back(label + ": expected " + (expected ? "valid" : "invalid"));
      } else if (traced != valid) {
        ++tally.failed;
        tally.failures.push_back(label + ": trace disagrees with is_valid");
      } else if (reported_error == valid) {
        ++tally.failed;
        tally.failures.push_back(label + ": validate disagrees with is_valid");
      } else {
        ++tally.passed;
      }
    }
  }
}

// The optional files we run: regular-expression dialect, big numbers, and the formats.
bool wanted_optional(const std::string& name) {
  return name == "ecmascript-regex.json" || name == "bignum.json" || name == "non-bmp-regex.json";
}

std::vector<fs::path> json_files(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(JsonSchemaConformance, OfficialSuite) {
  fs::path root = fs::path(VT_SHARED_DIR) / "conformance" / "json-schema-test-suite" / "tests";
  if (!fs::is_directory(root)) GTEST_SKIP() << "test suite not present at " << root;
  struct Dir {
    std::string name;
    Draft draft;
    std::string sub;
    bool required;
    // The required 2020-12 files expect "format" to annotate only (its default there); the
    // optional format files expect assertion, which is what this project configures.
    bool formats_assert;
  };
  const std::vector<Dir> dirs = {
      {"draft4", Draft::draft4, "", true, true},
      {"draft4", Draft::draft4, "optional", false, true},
      {"draft4", Draft::draft4, "optional/format", false, true},
      {"draft2020-12", Draft::draft2020_12, "", true, false},
      {"draft2020-12", Draft::draft2020_12, "optional", false, true},
      {"draft2020-12", Draft::draft2020_12, "optional/format", false, true},
  };
  for (const auto& dir : dirs) {
    Tally tally;
    for (const auto& path : json_files(root / dir.name / dir.sub)) {
      if (dir.sub == "optional" && !wanted_optional(path.filename().string())) continue;
      run_file(path, dir.draft, dir.formats_assert, tally);
    }
    std::string title = dir.name + (dir.sub.empty() ? "" : "/" + dir.sub);
    for (const auto& failure : tally.failures) std::cout << "  FAILED " << title << ": " << failure << "\n";
    std::cout << "json-schema-test-suite " << title << ": " << tally.passed << " passed, " << tally.failed
              << " failed, " << tally.skipped << " skipped" << std::endl;
    if (dir.required) {
      EXPECT_EQ(tally.failed, 0) << title;
    }
  }
}

}  // namespace
}  // namespace vt::jsonschema
