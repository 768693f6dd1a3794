#pragma once
// Internet connectivity as three HEAD probes, advice for network error texts, and the offline
// marker in the token store.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include <boost/describe/class.hpp>

#include "features/oauth/lockout/security.hpp"
#include "shared/http_client.hpp"
#include "shared/json.hpp"

namespace veltrin_lib::shared::ipc {
class CommandTable;
}

namespace veltrin_lib::features::oauth::connectivity {

using security::WallClock;
using shared::Json;

// Adds the connectivity and offline-mode commands to the table.
void register_commands(shared::ipc::CommandTable& table);

enum class NetworkErrorType { Timeout, DnsResolutionFailed, ConnectionFailed, RequestFailed, Unknown };
void to_json(Json& j, NetworkErrorType t);
// The fixed user text of a probe failure of that kind.
std::string_view probe_failure_message(NetworkErrorType t);

enum class ConnectivityStatus { Online, PartiallyOnline, Offline };
void to_json(Json& j, ConnectivityStatus s);

struct NetworkError {
  std::string url;
  NetworkErrorType error_type = NetworkErrorType::Unknown;
  std::string message;
  std::string technical_details;
};
BOOST_DESCRIBE_STRUCT(NetworkError, (), (url, error_type, message, technical_details))
void to_json(Json& j, const NetworkError& e);

struct NetworkStatus {
  bool is_online = false;
  ConnectivityStatus connectivity_status = ConnectivityStatus::Offline;
  std::uint64_t successful_connections = 0;
  std::uint64_t total_tests = 0;
  std::vector<NetworkError> errors;
  std::chrono::system_clock::time_point last_check;
};
BOOST_DESCRIBE_STRUCT(NetworkStatus, (),
                      (is_online, connectivity_status, successful_connections, total_tests, errors, last_check))
void to_json(Json& j, const NetworkStatus& s);

struct NetworkErrorResponse {
  NetworkErrorType error_type = NetworkErrorType::Unknown;
  std::string user_message;
  std::string technical_message;
  std::vector<std::string> suggested_actions;
  bool is_retryable = false;
  std::optional<std::uint64_t> retry_after_seconds;
  std::string operation;
  std::chrono::system_clock::time_point timestamp;
};
BOOST_DESCRIBE_STRUCT(NetworkErrorResponse, (),
                      (error_type, user_message, technical_message, suggested_actions, is_retryable,
                       retry_after_seconds, operation, timestamp))
void to_json(Json& j, const NetworkErrorResponse& r);

struct OfflineModeInfo {
  bool enabled = true;
  std::string reason;
  std::chrono::system_clock::time_point switched_at;
  std::optional<std::chrono::system_clock::time_point> last_online_check;
};
BOOST_DESCRIBE_STRUCT(OfflineModeInfo, (), (enabled, reason, switched_at, last_online_check))
void to_json(Json& j, const OfflineModeInfo& info);

struct OfflineModeStatus {
  bool is_offline = true;
  std::string reason;
  std::string user_message;
  std::chrono::system_clock::time_point switched_at;
  bool cached_data_available = false;
  bool auto_retry_enabled = true;
  std::optional<std::chrono::system_clock::time_point> next_retry_at;
};
BOOST_DESCRIBE_STRUCT(OfflineModeStatus, (),
                      (is_offline, reason, user_message, switched_at, cached_data_available, auto_retry_enabled,
                       next_retry_at))
void to_json(Json& j, const OfflineModeStatus& s);

struct OnlineModeStatus {
  bool is_online = true;
  std::chrono::system_clock::time_point restored_at;
  std::string user_message;
  bool sync_required = true;
  std::vector<std::string> pending_operations;
};
BOOST_DESCRIBE_STRUCT(OnlineModeStatus, (), (is_online, restored_at, user_message, sync_required, pending_operations))
void to_json(Json& j, const OnlineModeStatus& s);

// Public Google addresses: web search home page, account sign-in host, API host.
inline const std::vector<std::string> kProbeTargets = {
    "https://www.google.com/",
    "https://accounts.google.com/",
    "https://www.googleapis.com/",
};

struct ProbeSettings {
  std::vector<std::string> targets = kProbeTargets;
  std::chrono::milliseconds timeout{10000};
  // Builds the probe's own client; the trust set is the embedded one of every client.
  std::function<std::expected<shared::http_client::HttpClient, std::string>(shared::http_client::ClientSettings)>
      make_client = &shared::http_client::HttpClient::create;
  WallClock wall = std::chrono::system_clock::now;
};

// The kind of a probe that got no answer, from the client's error kind.
NetworkErrorType classify_probe_failure(const shared::http_client::HttpError& error);

// probe_connectivity: the targets one after the other; fails only when no client can be built.
boost::asio::awaitable<std::expected<NetworkStatus, std::string>> probe_connectivity(ProbeSettings settings = {});

boost::asio::awaitable<std::expected<NetworkStatus, std::string>> check_network_connectivity(
    ProbeSettings settings = {});

NetworkErrorResponse handle_network_error(std::string error_details, std::string operation,
                                          WallClock wall = std::chrono::system_clock::now);

std::expected<OfflineModeStatus, std::string> switch_to_offline_mode(std::string reason,
                                                                     WallClock wall = std::chrono::system_clock::now);

// Removes the marker first, then probes; rejects unless at least one probe answered 2xx.
boost::asio::awaitable<std::expected<OnlineModeStatus, std::string>> switch_to_online_mode(ProbeSettings settings = {});

}  // namespace veltrin_lib::features::oauth::connectivity
