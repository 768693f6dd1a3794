/*
 * Probes reachability by sending HEAD requests to a list of targets one after another and tallying
 * 2xx answers into an online, partial or offline status; failures are classified from the HTTP
 * client's error kind. Free-text error details are matched separately against keyword rows to
 * build advice for the user. Offline mode is a marker record in secure storage:
 * switch_to_offline_mode writes it, and switch_to_online_mode deletes it and then reuses
 * probe_connectivity. Wall times come from injected clock functions, and enums go to JSON as their
 * enumerator names.
 */
#include "features/oauth/connectivity/connectivity.hpp"

#include <fmt/format.h>

#include "shared/json_records.hpp"
#include "shared/secure_storage.hpp"

namespace veltrin_lib::features::oauth::connectivity {
using shared::json_records::writer::write_members;
namespace http = shared::http_client;
using shared::secure_storage::SecureStorage;

namespace {

std::string_view type_name(NetworkErrorType t) {
  switch (t) {
    case NetworkErrorType::Timeout: return "Timeout";
    case NetworkErrorType::DnsResolutionFailed: return "DnsResolutionFailed";
    case NetworkErrorType::ConnectionFailed: return "ConnectionFailed";
    case NetworkErrorType::RequestFailed: return "RequestFailed";
    case NetworkErrorType::Unknown: return "Unknown";
  }
  return "Unknown";
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

void to_json(Json& j, NetworkErrorType t) { j = std::string(type_name(t)); }

std::string_view probe_failure_message(NetworkErrorType t) {
  switch (t) {
    case NetworkErrorType::Timeout:
      return "接続がタイムアウトしました。ネットワーク接続が遅いか、サーバーが応答していません。";
    case NetworkErrorType::DnsResolutionFailed:
      return "DNS解決に失敗しました。インターネット接続またはDNS設定を確認してください。";
    case NetworkErrorType::ConnectionFailed: return "サーバーに接続できません。インターネット接続を確認してください。";
    case NetworkErrorType::RequestFailed: return "リクエストの送信に失敗しました。ネットワーク設定を確認してください。";
    case NetworkErrorType::Unknown: return "不明なネットワークエラーが発生しました。";
  }
  return "不明なネットワークエラーが発生しました。";
}

void to_json(Json& j, ConnectivityStatus s) {
  switch (s) {
    case ConnectivityStatus::Online: j = "Online"; return;
    case ConnectivityStatus::PartiallyOnline: j = "PartiallyOnline"; return;
    case ConnectivityStatus::Offline: j = "Offline"; return;
  }
}

void to_json(Json& j, const NetworkError& e) { write_members(j, e); }

void to_json(Json& j, const NetworkStatus& s) { write_members(j, s); }

void to_json(Json& j, const NetworkErrorResponse& r) { write_members(j, r); }

void to_json(Json& j, const OfflineModeInfo& info) { write_members(j, info); }

void to_json(Json& j, const OfflineModeStatus& s) { write_members(j, s); }

void to_json(Json& j, const OnlineModeStatus& s) { write_members(j, s); }

// The DNS test is case-sensitive, so a description saying only "Dns" stays ConnectionFailed; every
// kind other than Timeout, Connect and Request becomes Unknown.
NetworkErrorType classify_probe_failure(const http::HttpError& error) {
  switch (error.kind) {
    case http::ErrorKind::Timeout: return NetworkErrorType::Timeout;
    case http::ErrorKind::Connect:
      // Only a client whose description names DNS lets a failed lookup be told apart.
      if (contains(error.description, "dns") || contains(error.description, "DNS")) {
        return NetworkErrorType::DnsResolutionFailed;
      }
      return NetworkErrorType::ConnectionFailed;
    case http::ErrorKind::Request: return NetworkErrorType::RequestFailed;
    default: return NetworkErrorType::Unknown;
  }
}

// Builds one client with the probe timeout and awaits each target before sending to the next. Only
// a failed client build ends in an error; a failed target adds an entry to status.errors instead.
boost::asio::awaitable<std::expected<NetworkStatus, std::string>> probe_connectivity(ProbeSettings settings) {
  http::ClientSettings client_settings;
  client_settings.timeout = settings.timeout;
  auto client = settings.make_client(client_settings);
  if (!client) co_return std::unexpected(fmt::format("HTTPクライアントの作成に失敗: {}", client.error()));

  NetworkStatus status;
  for (const auto& target : settings.targets) {
    http::Request request;
    request.method = "HEAD";
    request.url = target;
    auto sending = client->send(std::move(request));
    auto outcome = co_await std::move(sending);
    if (outcome) {
      // Only a 2xx answer counts as a success; a 3xx or 404 answer adds neither a success nor an
      // error entry.
      if (outcome->status >= 200 && outcome->status <= 299) ++status.successful_connections;
      continue;
    }
    auto kind = classify_probe_failure(outcome.error());
    status.errors.push_back({target, kind, std::string(probe_failure_message(kind)), outcome.error().description});
  }
  status.last_check = settings.wall();
  status.total_tests = settings.targets.size();
  status.is_online = status.successful_connections > 0;
  // With three targets, 0 successes gives Offline, 3 gives Online, and 1 or 2 give
  // PartiallyOnline. An empty target list gives 0 of 0 and so Offline.
  if (status.successful_connections == 0) {
    status.connectivity_status = ConnectivityStatus::Offline;
  } else if (status.successful_connections == status.total_tests) {
    status.connectivity_status = ConnectivityStatus::Online;
  } else {
    status.connectivity_status = ConnectivityStatus::PartiallyOnline;
  }
  co_return status;
}

boost::asio::awaitable<std::expected<NetworkStatus, std::string>> check_network_connectivity(ProbeSettings settings) {
  auto probing = probe_connectivity(std::move(settings));
  co_return co_await std::move(probing);
}

NetworkErrorResponse handle_network_error(std::string error_details, std::string operation, WallClock wall) {
  struct Row {
    std::string_view words[2];
    NetworkErrorType type;
    std::string_view text;
    std::vector<std::string> actions;
    bool retryable;
    std::uint64_t retry_after;
  };
  // Searched in this order; the first row with a matching word decides.
  static const std::vector<Row> rows = {
      {{"timeout", "タイムアウト"},
       NetworkErrorType::Timeout,
       "の処理がタイムアウトしました。ネットワーク接続が遅いか、サーバーが混雑している可能性があります。",
       {"しばらく待ってから再試行してください", "ネットワーク接続の速度を確認してください",
        "VPNを使用している場合は、一時的に無効にしてください"},
       true,
       30},
      {{"dns", "DNS"},
       NetworkErrorType::DnsResolutionFailed,
       "でDNS解決に失敗しました。インターネット接続またはDNS設定を確認してください。",
       {"インターネット接続を確認してください", "DNS設定を確認してください（8.8.8.8や1.1.1.1を試してください）",
        "ルーターを再起動してください"},
       false,
       60},
      {{"connect", "接続"},
       NetworkErrorType::ConnectionFailed,
       "でサーバーに接続できませんでした。インターネット接続を確認してください。",
       {"インターネット接続を確認してください", "ファイアウォール設定を確認してください",
        "プロキシ設定を確認してください"},
       true,
       10},
      {{"request", "リクエスト"},
       NetworkErrorType::RequestFailed,
       "でリクエストの送信に失敗しました。ネットワーク設定を確認してください。",
       {"ネットワーク設定を確認してください", "アンチウイルスソフトの設定を確認してください"},
       false,
       15},
  };
  static const Row fallback = {{"", ""},
                               NetworkErrorType::Unknown,
                               "で不明なネットワークエラーが発生しました。",
                               {"ネットワーク接続を確認してください", "しばらく待ってから再試行してください"},
                               true,
                               30};

  const Row* row = &fallback;
  // The match is a case-sensitive substring test. "dns lookup timeout" gives Timeout, "DNS connect
  // failed" gives DnsResolutionFailed, and "connection" also matches the connect row.
  for (const auto& candidate : rows) {
    if (contains(error_details, candidate.words[0]) || contains(error_details, candidate.words[1])) {
      row = &candidate;
      break;
    }
  }
  NetworkErrorResponse r;
  r.error_type = row->type;
  // The operation name is prefixed to the row text, which begins with a particle, e.g. "ログイン"
  // gives "ログインの処理がタイムアウトしました…".
  r.user_message = operation + std::string(row->text);
  r.technical_message = std::move(error_details);
  r.suggested_actions = row->actions;
  r.is_retryable = row->retryable;
  // retry_after_seconds is set from the row in every case, including rows marked not retryable.
  r.retry_after_seconds = row->retry_after;
  r.operation = std::move(operation);
  r.timestamp = wall();
  return r;
}

// The marker is saved first; if saving fails its error is returned and no status is built. Any
// reason other than the three named ones gets the generic message.
std::expected<OfflineModeStatus, std::string> switch_to_offline_mode(std::string reason, WallClock wall) {
  OfflineModeInfo marker{true, reason, wall(), std::nullopt};
  auto saved = SecureStorage::open().save_json(shared::token_keys::Key::OfflineMarker, Json(marker));
  if (!saved) return std::unexpected(saved.error());

  OfflineModeStatus status;
  if (reason == "network_timeout") {
    status.user_message = "ネットワーク接続がタイムアウトしたため、オフラインモードに切り替えました。";
  } else if (reason == "dns_failure") {
    status.user_message = "DNS解決に失敗したため、オフラインモードに切り替えました。";
  } else if (reason == "connection_failed") {
    status.user_message = "サーバーに接続できないため、オフラインモードに切り替えました。";
  } else {
    status.user_message = "ネットワークエラーのため、オフラインモードに切り替えました。";
  }
  auto profile = SecureStorage::open().load_user_profile();
  // A failed load and a load with no stored profile both give false.
  status.cached_data_available = profile && profile->has_value();
  // The clock is read again here, so the retry time is five minutes after this later reading.
  // switched_at is copied from the marker so that the status and the stored record agree.
  status.next_retry_at = wall() + std::chrono::minutes(5);
  status.is_offline = true;
  status.reason = std::move(reason);
  status.switched_at = marker.switched_at;
  status.auto_retry_enabled = true;
  return status;
}

boost::asio::awaitable<std::expected<OnlineModeStatus, std::string>> switch_to_online_mode(ProbeSettings settings) {
  // Removed before probing, so that it stays removed whatever the probe finds.
  (void)SecureStorage::open().remove_key(shared::token_keys::Key::OfflineMarker);
  auto probing = probe_connectivity(std::move(settings));
  auto probe = co_await std::move(probing);
  // A probe error is passed on. Any 2xx answer, PartiallyOnline included, is enough to succeed.
  // sync_required and pending_operations keep their defaults of true and empty.
  if (!probe) co_return std::unexpected(probe.error());
  if (!probe->is_online) co_return std::unexpected(std::string("ネットワーク接続がまだ利用できません"));
  OnlineModeStatus status;
  status.restored_at = probe->last_check;
  status.user_message = "ネットワーク接続が復旧しました。オンラインモードに戻りました。";
  co_return status;
}

}  // namespace veltrin_lib::features::oauth::connectivity
