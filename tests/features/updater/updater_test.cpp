/*
 * Tests check_for_updates end to end against a fake HTTPS server. The flow is: log a fixed
 * opening, request the endpoint filled for linux x86_64 at version 0.1.23, offer a strictly newer
 * release in a dialog, and after consent download, verify the minisign signature, install the
 * archive over a temporary target and restart. Harness joins the server, a TestKey, the target
 * file, a FakeApp that answers the dialog and records restarts, and a LogCapture. run() passes a
 * fresh HTTP client and the target through Seams. The count and prefixes of the logged warnings
 * tell init, check, install and restart failures apart. fill_endpoint, progress_percent and
 * install_update are also tested directly, the last against PiecewiseServer.
 */
#include "features/updater/updater.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio.hpp>

#include "support/async.hpp"
#include "support/fake_https_server.hpp"
#include "support/log_capture.hpp"
#include "updater_test_support.hpp"

namespace updater = veltrin_lib::features::updater;
namespace http = veltrin_lib::shared::http_client;
using Level = veltrin_lib::shared::logging::Level;
using test_support::FakeHttpsServer;
using test_support::FakeResponse;
using test_support::LogCapture;
using updater_test::FakeApp;
using updater_test::TestKey;

namespace {

// The six Info lines logged before the check request, in order; every run starts with them, and a
// failed check logs nothing more at Info.
const std::vector<std::string> kOpeningLines = {
    "アップデートチェックを開始...",
    "現在のバージョン: 0.1.23",
    "プラットフォーム: target=linux, arch=x86_64",
    "アップデートエンドポイント: アプリケーション設定の plugins.updater.endpoints を使用します",
    "期待されるリクエストパラーメーター: target=linux&arch=x86_64&current_version=0.1.23",
    "アップデートチェックリクエストを送信中...",
};
// Request target expected once the endpoint placeholders are filled with target linux, arch x86_64
// and the app's version 0.1.23.
constexpr const char* kCheckTarget = "/prod/update/check?target=linux&arch=x86_64&current_version=0.1.23";
constexpr const char* kNoUpdate = "アップデートはありません。最新バージョンを使用中です。";

// Opening lines followed by rest, for comparing a run's whole Info log.
std::vector<std::string> with_opening(std::vector<std::string> rest) {
  auto lines = kOpeningLines;
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// Download answer: the given bytes as application/octet-stream, with the status left at
// FakeResponse's default.
FakeResponse octets(std::string body) {
  FakeResponse r;
  r.headers = {{"Content-Type", "application/octet-stream"}};
  r.body = std::move(body);
  return r;
}

// One update endpoint and one download on the fake server, a key, a target file and a fake app.
struct Harness {
  FakeHttpsServer server;
  TestKey key = TestKey::generate();
  updater_test::TempDir dir;
  // Initialised after dir because members initialise in declaration order; placed above dir it
  // would read a folder not yet created.
  std::filesystem::path target = dir.path() / "quorvel-log";
  std::shared_ptr<FakeApp> app;
  LogCapture logs;

  // answer is what the FakeApp replies to the update dialog; the target starts with known content
  // that refusal tests compare against.
  explicit Harness(bool answer = true) : app(std::make_shared<FakeApp>("0.1.23", answer)) {
    updater_test::write_file(target, "old executable");
  }

  std::string download_url() const { return server.base_url() + "/download/quorvel-log-0.1.24.tar.gz"; }

  // The darwin-aarch64 entry points at port 1 and is not used on linux x86_64; only the linux
  // entry carries the real download URL and the given signature.
  std::string release_json(const std::string& version, const std::string& signature) const {
    return veltrin_lib::shared::Json{{"version", version},
                                     {"notes", "不具合の修正"},
                                     {"pub_date", "2024-05-01T00:00:00Z"},
                                     {"platforms",
                                      {{"darwin-aarch64", {{"url", "https://127.0.0.1:1/mac"}, {"signature", "x"}}},
                                       {"linux-x86_64", {{"url", download_url()}, {"signature", signature}}}}}}
        .dump();
  }

  // The endpoint offers `version`; the download serves `archive` signed with `signature`.
  void offer(const std::string& version, std::string archive, std::optional<std::string> signature = {}) {
    // value_or evaluates its argument, so the archive is signed even when a signature is passed,
    // but the passed one is used.
    auto sig = signature.value_or(key.signature(archive));
    // Copies are captured so the handler outlives this call; targets outside the two routes get
    // 404.
    server.set_handler([this, version, archive, sig](const test_support::RecordedRequest& request) {
      if (request.target.starts_with("/prod/update/check")) return FakeResponse::json(200, release_json(version, sig));
      if (request.target.starts_with("/download/")) return octets(archive);
      return FakeResponse::json(404, "{}");
    });
  }

  updater::UpdaterSettings settings() const {
    updater::UpdaterSettings s;
    // kEndpointPath follows /prod, so the filled request target is kCheckTarget, matching the
    // /prod/update/check route in offer.
    s.endpoint_template = server.base_url() + "/prod" + std::string(updater::kEndpointPath);
    s.public_key_base64 = key.public_key_setting();
    return s;
  }

  std::expected<void, std::string> run(std::optional<updater::UpdaterSettings> custom = {}) {
    updater::Seams seams;
    // A fresh client per run; if one cannot be created the test aborts with its message.
    auto client = http::HttpClient::create({});
    if (!client) throw std::runtime_error(client.error());
    seams.http_client = std::move(*client);
    // Installs into the temporary target instead of the running test binary.
    seams.executable = target;
    // run_async drives the coroutine to completion and returns its result.
    return test_support::run_async(updater::check_for_updates(app, custom.value_or(settings()), std::move(seams)));
  }

  std::vector<test_support::RecordedRequest> downloads() const {
    std::vector<test_support::RecordedRequest> out;
    for (auto& r : server.requests()) {
      if (r.target.starts_with("/download/")) out.push_back(r);
    }
    return out;
  }

  // Progress lines are dropped because how many appear depends on how the body arrives.
  std::vector<std::string> info_without_progress() const {
    std::vector<std::string> out;
    for (auto& line : logs.messages(Level::Info)) {
      if (!line.starts_with("ダウンロード中... ")) out.push_back(line);
    }
    return out;
  }
};

TEST(CheckForUpdates, NoContentMeansNoUpdate) {
  Harness h;
  // A 204 answer means no update: the no-update line follows the opening, with no warning or
  // dialog and one GET to kCheckTarget.
  h.server.enqueue(FakeResponse{204, {}, ""});
  EXPECT_TRUE(h.run());
  EXPECT_EQ(h.logs.messages(Level::Info), with_opening({kNoUpdate}));
  EXPECT_TRUE(h.logs.messages(Level::Warn).empty());
  EXPECT_TRUE(h.app->dialogs().empty());
  auto requests = h.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, kCheckTarget);
}

TEST(CheckForUpdates, OnlyAStrictlyNewerReleaseIsOffered) {
  // Equal, older, equal by build metadata, a pre-release of the current version: none is strictly
  // newer, so none is offered.
  for (const char* version : {"0.1.23", "0.1.22", "0.1.23+rebuild", "0.1.23-rc.1", "0.0.99"}) {
    Harness h;
    // Without a download for this platform: not needed when nothing is newer.
    h.server.enqueue(FakeResponse::json(200, fmt::format(R"({{"version":"{}"}})", version)));
    EXPECT_TRUE(h.run()) << version;
    EXPECT_EQ(h.logs.messages(Level::Info), with_opening({kNoUpdate})) << version;
    EXPECT_TRUE(h.app->dialogs().empty()) << version;
    EXPECT_EQ(h.server.requests().size(), 1u) << version;
  }
}

TEST(CheckForUpdates, InstallsANewerReleaseAndRestarts) {
  Harness h;
  auto archive = updater_test::executable_archive("new executable 0.1.24");
  h.offer("0.1.24", archive);
  auto result = h.run();
  ASSERT_TRUE(result) << result.error();

  // Exactly one confirmation dialog, whose title and text name both versions.
  ASSERT_EQ(h.app->dialogs().size(), 1u);
  EXPECT_EQ(h.app->dialogs()[0].first, "アップデート確認");
  EXPECT_EQ(h.app->dialogs()[0].second,
            "新しいバージョン 0.1.24 が利用可能です。\n\n現在のバージョン: "
            "0.1.23\n\n今すぐアップデートをインストールしますか？");
  EXPECT_EQ(h.info_without_progress(), with_opening({
                                           "リリースノート: 不具合の修正",
                                           "新しいバージョンが利用可能です: 0.1.23 -> 0.1.24",
                                           "ユーザーがアップデートを承認しました",
                                           "ダウンロード完了。インストール中...",
                                           "アップデートのインストールが完了しました",
                                           "アップデートがインストールされました。アプリを再起動します...",
                                       }));
  auto info = h.logs.messages(Level::Info);
  auto completed = std::find(info.begin(), info.end(), "ダウンロード完了。インストール中...");
  // Guards the std::prev below.
  ASSERT_NE(completed, info.begin());
  // The last progress line before completion shows 100% with the archive size as both count and
  // total; the percent form appears only when the total is known.
  EXPECT_EQ(*std::prev(completed), fmt::format("ダウンロード中... 100% ({0}/{0})", archive.size()));
  EXPECT_TRUE(h.logs.messages(Level::Warn).empty());

  auto downloads = h.downloads();
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].method, "GET");
  // The download asks for octet-stream and sends no Accept-Encoding header.
  EXPECT_EQ(downloads[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(downloads[0].header_count("Accept-Encoding"), 0u);
  EXPECT_EQ(h.server.requests()[0].target, kCheckTarget);

  EXPECT_EQ(updater_test::read_file(h.target), "new executable 0.1.24");
  EXPECT_EQ(h.app->restarts(), 1);
}

TEST(CheckForUpdates, InstallsAReleaseSignedByTheMinisignTool) {
  Harness h;
  auto archive = updater_test::read_file(updater_test::fixture("release.tar.gz"));
  auto signature = updater_test::base64(updater_test::read_file(updater_test::fixture("release.tar.gz.minisig")));
  h.offer("0.1.24", archive, signature);
  auto settings = h.settings();
  // The fixture signature was made by the minisign tool with the fixture key, so the generated
  // harness key is replaced.
  settings.public_key_base64 = updater_test::base64(updater_test::read_file(updater_test::fixture("minisign.pub")));
  auto result = h.run(settings);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(updater_test::read_file(h.target), "#!/bin/sh\necho \"quorvel-log 0.1.24\"\n");
  EXPECT_EQ(h.app->restarts(), 1);
}

TEST(CheckForUpdates, CancelDownloadsNothing) {
  // The FakeApp declines the dialog.
  Harness h(/*answer=*/false);
  h.offer("0.1.24", updater_test::executable_archive("new"));
  EXPECT_TRUE(h.run());
  EXPECT_EQ(h.app->dialogs().size(), 1u);
  EXPECT_EQ(h.logs.messages(Level::Info).back(), "ユーザーがアップデートをキャンセルしました");
  // Declining means no download request at all.
  EXPECT_TRUE(h.downloads().empty());
  EXPECT_EQ(h.app->restarts(), 0);
  EXPECT_EQ(updater_test::read_file(h.target), "old executable");
}

TEST(CheckForUpdates, RefusedDownloadsLeaveTheExecutableAlone) {
  auto good_archive = updater_test::executable_archive("new executable");
  struct Case {
    const char* name;
    std::function<std::pair<std::string, std::string>(const TestKey&)> archive_and_signature;
    std::string detail;
  };
  std::vector<Case> cases = {
      {"tampered byte",
       [&](const TestKey& key) {
         auto tampered = good_archive;
         // Flips one bit near the end while the signature covers the untouched archive; the
         // signature error is reported, so verification runs before unpacking.
         tampered[tampered.size() - 5] ^= 0x20;
         return std::pair{tampered, key.signature(good_archive)};
       },
       "the signature does not match"},
      {"another key",
       [&](const TestKey&) {
         // A fresh key carries its own id, so it is refused by the key id check.
         auto other = TestKey::generate();
         return std::pair{good_archive, other.signature(good_archive)};
       },
       "the signature was made with key"},
      {"key id mismatch",
       [&](const TestKey& key) {
         auto id = key.key_id;
         // Only the last of the 8 id bytes changes.
         id[7] ^= 1;
         return std::pair{good_archive, key.signature(good_archive, updater_test::SignOptions().with_key_id(id))};
       },
       "the signature was made with key"},
      {"edited trusted comment",
       [&](const TestKey& key) {
         return std::pair{good_archive,
                          key.signature(good_archive, updater_test::SignOptions().showing_comment("file:other"))};
       },
       "the trusted comment's signature is invalid"},
      {"garbage base64",
       [&](const TestKey&) {
         return std::pair{good_archive, std::string("%%not base64%%")};
       },
       "invalid signature: not valid base64"},
      {"archive with ../x",
       [&](const TestKey& key) {
         // These archives carry valid signatures from the harness key, so their refusal comes from
         // the archive checks after verification.
         auto evil = updater_test::make_archive({{"../x", "evil"}});
         return std::pair{evil, key.signature(evil)};
       },
       "leaves its folder"},
      {"archive with a link",
       [&](const TestKey& key) {
         auto evil =
             updater_test::make_archive({{"quorvel-log", updater_test::ArchiveEntry::Type::Symlink, "/bin/sh"}});
         return std::pair{evil, key.signature(evil)};
       },
       "is a link"},
      {"archive with two entries",
       [&](const TestKey& key) {
         auto two = updater_test::make_archive({{"quorvel-log", "new"}, {"quorvel-log-helper", "more"}});
         return std::pair{two, key.signature(two)};
       },
       "more than one entry"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto [archive, signature] = c.archive_and_signature(h.key);
    h.offer("0.1.24", archive, signature);
    auto result = h.run();
    ASSERT_FALSE(result) << c.name;
    auto warnings = h.logs.messages(Level::Warn);
    // Install failures give a single warning, unlike check failures.
    ASSERT_EQ(warnings.size(), 1u) << c.name;
    EXPECT_TRUE(warnings[0].starts_with(
        "アップデートのインストール中にエラーが発生しました: アップデートのインストールに失敗: "))
        << c.name << ": " << warnings[0];
    EXPECT_NE(warnings[0].find(c.detail), std::string::npos) << c.name << ": " << warnings[0];
    auto info = h.logs.messages(Level::Info);
    // The failure comes after the download finished, so the completion line is the last Info line.
    EXPECT_EQ(info.back(), "ダウンロード完了。インストール中...") << c.name;
    EXPECT_EQ(updater_test::read_file(h.target), "old executable") << c.name;
    // No temporary file is left beside the target.
    EXPECT_EQ(h.dir.names(), std::vector<std::string>{"quorvel-log"}) << c.name;
    EXPECT_EQ(h.app->restarts(), 0) << c.name;
  }
}

TEST(CheckForUpdates, AFailedDownloadIsAnInstallError) {
  Harness h;
  h.server.set_handler([&h](const test_support::RecordedRequest& request) {
    // Signature x is never checked because the /download/ request gets 404 first.
    if (request.target.starts_with("/prod/")) return FakeResponse::json(200, h.release_json("0.1.24", "x"));
    return FakeResponse::json(404, "{}");
  });
  EXPECT_FALSE(h.run());
  EXPECT_EQ(
      h.logs.messages(Level::Warn),
      std::vector<std::string>{"アップデートのインストール中にエラーが発生しました: アップデートのインストールに失敗: "
                               "Download request failed with status: 404 Not Found"});
  EXPECT_EQ(h.app->restarts(), 0);
  EXPECT_EQ(updater_test::read_file(h.target), "old executable");
}

TEST(CheckForUpdates, CheckFailuresGiveThreeWarnings) {
  struct Case {
    const char* name;
    FakeResponse answer;
    std::string detail;
  };
  // Each answer must give three warnings: the failed request with its detail, a hint to open the
  // URL by hand, and the wrapped check error with the same detail. download_for errors count as
  // check failures, so the no-signature case never contacts its URL.
  std::vector<Case> cases = {
      {"server error", FakeResponse::json(500, "{}"), "update endpoint did not respond with a successful status code"},
      {"not found", FakeResponse::json(404, "{}"), "update endpoint did not respond with a successful status code"},
      {"bad answer", FakeResponse::json(200, "<html>"), "failed to deserialize update response: "},
      {"bad pub_date", FakeResponse::json(200, R"({"version":"0.1.24","pub_date":"soon","url":"u","signature":"s"})"),
       "invalid value for `pub_date`: soon"},
      {"no download for this platform",
       FakeResponse::json(200, R"({"version":"0.1.24","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})"),
       "the `url` field was not set on the updater response"},
      {"no signature", FakeResponse::json(200, R"({"version":"0.1.24","url":"https://127.0.0.1:1/x"})"),
       "the `signature` field was not set on the updater response"},
  };
  for (const auto& c : cases) {
    Harness h;
    h.server.enqueue(c.answer);
    EXPECT_FALSE(h.run()) << c.name;
    auto warnings = h.logs.messages(Level::Warn);
    ASSERT_EQ(warnings.size(), 3u) << c.name;
    EXPECT_TRUE(warnings[0].starts_with("アップデートチェックリクエストが失敗しました: " + c.detail))
        << c.name << ": " << warnings[0];
    EXPECT_EQ(warnings[1], "エラーの詳細を確認するため、上記のURLに手動でアクセスしてレスポンスを確認してください");
    EXPECT_TRUE(warnings[2].starts_with("アップデートチェック中にエラーが発生しました: アップデートチェックに失敗: " +
                                        c.detail))
        << c.name << ": " << warnings[2];
    // Nothing past the opening is logged at Info and no dialog appears.
    EXPECT_EQ(h.logs.messages(Level::Info), kOpeningLines) << c.name;
    EXPECT_TRUE(h.app->dialogs().empty()) << c.name;
  }
}

TEST(CheckForUpdates, AnUnreachableEndpointIsACheckError) {
  Harness h;
  auto settings = h.settings();
  // An unused local port makes the connection fail, which surfaces as a check error carrying the
  // HTTP client's message.
  settings.endpoint_template =
      fmt::format("https://127.0.0.1:{}/prod{}", test_support::unused_port(), updater::kEndpointPath);
  EXPECT_FALSE(h.run(settings));
  auto warnings = h.logs.messages(Level::Warn);
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_TRUE(warnings[0].starts_with(
      "アップデートチェックリクエストが失敗しました: error sending request for url (https://127.0.0.1:"))
      << warnings[0];
  EXPECT_TRUE(warnings[2].starts_with(
      "アップデートチェック中にエラーが発生しました: アップデートチェックに失敗: error sending request"))
      << warnings[2];
}

TEST(CheckForUpdates, BadSettingsAreAnInitError) {
  struct Case {
    const char* name;
    std::function<void(updater::UpdaterSettings&)> change;
    std::string warning;
  };
  // Each broken setting fails at initialisation with exactly one warning and no request to the
  // server, so key and endpoint are checked before any network use.
  std::vector<Case> cases = {
      {"garbage public key", [](auto& s) { s.public_key_base64 = "garbage"; },
       "アップデートチェック中にエラーが発生しました: Updaterの初期化に失敗: invalid public key: not valid base64"},
      {"no endpoint", [](auto& s) { s.endpoint_template.clear(); },
       "アップデートチェック中にエラーが発生しました: Updaterの初期化に失敗: no update endpoint is configured"},
      {"plain http endpoint", [](auto& s) { s.endpoint_template = "http://127.0.0.1:1/update"; },
       "アップデートチェック中にエラーが発生しました: Updaterの初期化に失敗: the update endpoint does not use HTTPS: "
       "http://127.0.0.1:1/update"},
  };
  for (const auto& c : cases) {
    Harness h;
    auto settings = h.settings();
    c.change(settings);
    EXPECT_FALSE(h.run(settings)) << c.name;
    EXPECT_EQ(h.logs.messages(Level::Warn), std::vector<std::string>{c.warning}) << c.name;
    EXPECT_TRUE(h.server.requests().empty()) << c.name;
  }
}

TEST(CheckForUpdates, AFailedRestartIsLogged) {
  Harness h;
  h.offer("0.1.24", updater_test::executable_archive("new"));
  updater::Seams seams;
  // The created client is dereferenced here without the check Harness::run makes.
  seams.http_client = *http::HttpClient::create({});
  seams.executable = h.target;
  // The restart seam fails; the error is logged once and the run returns it.
  seams.restart = [] { return std::expected<void, std::string>(std::unexpected("exec failed")); };
  auto result = test_support::run_async(updater::check_for_updates(h.app, h.settings(), std::move(seams)));
  ASSERT_FALSE(result);
  EXPECT_EQ(h.logs.messages(Level::Warn), std::vector<std::string>{"アプリの再起動に失敗しました: exec failed"});
  // The installed file stays: a failed restart does not undo the install.
  EXPECT_EQ(updater_test::read_file(h.target), "new");
}

TEST(BuildTimeSettings, AreAnHttpsTemplateAndAWellFormedKey) {
  auto settings = updater::build_time_settings();
  // Compiled-in settings must use HTTPS, end with kEndpointPath so its placeholders are present,
  // and carry a key that parses.
  EXPECT_TRUE(settings.endpoint_template.starts_with("https://")) << settings.endpoint_template;
  EXPECT_TRUE(settings.endpoint_template.ends_with(updater::kEndpointPath)) << settings.endpoint_template;
  auto key = updater::minisign::parse_public_key(settings.public_key_base64);
  EXPECT_TRUE(key) << key.error();
}

TEST(FillEndpoint, FillsPlainAndPercentEncodedPlaceholders) {
  updater::Platform platform{"linux", "x86_64"};
  struct Case {
    const char* in;
    const char* out;
  };
  // Placeholders may be plain {{name}} or percent-encoded %7B%7Bname%7D%7D; every occurrence is
  // replaced, and a template without any is returned unchanged.
  const Case cases[] = {
      {"https://h/prod/update/check?target={{target}}&arch={{arch}}&current_version={{current_version}}",
       "https://h/prod/update/check?target=linux&arch=x86_64&current_version=0.1.23"},
      {"https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "https://h/linux/x86_64/0.1.23"},
      {"https://h/{{target}}-{{target}}", "https://h/linux-linux"},
      {"https://h/fixed", "https://h/fixed"},
  };
  for (const auto& c : cases) EXPECT_EQ(updater::fill_endpoint(c.in, platform, "0.1.23"), c.out) << c.in;
  EXPECT_EQ(platform.key(), "linux-x86_64");
  // Holds only when built for linux x86_64.
  EXPECT_EQ(updater::Platform::current().key(), "linux-x86_64");
}

TEST(ProgressPercent, CutsTowardZeroAndSaturates) {
  struct Case {
    std::uint64_t count, total;
    std::uint32_t percent;
  };
  // Percent is count * 100 / total cut toward zero: 1/3 gives 33 and 2/3 gives 66. A zero total
  // gives 0 for count 0 and the uint32 maximum otherwise. Counts above total go past 100, so
  // 300/200 gives 150. 2^62 times 100 exceeds even 64 bits and must saturate.
  const Case cases[] = {
      {50, 200, 25},       {200, 200, 100}, {1, 3, 33},
      {2, 3, 66},          {0, 200, 0},     {0, 0, 0},
      {5, 0, 4294967295u}, {300, 200, 150}, {std::uint64_t{1} << 62, 1, 4294967295u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(updater::progress_percent(c.count, c.total), c.percent) << c.count << "/" << c.total;
}

// A plain-HTTP download on loopback that sends its body in pieces, each only after the previous
// one has been logged, so every piece reaches the progress callback on its own.
class PiecewiseServer {
 public:
  // Port 0 lets the system pick a free port, read back by url(); awaited[i] is the Info line the
  // client must log for piece i, so it needs an entry per piece.
  PiecewiseServer(std::vector<std::string> pieces, bool chunked, LogCapture& logs, std::vector<std::string> awaited)
      : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    // One connection is served on this thread; any socket error just ends the exchange.
    thread_ = std::thread([this, pieces = std::move(pieces), chunked, &logs, awaited = std::move(awaited)] {
      boost::system::error_code ec;
      auto socket = acceptor_.accept(ec);
      if (ec) return;
      boost::asio::streambuf request;
      // Reads up to the blank line ending the request head; the request is not inspected.
      boost::asio::read_until(socket, request, "\r\n\r\n", ec);
      std::size_t total = 0;
      for (auto& p : pieces) total += p.size();
      std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
      // Content-Length gives the client a total, 200 in the test, for percentages; chunked
      // encoding gives none.
      head += chunked ? "Transfer-Encoding: chunked\r\n\r\n" : fmt::format("Content-Length: {}\r\n\r\n", total);
      boost::asio::write(socket, boost::asio::buffer(head), ec);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A chunk is its size in hex, CRLF, the bytes and CRLF: a 50-byte piece starts with 32.
        auto data = chunked ? fmt::format("{:x}\r\n{}\r\n", pieces[i].size(), pieces[i]) : pieces[i];
        boost::asio::write(socket, boost::asio::buffer(data), ec);
        // Wait (bounded) until the client has logged this piece.
        for (int spin = 0; spin < 10000 && !logs.contains(awaited[i]); ++spin) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      // A zero-size chunk ends a chunked body.
      if (chunked) boost::asio::write(socket, boost::asio::buffer(std::string("0\r\n\r\n")), ec);
      // Closes the sending side after the body, in line with the Connection: close header.
      socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
    });
  }
  ~PiecewiseServer() {
    boost::system::error_code ec;
    // Closing the acceptor first lets a thread still blocked in accept return with an error, so
    // join does not wait forever.
    acceptor_.close(ec);
    thread_.join();
  }
  std::string url() const {
    return fmt::format("http://127.0.0.1:{}/release.tar.gz", acceptor_.local_endpoint().port());
  }

 private:
  // Declared before acceptor_, which is built from it; thread_ comes last and is started only in
  // the constructor body.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(InstallUpdate, LogsProgressPerChunk) {
  struct Case {
    bool chunked;
    std::vector<std::string> lines;
  };
  // With Content-Length each line shows percent and count/total; chunked downloads show only the
  // running byte count.
  const Case cases[] = {
      {false,
       {"ダウンロード中... 25% (50/200)", "ダウンロード中... 50% (100/200)", "ダウンロード中... 75% (150/200)",
        "ダウンロード中... 100% (200/200)"}},
      {true,
       {"ダウンロード中... 50 bytes", "ダウンロード中... 100 bytes", "ダウンロード中... 150 bytes",
        "ダウンロード中... 200 bytes"}},
  };
  for (const auto& c : cases) {
    Harness h;
    std::vector<std::string> pieces(4, std::string(50, 'a'));
    PiecewiseServer download(pieces, c.chunked, h.logs, c.lines);
    updater::Seams seams;
    seams.executable = h.target;
    // install_update is called directly, skipping the check, so the Info log holds only progress
    // and completion lines.
    auto updater = updater::Updater::create(h.settings(), std::move(seams), "0.1.23");
    ASSERT_TRUE(updater);
    // The download URL is the plain-HTTP PiecewiseServer, and the signature covers exactly its 200
    // bytes.
    updater::AvailableUpdate update{"0.1.23", "0.1.24", std::nullopt, download.url(),
                                    h.key.signature(std::string(200, 'a'))};
    auto installed = test_support::run_async(updater::install_update(*updater, update));
    ASSERT_FALSE(installed);  // the bytes are signed but are no archive
    // Verification passes, so the failure comes from reading the bytes as an archive.
    EXPECT_TRUE(installed.error().text().starts_with("アップデートのインストールに失敗: could not read the archive"))
        << installed.error().text();
    auto expected = c.lines;
    expected.push_back("ダウンロード完了。インストール中...");
    EXPECT_EQ(h.logs.messages(Level::Info), expected) << c.chunked;
    // The target keeps its old content.
    EXPECT_EQ(updater_test::read_file(h.target), "old executable");
  }
}

}  // namespace
