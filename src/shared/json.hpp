#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace veltrin_lib::shared {
// Members keep the order in which they are written: bodies sent to the APIs have a fixed order.
using Json = nlohmann::ordered_json;

// Compact text that never throws, also for strings that are not valid UTF-8.
std::string dump_compact(const Json& value);
// Two-space pretty form.
std::string dump_pretty(const Json& value);
}  // namespace veltrin_lib::shared
