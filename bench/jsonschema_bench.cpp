// Compiled validation throughput on a real schema: the Kubernetes Pod definition (with every
// definition it can reach) against generated pods, with and without a trace sink.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.h"
#include "jsonschema/formats/checks.h"
#include "jsonschema/validator.h"

using namespace vt;

namespace {

// Short builders that keep the pod literals below readable.
json::Value str(std::string s) { return json::Value::string(std::move(s)); }
json::Value num(std::int64_t n) { return json::Value::number(n); }

// Builds one container in the shape of a Kubernetes Pod container; i varies its name, image tag
// and port, and env_count sets how many env entries it gets, so pods differ in size.
json::Value make_container(int i, int env_count) {
  json::Array env;
  for (int e = 0; e < env_count; ++e) {
    // The value is i * e, so container 0 gets "value-0" for every variable, while container 2 gets
    // value-0, value-2, value-4 and so on.
    env.push_back(json::Value::object(
        {{"name", str("VAR_" + std::to_string(e))}, {"value", str("value-" + std::to_string(i * e))}}));
  }
  json::Array ports;
  ports.push_back(json::Value::object(
      {{"containerPort", num(8000 + i)}, {"protocol", str("TCP")}, {"name", str("http")}}));
  return json::Value::object({
      {"name", str("container-" + std::to_string(i))},
      {"image", str("registry.example.com/app:" + std::to_string(i))},
      {"args", json::Value::array({str("--verbose"), str("--port=" + std::to_string(8000 + i))})},
      {"env", json::Value::array(std::move(env))},
      {"ports", json::Value::array(std::move(ports))},
      {"resources", json::Value::object(
                        {{"limits", json::Value::object({{"cpu", str("500m")}, {"memory", str("128Mi")}})}})},
      {"imagePullPolicy", str("IfNotPresent")},
      {"readinessProbe",
       json::Value::object(
           {{"httpGet", json::Value::object({{"path", str("/health")}, {"port", json::Value::object()}})},
            {"periodSeconds", num(10)}})},
  });
}

// Pod n has 1 + n % 3 containers, each with 2 + n % 5 environment variables; for n = 7 that is 2
// containers with 4 variables each.
json::Value make_pod(int n) {
  json::Array containers;
  for (int c = 0; c < 1 + n % 3; ++c) containers.push_back(make_container(c, 2 + n % 5));
  return json::Value::object({
      {"apiVersion", str("v1")},
      {"kind", str("Pod")},
      {"metadata", json::Value::object(
                       {{"name", str("pod-" + std::to_string(n))},
                        {"namespace", str("default")},
                        {"labels", json::Value::object({{"app", str("web")}, {"tier", str("frontend")}})}})},
      {"spec", json::Value::object({{"containers", json::Value::array(std::move(containers))},
                                    {"restartPolicy", str("Always")},
                                    {"nodeSelector", json::Value::object({{"disk", str("ssd")}})},
                                    {"terminationGracePeriodSeconds", num(30)}})},
  });
}

// This sink only counts keyword reports, so the traced run measures the cost of tracing without
// also storing what is reported.
class CountingSink final : public jsonschema::TraceSink {
 public:
  void on_keyword(const jsonschema::InstanceLocation&, const jsonschema::SharedLocation&,
                  jsonschema::TraceOutcome) override {
    ++reports;
  }
  std::size_t reports = 0;
};

// Runs body once and returns count divided by its wall time, so count must equal the number of
// validations body performs.
template <typename F>
double per_second(std::size_t count, F&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(count) / seconds;
}

}  // namespace

int main() {
  std::ifstream in(std::string(VT_SHARED_DIR) + "/specs/kubernetes-v1.12.2.swagger2.0.json",
                   std::ios::binary);
  // A missing specification is not treated as a failure: the program prints a note and exits with
  // 0.
  if (!in) {
    std::printf("kubernetes specification not found, nothing to measure\n");
    return 0;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto spec = json::parse_json_text(text.str(), 512);
  if (!spec) {
    std::printf("cannot parse the specification: %s\n", spec.message().c_str());
    return 1;
  }
  // The validated schema is a wrapper whose $ref points into a copy of the specification's
  // definitions, so every definition the Pod reaches resolves inside this one document.
  json::Value schema = json::Value::object(
      {{"$ref", str("#/definitions/v1.Pod")}, {"definitions", *spec->find("definitions")}});

  jsonschema::Options options;
  // Swagger 2.0 definitions are draft 4 JSON Schema; int32, int64 and double get value checks, and
  // byte accepts any string.
  options.draft = jsonschema::Draft::draft4;
  options.with_format("int32", jsonschema::value_format(jsonschema::is_int32))
      .with_format("int64", jsonschema::value_format(jsonschema::is_int64))
      .with_format("double", jsonschema::value_format(jsonschema::is_double))
      .with_format("byte", jsonschema::any_string_format());

  // Compilation is timed once, separately from validation; the printed label says this time
  // includes the meta-schema check.
  auto compile_start = std::chrono::steady_clock::now();
  auto built = jsonschema::compile(schema, options);
  double compile_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - compile_start).count();
  if (!built) {
    std::printf("build failed: %s at %s\n", built.error().message.c_str(),
                built.error().schema_location.c_str());
    return 1;
  }
  const auto& validator = built.value();

  std::vector<json::Value> pods;
  for (int i = 0; i < 500; ++i) pods.push_back(make_pod(i));
  // Only the first pod is diagnosed; an invalid pod is merely noted, because throughput is
  // measured whether the pods pass or not.
  if (auto error = validator.validate(pods.front())) {
    std::printf("note: generated pods are invalid: %s at %s (%s)\n", error->message.c_str(),
                error->instance_location.c_str(), error->schema_location.c_str());
  }
  const int rounds = 40;
  // 500 pods times 40 rounds gives 20,000 validations per timed run.
  std::size_t total = pods.size() * rounds;

  std::size_t valid = 0;
  double plain = per_second(total, [&] {
    for (int r = 0; r < rounds; ++r) {
      // Adding every is_valid result into valid keeps the results in use; valid counts across all
      // rounds, which is why it is printed against total.
      for (const auto& p : pods) valid += validator.is_valid(p);
    }
  });
  CountingSink sink;
  double traced = per_second(total, [&] {
    for (int r = 0; r < rounds; ++r) {
      for (const auto& p : pods) validator.trace(p, sink);
    }
  });
  std::printf("compile (meta-schema check included): %.2f ms\n", compile_ms);
  std::printf("is_valid: %.0f pods/s (%zu of %zu valid)\n", plain, valid, total);
  std::printf("trace:    %.0f pods/s (%.1f reports per pod)\n", traced,
              static_cast<double>(sink.reports) / total);
  // The ratio of throughputs equals the ratio of times: 50,000 pods/s plain against 20,000 pods/s
  // traced prints 2.50.
  std::printf("trace / is_valid time ratio: %.2f\n", plain / traced);
  return 0;
}
