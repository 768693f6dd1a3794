/*
 * Gives Category and CategoryResponse JSON reading, JSON writing and debug text. Each one hands
 * the struct to a shared generic helper that walks the members listed by BOOST_DESCRIBE_STRUCT.
 * The type name passed to the reader and to the debug form labels the result.
 */
#include "features/category/types.hpp"

#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"

namespace veltrin_lib::features::category {

namespace dbg = shared::debug_form;
using shared::json_records::reader::read_members;
using shared::json_records::writer::write_members;

std::expected<void, std::string> read_value(const Json& value, Category& out) {
  return read_members(value, "Category", out);
}
std::expected<void, std::string> read_value(const Json& value, CategoryResponse& out) {
  return read_members(value, "CategoryResponse", out);
}

void to_json(Json& j, const Category& v) { write_members(j, v); }
void to_json(Json& j, const CategoryResponse& v) { write_members(j, v); }

std::string debug_string(const Category& v) { return dbg::described("Category", v); }
std::string debug_string(const CategoryResponse& v) { return dbg::described("CategoryResponse", v); }

}  // namespace veltrin_lib::features::category
