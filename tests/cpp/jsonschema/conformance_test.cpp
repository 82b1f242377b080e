// Runs the official JSON Schema Test Suite (draft 4 and draft 2020-12, the files of it kept in
// tests/data) against the validator: every required file, plus the optional files of the
// features we ship. Prints one summary line per directory and every failed case. Required
// directories must have no failure; the optional ones fail exactly the known differences listed
// below, so a difference that goes away must leave the list too. Every case is also traced, and
// the traced result must equal is_valid.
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
// "file|group description" (every case of the group) or "file|group|case". (The files whose
// cases all need one, refRemote.json and vocabulary.json, are not kept.) Each must still be in
// the suite.
const std::set<std::string>& remote_cases() {
  static const std::set<std::string> cases = {
      "dynamicRef.json|strict-tree schema, guards against misspelled properties",
      "dynamicRef.json|tests for implementation dynamic anchor and reference link",
      "dynamicRef.json|$ref and $dynamicAnchor are independent of order - $defs first",
      "dynamicRef.json|$ref and $dynamicAnchor are independent of order - $ref first",
      "dynamicRef.json|$ref to $dynamicRef finds detached $dynamicAnchor",
  };
  return cases;
}

// The optional cases the validator answers differently from the suite, as "<directory>: <file> |
// <group> | <case>: <what went wrong>", each with its reason.
const std::set<std::string>& known_differences() {
  static const std::set<std::string> differences = {
      // RFC 6570 leaves the apostrophe (%x27) out of its literals, and so does the validator; the
      // suite accepts it.
      "draft2020-12/optional/format: uri-template.json | format: uri-template | an apostrophe in a literal "
      "is valid: "
      "expected valid",
  };
  return differences;
}

// The entry of remote_cases() that covers the case, or null.
const std::string* remote_entry(const std::string& file, const std::string& group, const std::string& test) {
  const auto& s = remote_cases();
  for (const std::string& key : {file, file + "|" + group, file + "|" + group + "|" + test}) {
    auto found = s.find(key);
    if (found != s.end()) return &*found;
  }
  return nullptr;
}

struct Tally {
  int passed = 0, failed = 0, skipped = 0;
  std::vector<std::string> failures;
  std::set<std::string> remote_entries_met;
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
      if (const std::string* remote = remote_entry(file, group_name, test_name)) {
        tally.remote_entries_met.insert(*remote);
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
  const fs::path root = fs::path(VT_TEST_DATA_DIR) / "json-schema-test-suite" / "tests";
  struct Dir {
    std::string name;
    Draft draft;
    std::string sub;
    bool required;
    // The required 2020-12 files expect "format" to annotate only (its default there); the
    // optional format files expect assertion, which is what this project configures.
    bool formats_assert;
    int cases;  // every case of the directory's files we run, skipped ones too
  };
  const std::vector<Dir> dirs = {
      {"draft4", Draft::draft4, "", true, true, 601},
      {"draft4", Draft::draft4, "optional", false, true, 95},
      {"draft4", Draft::draft4, "optional/format", false, true, 219},
      {"draft2020-12", Draft::draft2020_12, "", true, false, 1263},
      {"draft2020-12", Draft::draft2020_12, "optional", false, true, 95},
      {"draft2020-12", Draft::draft2020_12, "optional/format", false, true, 764},
  };
  std::set<std::string> differences;
  std::set<std::string> remote_entries_met;
  for (const auto& dir : dirs) {
    const fs::path folder = root / dir.name / dir.sub;
    ASSERT_TRUE(fs::is_directory(folder)) << "missing test data: " << folder;
    Tally tally;
    for (const auto& path : json_files(folder)) {
      if (dir.sub == "optional" && !wanted_optional(path.filename().string())) continue;
      run_file(path, dir.draft, dir.formats_assert, tally);
    }
    std::string title = dir.name + (dir.sub.empty() ? "" : "/" + dir.sub);
    for (const auto& failure : tally.failures) std::cout << "  FAILED " << title << ": " << failure << "\n";
    std::cout << "json-schema-test-suite " << title << ": " << tally.passed << " passed, " << tally.failed
              << " failed, " << tally.skipped << " skipped" << std::endl;
    EXPECT_EQ(tally.passed + tally.failed + tally.skipped, dir.cases) << title << ": files missing or added";
    if (dir.required) {
      EXPECT_EQ(tally.failed, 0) << title;
    } else {
      for (const auto& failure : tally.failures) differences.insert(title + ": " + failure);
    }
    remote_entries_met.insert(tally.remote_entries_met.begin(), tally.remote_entries_met.end());
  }
  for (const std::string& difference : differences) {
    EXPECT_TRUE(known_differences().count(difference)) << "a new difference: " << difference;
  }
  for (const std::string& difference : known_differences()) {
    EXPECT_TRUE(differences.count(difference))
        << "no longer a difference, take it off the list: " << difference;
  }
  for (const std::string& entry : remote_cases()) {
    EXPECT_TRUE(remote_entries_met.count(entry)) << "no case of the suite is skipped as " << entry;
  }
}

}  // namespace
}  // namespace vt::jsonschema
