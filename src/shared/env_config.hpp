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

inline constexpr const char* kDefaultRecordApiUrl = "https://";  // filled in by the implementation
inline constexpr const char* kDefaultAuthApiUrl = "https://";

// Built once on first use (loads ".env" first); never fails.
const EnvConfig& env_config();

namespace dotenv {
struct Assignment {
  std::string key;
  std::string value;
};
// Parses a file's text line by line, stopping at the first invalid line. `lookup` gives the
// process environment's value of a name.
std::vector<Assignment> parse(std::string_view text,
                              const std::function<std::optional<std::string>(std::string_view)>& lookup);
// The first ".env" file from `start` upwards.
std::optional<std::filesystem::path> find(const std::filesystem::path& start);
}  // namespace dotenv

namespace testing {
// Replaces the process's configuration (tests point it at loopback fakes).
void set(EnvConfig config);
}

}  // namespace veltrin_lib::shared::env_config
