#pragma once
// Inputs no real server, file or page produces, for checking that readers refuse them cleanly.
#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// [[[...]]] with `depth` levels.
inline std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A JSON object whose members are `members` (text such as R"("a":1)") followed by `name`
// holding `depth` nested arrays.
inline std::string object_with_deep_member(std::string_view members, std::string_view name, std::size_t depth) {
  std::string text = "{";
  text += members;
  if (!members.empty()) text += ",";
  text += "\"";
  text += name;
  text += "\":";
  text += nested_arrays(depth);
  text += "}";
  return text;
}

inline constexpr std::size_t kHostileDepth = 100'000;

}  // namespace test_support
