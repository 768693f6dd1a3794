// The ".env" reader, with a few names the environment knows.
#include <optional>
#include <string>

#include "shared/env_config.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dotenv = veltrin_lib::shared::env_config::dotenv;
  // The lookup knows one name with a value, one set to an empty string, and no others, so the
  // parser sees all three outcomes.
  auto lookup = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return std::string("/home/user");
    if (name == "EMPTY") return std::string();
    return std::nullopt;
  };
  auto assignments = dotenv::parse(fuzz_support::text_of(data, size), lookup);
  // Sums every key and value length so that each parsed string is read; the total is then
  // discarded.
  std::size_t total = 0;
  for (const auto& a : assignments) total += a.key.size() + a.value.size();
  (void)total;
  return 0;
}
