/*
 * Checks an OAuth redirect callback in a fixed order. Provider errors are mapped to result kinds,
 * then the code and state must be present, and the state must have been registered earlier and
 * still be younger than kExpirySeconds. register_state and validate_state share a state-to-time
 * map under a mutex; the time comes from an injectable clock, and a lookup removes the entry. Log
 * lines show state lengths in characters, and provider text has its control characters escaped.
 */
#include "features/oauth/callback_validator.hpp"

#include <fmt/format.h>

#include "shared/logging.hpp"

namespace veltrin_lib::features::oauth {
namespace {

constexpr std::string_view kTarget = "veltrin_lib::features::oauth::callback_validator";
namespace logging = shared::logging;

// Length in characters (code points) of UTF-8 text.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so each code point adds one; "é"
  // stored as C3 A9 gives 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Appends `text`, escaping C0 controls, DEL and C1 controls (U+0080..U+009F); with `quoted`
// also the quote and the backslash.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') { out += "\\n"; continue; }
    if (c == '\r') { out += "\\r"; continue; }
    if (c == '\t') { out += "\\t"; continue; }
    if (c == 0) { out += "\\0"; continue; }
    if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
      continue;
    }
    if (c == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += fmt::format("\\u{{{:x}}}", next);
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
}

CallbackResult failure(CallbackError kind, std::string message, std::optional<std::string> code,
                       std::optional<std::string> state) {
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
  return "Unknown";
}

std::string escape_control(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  append_escaped(out, *text, true);
  out += "\")";
  return out;
}

CallbackValidator::CallbackValidator(WallClock clock) : clock_(std::move(clock)) {}

std::chrono::system_clock::time_point CallbackValidator::now() const {
  // An empty clock function falls back to the system clock.
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

void CallbackValidator::register_state(const std::string& state) {
  {
    std::lock_guard lock(mutex_);
    // Registering the same state again overwrites its time, restarting its age; the log records
    // only the character count, never the state text.
    states_[state] = now();
  }
  logging::info(kTarget, "新しいstateパラメータを登録しました: {}", char_count(state));
}

std::expected<void, CallbackError> CallbackValidator::validate_state(const std::string& state) {
  std::optional<std::chrono::system_clock::time_point> registered;
  {
    std::lock_guard lock(mutex_);
    // A found state is erased under the lock before its age is checked, so each registration is
    // accepted at most once. An expired state reports ExpiredState on first use and InvalidState
    // after that.
    auto it = states_.find(state);
    if (it != states_.end()) {
      registered = it->second;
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
  // An age equal to the limit already fails. The log shows whole minutes, e.g. 650 seconds gives
  // 10.
  if (elapsed >= kExpirySeconds) {
    logging::warn(kTarget, "stateパラメータが期限切れです: {} ({}分経過)", length, elapsed / 60);
    return std::unexpected(CallbackError::ExpiredState);
  }
  logging::info(kTarget, "stateパラメータの検証が成功しました: {}", length);
  return {};
}

CallbackResult map_oauth_error(const std::string& error, const std::optional<std::string>& description) {
  logging::error(kTarget, "OAuth認証エラー: {} - {}", escape_control(error), debug_optional(description));
  if (error == "access_denied") {
    return failure(CallbackError::AccessDenied, "ユーザーによって認証がキャンセルされました", {}, {});
  }
  if (error == "invalid_request") {
    return failure(CallbackError::InvalidRequest, "認証リクエストが無効です", {}, {});
  }
  return failure(CallbackError::Unknown,
                 fmt::format("OAuth認証エラー: {} - {}", error, description ? *description : "詳細不明"), {}, {});
}

// A provider error wins even when a code is present. An empty code or state counts as missing.
// Each failed result keeps whichever of code and state were present.
CallbackResult CallbackValidator::validate_callback(const CallbackQuery& query) {
  if (query.error) return map_oauth_error(*query.error, query.error_description);
  if (!query.code || query.code->empty()) {
    logging::warn(kTarget, "認証コードが不足しています");
    return failure(CallbackError::MissingCode, "認証コードが含まれていません", {}, query.state);
  }
  if (!query.state || query.state->empty()) {
    logging::warn(kTarget, "stateパラメータが不足しています");
    return failure(CallbackError::InvalidState, "stateパラメータが含まれていません", query.code, {});
  }
  if (auto checked = validate_state(*query.state); !checked) {
    logging::warn(kTarget, "stateパラメータの検証に失敗しました: {}", callback_error_name(checked.error()));
    std::string text = checked.error() == CallbackError::ExpiredState ? "stateパラメータが期限切れです"
                                                                       : "無効なstateパラメータです";
    return failure(checked.error(), std::move(text), query.code, query.state);
  }
  logging::info(kTarget, "コールバック検証が成功しました");
  return CallbackResult{true, {}, {}, query.code, query.state};
}

}  // namespace veltrin_lib::features::oauth
