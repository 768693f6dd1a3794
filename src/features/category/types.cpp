#include "features/category/types.hpp"

#include "shared/debug_form.hpp"
#include "shared/json_records.hpp"

namespace veltrin_lib::features::category {

namespace dbg = shared::debug_form;
namespace reader = shared::json_records::reader;
using reader::optional;
using reader::required;
using shared::json_records::writer::put_or_null;

std::expected<void, std::string> read_value(const Json& value, Category& out) {
  const reader::Field fields[] = {
      required("id", out.id),
      required("user_id", out.user_id),
      required("name", out.name),
      optional("color", out.color),
      required("sort_order", out.sort_order),
      required("category_type", out.category_type),
      optional("unit", out.unit),
      required("created_at", out.created_at),
      required("updated_at", out.updated_at),
  };
  return reader::read_record(value, "Category", fields);
}

std::expected<void, std::string> read_value(const Json& value, CategoryResponse& out) {
  const reader::Field fields[] = {
      required("success", out.success), optional("category", out.category), optional("categories", out.categories),
      optional("message", out.message), optional("error", out.error),
  };
  return reader::read_record(value, "CategoryResponse", fields);
}

void to_json(Json& j, const Category& v) {
  j = Json::object();
  j["id"] = v.id;
  j["user_id"] = v.user_id;
  j["name"] = v.name;
  put_or_null(j, "color", v.color);
  j["sort_order"] = v.sort_order;
  j["category_type"] = v.category_type;
  put_or_null(j, "unit", v.unit);
  j["created_at"] = v.created_at;
  j["updated_at"] = v.updated_at;
}

void to_json(Json& j, const CategoryResponse& v) {
  j = Json::object();
  j["success"] = v.success;
  put_or_null(j, "category", v.category);
  put_or_null(j, "categories", v.categories);
  put_or_null(j, "message", v.message);
  put_or_null(j, "error", v.error);
}

std::string debug_string(const Category& v) {
  return dbg::record("Category", {
                                     {"id", dbg::of(v.id)},
                                     {"user_id", dbg::of(v.user_id)},
                                     {"name", dbg::of(v.name)},
                                     {"color", dbg::of(v.color)},
                                     {"sort_order", dbg::of(v.sort_order)},
                                     {"category_type", dbg::of(v.category_type)},
                                     {"unit", dbg::of(v.unit)},
                                     {"created_at", dbg::of(v.created_at)},
                                     {"updated_at", dbg::of(v.updated_at)},
                                 });
}

std::string debug_string(const CategoryResponse& v) {
  return dbg::record("CategoryResponse", {
                                             {"success", dbg::of(v.success)},
                                             {"category", dbg::of(v.category)},
                                             {"categories", dbg::of(v.categories)},
                                             {"message", dbg::of(v.message)},
                                             {"error", dbg::of(v.error)},
                                         });
}

}  // namespace veltrin_lib::features::category
