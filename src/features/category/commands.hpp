#pragma once
// The category commands: list, create, update and delete the user's categories, each as one
// authorised call to the record API.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "features/category/types.hpp"
#include "shared/dispatcher.hpp"
#include "shared/http_client.hpp"

namespace veltrin_lib::features::category {

inline constexpr std::string_view kLogTarget = "veltrin_lib::features::category::commands";

// The category types `create_category` accepts, compared byte for byte.
inline constexpr std::array<std::string_view, 2> VALID_CATEGORY_TYPES = {"one_shot", "duration"};
bool is_valid_category_type(std::string_view category_type);

struct CreateCategoryArgs {
  std::string name;
  std::string category_type;
  std::string color;
  std::int32_t sort_order = 0;
  std::optional<std::string> unit;
};

struct UpdateCategoryArgs {
  std::int64_t id = 0;
  std::string name;
  std::string color;
  std::int32_t sort_order = 0;
  std::optional<std::string> unit;
};

template <typename T>
using Task = boost::asio::awaitable<std::expected<T, std::string>>;

// GET desktop/categories. A failed call resolves with success false; an empty token rejects.
Task<CategoryResponse> get_categories(shared::http_client::SharedHttpClient http);
// POST desktop/categories. A failed call rejects.
Task<CategoryResponse> create_category(shared::http_client::SharedHttpClient http, CreateCategoryArgs args);
// PUT desktop/categories/{id}. A failed call resolves with success false.
Task<CategoryResponse> update_category(shared::http_client::SharedHttpClient http, UpdateCategoryArgs args);
// DELETE desktop/categories/{id}. A failed call resolves with success false.
Task<CategoryResponse> delete_category(shared::http_client::SharedHttpClient http, std::int64_t id);

// get_categories, create_category, update_category and delete_category.
void register_commands(shared::ipc::CommandTable& table);

}  // namespace veltrin_lib::features::category
