#pragma once
// Categories as the record API returns them and as the page receives them (absent optional
// values written as null).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "shared/json.hpp"

namespace veltrin_lib::features::category {

using shared::Json;

struct Category {
  std::int64_t id = 0;
  std::string user_id;
  std::string name;
  std::optional<std::string> color;
  std::int64_t sort_order = 0;
  std::string category_type;
  std::optional<std::string> unit;
  std::string created_at;
  std::string updated_at;
};
BOOST_DESCRIBE_STRUCT(Category, (), (id, user_id, name, color, sort_order, category_type, unit, created_at, updated_at))

struct CategoryResponse {
  bool success = false;
  std::optional<Category> category;
  std::optional<std::vector<Category>> categories;
  std::optional<std::string> message;
  std::optional<std::string> error;
};
BOOST_DESCRIBE_STRUCT(CategoryResponse, (), (success, category, categories, message, error))

// Strict readers; the failure is the reader's message. Used through shared::json_records::reader::read_as<T>.
std::expected<void, std::string> read_value(const Json& value, Category& out);
std::expected<void, std::string> read_value(const Json& value, CategoryResponse& out);

void to_json(Json& j, const Category& value);
void to_json(Json& j, const CategoryResponse& value);

std::string debug_string(const Category& value);
std::string debug_string(const CategoryResponse& value);

}  // namespace veltrin_lib::features::category
