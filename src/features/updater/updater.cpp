/*
 * Runs the start-up update check end to end. check_for_updates wraps run_check, which builds an
 * Updater (validated settings, parsed public key, HTTP client) and asks the endpoint through
 * request_update_check. It then asks the user through the AppHandle, calls install_update and
 * restarts the app. install_update downloads the archive without decompression, verifies its
 * minisign signature over the raw bytes, and only then hands it to install_archive. Seams let
 * callers supply the HTTP client, platform, target executable and restart function. Failures
 * become an UpdaterError of kind Init, Check or Install, which run_check logs and returns as text.
 */
#include "features/updater/updater.hpp"

#include <cmath>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "features/updater/install.hpp"
#include "features/updater/release.hpp"
#include "shared/logging.hpp"

namespace veltrin_lib::features::updater {

namespace asio = boost::asio;
namespace http = shared::http_client;
namespace logging = shared::logging;

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a value that contains the pattern is not
  // replaced again and the loop always ends.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::unexpected<UpdaterError> init_error(std::string detail) {
  return std::unexpected(UpdaterError{UpdaterError::Kind::Init, std::move(detail)});
}

std::unexpected<UpdaterError> check_error(std::string detail) {
  // Check failures are logged where they happen, before the error travels back as Kind::Check.
  logging::warn(kLogTarget, "アップデートチェックリクエストが失敗しました: {}", detail);
  logging::warn(kLogTarget, "エラーの詳細を確認するため、上記のURLに手動でアクセスしてレスポンスを確認してください");
  return std::unexpected(UpdaterError{UpdaterError::Kind::Check, std::move(detail)});
}

std::unexpected<UpdaterError> install_error(std::string detail) {
  return std::unexpected(UpdaterError{UpdaterError::Kind::Install, std::move(detail)});
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// Shared by the progress callback for the one download; the client calls it on its own thread.
struct DownloadProgress {
  // The latest running total reported by the client.
  std::uint64_t count = 0;

  void on_chunk(std::uint64_t received_so_far, std::optional<std::uint64_t> total) {
    // The client reports the running total, which already includes this chunk.
    count = received_so_far;
    if (total) {
      logging::info(kLogTarget, "ダウンロード中... {}% ({}/{})", progress_percent(count, *total), count, *total);
    } else {
      logging::info(kLogTarget, "ダウンロード中... {} bytes", count);
    }
  }
};

asio::awaitable<std::expected<void, std::string>> run_check(std::shared_ptr<shared::AppHandle> app,
                                                            UpdaterSettings settings, Seams seams) {
  auto current_version = app->version();
  auto platform = seams.platform.value_or(Platform::current());
  logging::info(kLogTarget, "アップデートチェックを開始...");
  logging::info(kLogTarget, "現在のバージョン: {}", current_version);
  logging::info(kLogTarget, "プラットフォーム: target={}, arch={}", platform.target, platform.arch);
  logging::info(kLogTarget,
                "アップデートエンドポイント: アプリケーション設定の plugins.updater.endpoints を使用します");

  auto check_failed = [](const UpdaterError& error) {
    auto text = error.text();
    logging::warn(kLogTarget, "アップデートチェック中にエラーが発生しました: {}", text);
    return std::unexpected(text);
  };
  // Copied before seams is moved into Updater::create; an empty restart falls back to
  // app->restart().
  auto restart = seams.restart;
  auto updater = Updater::create(std::move(settings), std::move(seams), current_version);
  if (!updater) co_return check_failed(updater.error());
  auto checked = co_await request_update_check(*updater, current_version);
  if (!checked) co_return check_failed(checked.error());
  // An empty optional means there is no newer release (a 204, or a version not above the running
  // one), and the run ends successfully.
  if (!*checked) {
    logging::info(kLogTarget, "アップデートはありません。最新バージョンを使用中です。");
    co_return std::expected<void, std::string>{};
  }
  AvailableUpdate update = std::move(**checked);

  logging::info(kLogTarget, "新しいバージョンが利用可能です: {} -> {}", update.current_version, update.version);
  auto message = fmt::format(
      "新しいバージョン {} が利用可能です。\n\n現在のバージョン: {}\n\n今すぐアップデートをインストールしますか？",
      update.version, update.current_version);
  // Declining ends the run successfully without downloading anything.
  if (!app->confirm("アップデート確認", message)) {
    logging::info(kLogTarget, "ユーザーがアップデートをキャンセルしました");
    co_return std::expected<void, std::string>{};
  }
  logging::info(kLogTarget, "ユーザーがアップデートを承認しました");

  auto installed = co_await install_update(*updater, std::move(update));
  if (!installed) {
    auto text = installed.error().text();
    logging::warn(kLogTarget, "アップデートのインストール中にエラーが発生しました: {}", text);
    co_return std::unexpected(text);
  }
  logging::info(kLogTarget, "アップデートがインストールされました。アプリを再起動します...");
  // A restart from seams, when given, replaces the app's own restart; either one runs only after a
  // successful install.
  auto restarted = restart ? restart() : app->restart();
  if (!restarted) {
    // The new executable is in place; the next start runs it.
    logging::warn(kLogTarget, "アプリの再起動に失敗しました: {}", restarted.error());
    co_return std::unexpected(restarted.error());
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace

std::string UpdaterError::text() const {
  switch (kind) {
    case Kind::Init: return fmt::format("Updaterの初期化に失敗: {}", detail);
    case Kind::Check: return fmt::format("アップデートチェックに失敗: {}", detail);
    case Kind::Install: return fmt::format("アップデートのインストールに失敗: {}", detail);
  }
  // Reached only if kind holds a value outside the three enumerators; the detail is then returned
  // without a prefix.
  return detail;
}

Platform Platform::current() {
#if defined(__APPLE__)
  std::string target = "darwin";
#else
  std::string target = "linux";
#endif
#if defined(__aarch64__)
  std::string arch = "aarch64";
#else
  std::string arch = "x86_64";
#endif
  return Platform{std::move(target), std::move(arch)};
}

std::expected<Updater, UpdaterError> Updater::create(UpdaterSettings settings, Seams seams,
                                                     std::string_view current_version) {
  // The running version must parse, because every check compares against it.
  if (auto version = Version::parse(current_version); !version) return init_error(version.error());
  if (settings.endpoint_template.empty()) return init_error("no update endpoint is configured");
  // The endpoint and public key are validated here, so a bad build setting fails before any
  // request is sent.
  if (!settings.endpoint_template.starts_with("https://")) {
    return init_error(fmt::format("the update endpoint does not use HTTPS: {}", settings.endpoint_template));
  }
  auto key = minisign::parse_public_key(settings.public_key_base64);
  if (!key) return init_error(key.error());
  // A client from seams is used as is; otherwise a new one gets check_timeout and a user agent
  // ending in the current version.
  std::optional<http::HttpClient> client = std::move(seams.http_client);
  if (!client) {
    http::ClientSettings client_settings;
    client_settings.timeout = settings.check_timeout;
    client_settings.user_agent = fmt::format("quorvel-log-desktop/{}", current_version);
    auto created = http::HttpClient::create(std::move(client_settings));
    if (!created) return init_error(created.error());
    client = std::move(*created);
  }
  return Updater{std::move(settings), *key, std::move(*client), seams.platform.value_or(Platform::current()),
                 std::move(seams.executable)};
}

std::string fill_endpoint(std::string_view endpoint_template, const Platform& platform,
                          std::string_view current_version) {
  std::string url(endpoint_template);
  using Value = std::pair<std::string_view, std::string_view>;
  for (auto [name, value] : std::initializer_list<Value>{
           {"current_version", current_version}, {"target", platform.target}, {"arch", platform.arch}}) {
    // Both the literal {{name}} (fmt's "{{{{{}}}}}" escapes to it) and its percent-encoded form
    // %7B%7Bname%7D%7D are replaced, so "?arch={{arch}}" becomes "?arch=x86_64" on x86_64.
    url = replace_all(std::move(url), fmt::format("{{{{{}}}}}", name), value);
    url = replace_all(std::move(url), fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

std::uint32_t progress_percent(std::uint64_t count, std::uint64_t total) {
  // For example, 50 of 200 bytes gives 25. A total of 0 gives NaN for 0/0, which is returned as 0,
  // or infinity for n/0, which is clamped to the uint32 maximum.
  double percent = static_cast<double>(count) / static_cast<double>(total) * 100.0;
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  if (std::isnan(percent) || percent <= 0.0) return 0;
  if (percent >= kMax) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(percent);
}

asio::awaitable<std::expected<std::optional<AvailableUpdate>, UpdaterError>> request_update_check(
    const Updater& updater, std::string current_version) {
  const auto& platform = updater.platform;
  logging::info(kLogTarget, "期待されるリクエストパラーメーター: {}",
                fmt::format("target={}&arch={}&current_version={}", platform.target, platform.arch, current_version));
  logging::info(kLogTarget, "アップデートチェックリクエストを送信中...");

  http::Request request;
  request.url = fill_endpoint(updater.settings.endpoint_template, platform, current_version);
  request.headers = {{"Accept", "application/json"}};
  request.timeout = updater.settings.check_timeout;
  auto response = co_await updater.client.send(std::move(request));
  if (!response) co_return check_error(response.error().description);
  // A 204 means no update and is checked before the 2xx test, so its empty body is never parsed.
  if (response->status == 204) co_return std::optional<AvailableUpdate>{};
  if (!is_success(response->status)) {
    co_return check_error("update endpoint did not respond with a successful status code");
  }
  auto release = Release::parse(response->body);
  if (!release) co_return check_error(release.error());

  auto running = Version::parse(current_version);
  if (!running) co_return check_error(running.error());
  // Only a strictly newer version counts; an equal one, including one that differs only in build
  // metadata, means no update.
  if (compare(release->version, *running) != std::strong_ordering::greater) {
    co_return std::optional<AvailableUpdate>{};
  }
  // url and signature are required only once a newer release exists.
  auto download = release->download_for(platform.key());
  if (!download) co_return check_error(download.error());
  if (release->notes) logging::info(kLogTarget, "リリースノート: {}", *release->notes);
  co_return AvailableUpdate{std::move(current_version), release->version_text, release->notes, std::move(download->url),
                            std::move(download->signature)};
}

asio::awaitable<std::expected<void, UpdaterError>> install_update(const Updater& updater, AvailableUpdate update) {
  // The callback captures this shared_ptr, so progress stays alive for as long as the client holds
  // the callback.
  auto progress = std::make_shared<DownloadProgress>();
  http::Request request;
  request.url = update.download_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  request.decompress = false;  // the signature covers the bytes exactly as served
  request.timeout = updater.settings.download_timeout;
  request.on_progress = [progress](std::uint64_t received, std::optional<std::uint64_t> total) {
    progress->on_chunk(received, total);
  };
  auto response = co_await updater.client.send(std::move(request));
  if (!response) co_return install_error(response.error().description);
  if (!is_success(response->status)) {
    co_return install_error(
        fmt::format("Download request failed with status: {}", http::status_text(response->status)));
  }
  logging::info(kLogTarget, "ダウンロード完了。インストール中...");

  // Nothing of the archive is read before its signature holds.
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) co_return install_error(signature.error());
  // The verified body is the same buffer install_archive gets below, so exactly the signed bytes
  // are installed.
  if (auto verified = minisign::verify(updater.public_key, *signature, response->body); !verified) {
    co_return install_error(verified.error());
  }
  auto target = updater.executable;
  // An empty executable from seams means the running executable is the one replaced.
  if (target.empty()) {
    auto running = running_executable();
    if (!running) co_return install_error(running.error());
    target = std::move(*running);
  }
  // max_executable_bytes from the settings caps the size of the extracted file.
  if (auto installed = install_archive(response->body, target, updater.settings.max_executable_bytes); !installed) {
    co_return install_error(installed.error());
  }
  logging::info(kLogTarget, "アップデートのインストールが完了しました");
  co_return std::expected<void, UpdaterError>{};
}

asio::awaitable<std::expected<void, std::string>> check_for_updates(std::shared_ptr<shared::AppHandle> app,
                                                                    UpdaterSettings settings, Seams seams) {
  // Any std::exception escaping the check, download or install is logged and returned as its
  // what() text, so callers only ever get an expected.
  try {
    co_return co_await run_check(std::move(app), std::move(settings), std::move(seams));
  } catch (const std::exception& e) {
    logging::warn(kLogTarget, "アップデートチェック中にエラーが発生しました: {}", e.what());
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace veltrin_lib::features::updater
