/*
 * Implements CallbackValidator's single-use state bookkeeping, the fixed sequence of checks one
 * sign-in callback passes through, and log-safe rendering of outside text. register_state stamps a
 * state with the clock under the mutex; validate_state removes it and compares its age in whole
 * seconds with kExpirySeconds. validate_callback checks, in order, a provider error, a missing
 * code, a missing state and then the state's validity, building a CallbackResult at the first
 * failure. map_oauth_error turns a provider error into AccessDenied, InvalidRequest or Unknown.
 */
#include "features/oauth/signin/callback_validator.hpp"

#include <fmt/format.h>

#include "shared/debug_form.hpp"
#include "shared/logging.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::features::oauth {
namespace {

constexpr std::string_view kTarget = "veltrin_lib::features::oauth::callback_validator";
namespace logging = shared::logging;

using shared::strict_json::char_count;

CallbackResult failure(CallbackError kind, std::string message, std::optional<std::string> code,
                       std::optional<std::string> state) {
  // success is false, and the caller decides which of code and state are echoed back.
  return CallbackResult{false, kind, std::move(message), std::move(code), std::move(state)};
}

}  // namespace

std::string_view callback_error_name(CallbackError kind) {
  switch (kind) {
    case CallbackError::AccessDenied: return "AccessDenied";
    case CallbackError::InvalidRequest: return "InvalidRequest";
    case CallbackError::InvalidState: return "InvalidState";
    case CallbackError::ExpiredState: return "ExpiredState";
    case CallbackError::MissingCode: return "MissingCode";
    case CallbackError::Unknown: return "Unknown";
  }
  // Reached only for a value outside the enumerators, which is then named "Unknown" as well.
  return "Unknown";
}

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 controls (U+0080..U+009F) can steer terminals as well.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[++i]));
    } else {
      // Every other byte, including UTF-8 lead and continuation bytes outside the C1 pair, is
      // copied unchanged.
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  return text ? "Some(" + shared::debug_form::text(*text) + ")" : std::string("None");
}

CallbackValidator::CallbackValidator(WallClock clock) : clock_(std::move(clock)) {}

std::chrono::system_clock::time_point CallbackValidator::now() const {
  // An empty clock falls back to the system clock.
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

void CallbackValidator::register_state(const std::string& state) {
  {
    std::lock_guard lock(mutex_);
    // Registering an existing state overwrites its time, which restarts its 660 s window.
    states_[state] = now();
  }
  // Only the state's character count is logged, never its text.
  logging::info(kTarget, "新しいstateパラメータを登録しました: {}", char_count(state));
}

std::expected<void, CallbackError> CallbackValidator::validate_state(const std::string& state) {
  std::optional<std::chrono::system_clock::time_point> registered;
  {
    std::lock_guard lock(mutex_);
    auto it = states_.find(state);
    if (it != states_.end()) {
      registered = it->second;
      // The state is erased before its age is checked, so a second use fails as InvalidState even
      // when the first use was rejected as expired.
      states_.erase(it);
    }
  }
  const auto length = char_count(state);
  if (!registered) {
    logging::warn(kTarget, "無効なstateパラメータです: {}", length);
    return std::unexpected(CallbackError::InvalidState);
  }
  // duration_cast truncates toward zero; a registration in the future gives a negative age.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now() - *registered).count();
  // Example: registered 659.9 s ago truncates to 659 and passes; at 660 s it has expired, and the
  // log shows 660 / 60 = 11 minutes.
  if (elapsed >= kExpirySeconds) {
    logging::warn(kTarget, "stateパラメータが期限切れです: {} ({}分経過)", length, elapsed / 60);
    return std::unexpected(CallbackError::ExpiredState);
  }
  logging::info(kTarget, "stateパラメータの検証が成功しました: {}", length);
  return {};
}

CallbackResult map_oauth_error(const std::string& error, const std::optional<std::string>& description) {
  // The error is escaped and the description rendered through debug_optional before they reach the
  // log.
  logging::error(kTarget, "OAuth認証エラー: {} - {}", escape_control(error), debug_optional(description));
  if (error == "access_denied") {
    return failure(CallbackError::AccessDenied, "ユーザーによって認証がキャンセルされました", {}, {});
  }
  if (error == "invalid_request") {
    return failure(CallbackError::InvalidRequest, "認証リクエストが無効です", {}, {});
  }
  // Any other error code, including an empty one, becomes Unknown; the text says detail unknown
  // when no description came.
  return failure(CallbackError::Unknown,
                 fmt::format("OAuth認証エラー: {} - {}", error, description ? *description : "詳細不明"), {}, {});
}

CallbackResult CallbackValidator::validate_callback(const CallbackQuery& query) {
  // An error in the query wins even when code and state are present as well, and the state is then
  // left registered.
  if (query.error) return map_oauth_error(*query.error, query.error_description);
  // An empty code counts as missing; the state is echoed back unvalidated.
  if (!query.code || query.code->empty()) {
    logging::warn(kTarget, "認証コードが不足しています");
    return failure(CallbackError::MissingCode, "認証コードが含まれていません", {}, query.state);
  }
  if (!query.state || query.state->empty()) {
    logging::warn(kTarget, "stateパラメータが不足しています");
    return failure(CallbackError::InvalidState, "stateパラメータが含まれていません", query.code, {});
  }
  // This is the only step that consumes the state.
  if (auto checked = validate_state(*query.state); !checked) {
    logging::warn(kTarget, "stateパラメータの検証に失敗しました: {}", callback_error_name(checked.error()));
    std::string text =
        checked.error() == CallbackError::ExpiredState ? "stateパラメータが期限切れです" : "無効なstateパラメータです";
    return failure(checked.error(), std::move(text), query.code, query.state);
  }
  logging::info(kTarget, "コールバック検証が成功しました");
  // On success error_kind and error_message stay empty, and the code and state are echoed back.
  return CallbackResult{true, {}, {}, query.code, query.state};
}

}  // namespace veltrin_lib::features::oauth
