#pragma once
// The record commands: create, update and delete one attendance record, a month's history and
// the current work state, each as one authorised call to the record API.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "features/record/types.hpp"
#include "shared/dispatcher.hpp"
#include "shared/http_client.hpp"

namespace veltrin_lib::features::record {

inline constexpr std::string_view kLogTarget = "veltrin_lib::features::record::commands";

// The actions `record` and `update_record` accept, compared byte for byte.
inline constexpr std::array<std::string_view, 5> VALID_ACTIONS = {"in", "break", "back", "out", "log"};
bool is_valid_action(std::string_view action);

struct RecordArgs {
  std::string action;
  std::int64_t category_id = 0;
  std::optional<std::string> memo;
  std::optional<std::string> slack_user_id;
  std::optional<double> value;
  std::optional<std::string> datetime;
};

struct UpdateRecordArgs {
  std::int64_t id = 0;
  std::optional<std::int64_t> category_id;
  std::string action;
  std::string datetime;
  std::string memo;
  std::optional<double> value;
};

template <typename T>
using Task = boost::asio::awaitable<std::expected<T, std::string>>;

// POST desktop/record. A failed call rejects.
Task<RecordApiResponse> record(shared::http_client::SharedHttpClient http, RecordArgs args);
// PUT desktop/record/{id}. A failed call resolves with success false.
Task<RecordApiResponse> update_record(shared::http_client::SharedHttpClient http, UpdateRecordArgs args);
// DELETE desktop/record/{id}. A failed call resolves with success false.
Task<RecordApiResponse> delete_record(shared::http_client::SharedHttpClient http, std::int64_t id);
// GET desktop/record/history?year=&month=. A failed call resolves with success false.
Task<HistoryResponse> get_record_history(shared::http_client::SharedHttpClient http, std::int32_t year,
                                         std::int32_t month);
// GET desktop/record/status. A failed call resolves with the default WorkStatus.
Task<WorkStatus> get_work_status(shared::http_client::SharedHttpClient http);

// record, update_record, delete_record, get_record_history and get_work_status.
void register_commands(shared::ipc::CommandTable& table);

}  // namespace veltrin_lib::features::record
