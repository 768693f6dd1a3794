#pragma once
// Calls commands by name through a command table and the dispatcher, as the page does.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/dispatcher.hpp"
#include "shared/json.hpp"

namespace test_support {

// A table holding what the given features register.
template <typename... Register>
std::shared_ptr<const veltrin_lib::shared::ipc::CommandTable> table_of(Register... add) {
  auto table = std::make_shared<veltrin_lib::shared::ipc::CommandTable>();
  (add(*table), ...);
  return table;
}

class CommandCaller {
 public:
  // The application's whole table, a shared HTTP client of its own and no application handle.
  CommandCaller();
  // `table` with a shared HTTP client of its own and no application handle.
  explicit CommandCaller(std::shared_ptr<const veltrin_lib::shared::ipc::CommandTable> table);
  CommandCaller(std::shared_ptr<const veltrin_lib::shared::ipc::CommandTable> table,
                veltrin_lib::shared::ipc::CommandContext context);

  // A name the table does not hold is rejected with the bridge's "Command {} not found".
  veltrin_lib::shared::ipc::Reply call(std::string_view command,
                                       veltrin_lib::shared::ipc::Payload args = veltrin_lib::shared::Json::object());
  // "ok:" and the compact JSON of a resolved call, or "err:" and the rejection text.
  std::string call_text(std::string_view command, veltrin_lib::shared::Json args);

 private:
  std::optional<veltrin_lib::shared::ipc::Dispatcher> dispatcher_;
};

std::string reply_text(const veltrin_lib::shared::ipc::Reply& reply);

}  // namespace test_support
