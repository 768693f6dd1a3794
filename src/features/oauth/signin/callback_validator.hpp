#pragma once
// Checks a sign-in redirect against the states this sign-in issued. A state can be used once.
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace veltrin_lib::features::oauth {

enum class CallbackError { AccessDenied, InvalidRequest, InvalidState, ExpiredState, MissingCode, Unknown };
// The variant name, as log lines show it ("InvalidState").
std::string_view callback_error_name(CallbackError kind);

// The decoded query of /callback.
struct CallbackQuery {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
  std::optional<std::string> error_description;
};

struct CallbackResult {
  bool success = false;
  std::optional<CallbackError> error_kind;
  std::optional<std::string> error_message;
  std::optional<std::string> code;
  std::optional<std::string> state;
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Outside input for a log line: control characters written as escapes.
std::string escape_control(std::string_view text);
// The debug form of an optional text: Some("…") with quotes, backslashes and control
// characters escaped, or None.
std::string debug_optional(const std::optional<std::string>& text);

class CallbackValidator {
 public:
  // States older than this many whole seconds have expired.
  static constexpr std::int64_t kExpirySeconds = 660;

  explicit CallbackValidator(WallClock clock = {});

  // Records the state with the current time (an equal state gets the new time).
  void register_state(const std::string& state);
  // Removes the state whatever the outcome; InvalidState when unknown, ExpiredState when
  // registered 660 s or more ago.
  std::expected<void, CallbackError> validate_state(const std::string& state);
  // The checks of one callback in their fixed order.
  CallbackResult validate_callback(const CallbackQuery& query);

 private:
  std::chrono::system_clock::time_point now() const;

  WallClock clock_;
  std::mutex mutex_;
  std::map<std::string, std::chrono::system_clock::time_point> states_;
};

// The result of a callback that carries `error`; logs the ERROR line.
CallbackResult map_oauth_error(const std::string& error, const std::optional<std::string>& description);

}  // namespace veltrin_lib::features::oauth
