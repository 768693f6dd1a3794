#pragma once
// The update check run once at start-up: ask the update endpoint for a newer signed release, ask
// the user, download it with progress lines, verify its signature, install it and restart. Every
// outcome but the restart is only logged.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "features/updater/minisign.hpp"
#include "features/updater/settings.hpp"
#include "shared/app_handle.hpp"
#include "shared/http_client.hpp"

namespace veltrin_lib::features::updater {

inline constexpr std::string_view kLogTarget = "veltrin_lib::features::updater";

struct UpdaterError {
  enum class Kind { Init, Check, Install };
  Kind kind;
  std::string detail;  // the component's description of what failed

  // "Updaterの初期化に失敗: {}", "アップデートチェックに失敗: {}", "アップデートのインストールに失敗: {}"
  std::string text() const;
};

// Values this build sends and logs for its platform.
struct Platform {
  std::string target;
  std::string arch;

  static Platform current();
  std::string key() const { return target + "-" + arch; }  // "linux-x86_64"
};

// What the check may be given instead of the real thing; empty members mean production.
struct Seams {
  std::optional<shared::http_client::HttpClient> http_client;  // default: the updater's own
  std::optional<Platform> platform;
  std::filesystem::path executable;                           // the file to replace; default: the running executable
  std::function<std::expected<void, std::string>()> restart;  // default: the application's restart
};

// The updater built from its settings.
struct Updater {
  UpdaterSettings settings;
  minisign::PublicKey public_key;
  shared::http_client::HttpClient client;
  Platform platform;
  std::filesystem::path executable;

  // Fails with the Init error.
  static std::expected<Updater, UpdaterError> create(UpdaterSettings settings, Seams seams,
                                                     std::string_view current_version);
};

struct AvailableUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
};

// The endpoint template with the three values (and their percent-encoded placeholders) filled in.
std::string fill_endpoint(std::string_view endpoint_template, const Platform& platform,
                          std::string_view current_version);

// count ÷ total × 100, cut toward zero and saturated to an unsigned 32-bit value.
std::uint32_t progress_percent(std::uint64_t count, std::uint64_t total);

// Asks the endpoint; nothing when there is no newer release. Fails with the Check error.
boost::asio::awaitable<std::expected<std::optional<AvailableUpdate>, UpdaterError>> request_update_check(
    const Updater& updater, std::string current_version);

// Downloads with progress lines, verifies the signature over the downloaded bytes and installs.
// Fails with the Install error; the file to replace is untouched then.
boost::asio::awaitable<std::expected<void, UpdaterError>> install_update(const Updater& updater,
                                                                         AvailableUpdate update);

// The whole check. The error text is for the caller's information only: every failure has been
// logged already. Restarts the application after a successful installation.
boost::asio::awaitable<std::expected<void, std::string>> check_for_updates(
    std::shared_ptr<shared::AppHandle> app, UpdaterSettings settings = build_time_settings(), Seams seams = {});

}  // namespace veltrin_lib::features::updater
