/*
 * Implements a scripted application handle for tests. Every method locks one mutex, so calls from
 * pool threads and reads from the test never interleave; emit also signals the condition variable
 * that wait_for_events sleeps on. Answers come from scripting set beforehand: an opener for
 * open_url, a queue and then a default for confirm, and a stored result for restart.
 */
#include "support/fake_app_handle.hpp"

namespace test_support {

void FakeAppHandle::emit(std::string_view event, const veltrin_lib::shared::Json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  // Notified after the lock is released, so a woken waiter can take the lock at once.
  changed_.notify_all();
}

std::expected<void, std::string> FakeAppHandle::open_url(std::string_view url) {
  // The opener is copied under the lock and run outside it; the URL is recorded whether the opener
  // succeeds or not.
  Opener opener;
  {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url);
    opener = opener_;
  }
  // Outside the lock: a scripted browser may take a while and may call back into the handle.
  if (opener) return opener(url);
  return {};
}

bool FakeAppHandle::confirm(std::string_view title, std::string_view message) {
  std::lock_guard lock(mutex_);
  confirms_.push_back({std::string(title), std::string(message)});
  // Queued answers are used first: after enqueue_confirm(true) and enqueue_confirm(false) with the
  // default false, three calls answer true, false, false. Each call is recorded either way.
  if (confirm_answers_.empty()) return confirm_default_;
  bool answer = confirm_answers_.front();
  confirm_answers_.pop_front();
  return answer;
}

std::expected<void, std::string> FakeAppHandle::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
  // Counted even when the scripted result is an error.
  return restart_result_;
}

std::string FakeAppHandle::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

void FakeAppHandle::set_opener(Opener opener) {
  std::lock_guard lock(mutex_);
  opener_ = std::move(opener);
}

void FakeAppHandle::fail_open_url(std::string text) {
  set_opener(
      [text = std::move(text)](std::string_view) -> std::expected<void, std::string> { return std::unexpected(text); });
}

void FakeAppHandle::enqueue_confirm(bool answer) {
  std::lock_guard lock(mutex_);
  confirm_answers_.push_back(answer);
}

void FakeAppHandle::set_confirm_default(bool otherwise) {
  std::lock_guard lock(mutex_);
  confirm_default_ = otherwise;
}

void FakeAppHandle::set_restart_result(std::expected<void, std::string> result) {
  std::lock_guard lock(mutex_);
  restart_result_ = std::move(result);
}

void FakeAppHandle::set_version(std::string version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}

// Getters return copies taken under the lock, so the test can read them while other threads keep
// recording.
std::vector<EmittedEvent> FakeAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeAppHandle::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<ConfirmCall> FakeAppHandle::confirm_calls() const {
  std::lock_guard lock(mutex_);
  return confirms_;
}

std::size_t FakeAppHandle::restart_count() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

bool FakeAppHandle::wait_for_events(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked before sleeping and after each wake, so events emitted before the
  // wait began also count.
  return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
}

}  // namespace test_support
