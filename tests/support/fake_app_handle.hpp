#pragma once
// An application handle for tests: records events, opened addresses, dialogs and restarts;
// the answers of open_url and confirm are scripted.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/app_handle.hpp"
#include "shared/json.hpp"

namespace test_support {

struct EmittedEvent {
  std::string name;
  veltrin_lib::shared::Json payload;
};

struct ConfirmCall {
  std::string title;
  std::string message;
};

class FakeAppHandle : public veltrin_lib::shared::AppHandle {
 public:
  // Runs on the caller's thread when open_url is called; its result is open_url's result.
  using Opener = std::function<std::expected<void, std::string>(std::string_view url)>;

  void emit(std::string_view event, const veltrin_lib::shared::Json& payload) override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  bool confirm(std::string_view title, std::string_view message) override;
  std::expected<void, std::string> restart() override;
  std::string version() const override;

  // Scripting. Without an opener, open_url succeeds and does nothing else.
  void set_opener(Opener opener);
  void fail_open_url(std::string text);
  // Answers of confirm in order; when none is left, confirm answers `otherwise`.
  void enqueue_confirm(bool answer);
  void set_confirm_default(bool otherwise);
  void set_restart_result(std::expected<void, std::string> result);
  void set_version(std::string version);

  // What happened.
  std::vector<EmittedEvent> events() const;
  std::vector<std::string> opened_urls() const;
  std::vector<ConfirmCall> confirm_calls() const;
  std::size_t restart_count() const;

  // Waits until at least `count` events were emitted; false when `limit` passed first.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
  std::vector<std::string> opened_;
  std::vector<ConfirmCall> confirms_;
  Opener opener_;
  std::deque<bool> confirm_answers_;
  bool confirm_default_ = false;
  std::expected<void, std::string> restart_result_{};
  std::size_t restarts_ = 0;
  std::string version_ = "0.1.0";
};

}  // namespace test_support
