#pragma once
// The two base addresses of the product's service, from the environment after the ".env" file.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrin_lib::shared::env_config {

struct EnvConfig {
  std::string auth_api_url;
  std::string record_api_url;
};

inline constexpr const char* kDefaultRecordApiUrl = "https://quorvel-record-gw-x7k2m9.eu-west-1.tarnwick.example/prod";
// The same gateway serves the update endpoint.
inline constexpr const char* kDefaultAuthApiUrl = "https://quorvel-auth-gw-q3n8v5d1.eu-west-1.tarnwick.example/prod";

// Built once on first use (loads ".env" first); never fails.
const EnvConfig& env_config();

// What env_config runs once: loads the first ".env" from `start` upwards into the environment
// overlay (never over a variable that is already set), then reads the two variables.
EnvConfig load_env_config(const std::filesystem::path& start);

namespace dotenv {
struct Assignment {
  std::string key;
  std::string value;
};
// Parses a file's text line by line, stopping at the first invalid line or the first line that
// is not UTF-8. `lookup` gives the environment's value of a name for substitutions; a name it
// does not know takes the value of an earlier line of the file, else the empty text.
std::vector<Assignment> parse(std::string_view text,
                              const std::function<std::optional<std::string>(std::string_view)>& lookup);
// The first ".env" file from `start` upwards.
std::optional<std::filesystem::path> find(const std::filesystem::path& start);
}  // namespace dotenv

namespace testing {
// Replaces the process's configuration (tests point it at loopback fakes).
void set(EnvConfig config);
}  // namespace testing

}  // namespace veltrin_lib::shared::env_config
