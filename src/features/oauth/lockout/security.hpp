#pragma once
// Advisory lock-out after repeated authentication failures, the user-facing classification of
// authentication errors, and the audit for database credentials kept on the client.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "shared/json.hpp"

namespace veltrin_lib::shared::ipc {
class CommandTable;
}

namespace veltrin_lib::features::oauth::security {

using shared::Json;
using WallClock = std::function<std::chrono::system_clock::time_point()>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Adds the lock-out and authentication-error commands to the table.
void register_commands(shared::ipc::CommandTable& table);

inline constexpr std::uint32_t kViolationThreshold = 5;
inline constexpr std::uint32_t kAdminThreshold = 10;
inline constexpr std::chrono::seconds kFailureWindow{3600};
inline constexpr std::chrono::seconds kLockoutDuration{1800};

struct SecurityStatus {
  bool is_violation = false;
  std::uint32_t failure_count = 0;
  std::optional<std::chrono::system_clock::time_point> lockout_until;
  std::string message;
  bool requires_admin_intervention = false;
};
BOOST_DESCRIBE_STRUCT(SecurityStatus, (),
                      (is_violation, failure_count, lockout_until, message, requires_admin_intervention))
void to_json(Json& j, const SecurityStatus& s);

struct SecurityLockoutStatus {
  bool is_locked = false;
  std::uint64_t remaining_seconds = 0;
  std::uint32_t failure_count = 0;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(SecurityLockoutStatus, (), (is_locked, remaining_seconds, failure_count, message))
void to_json(Json& j, const SecurityLockoutStatus& s);

// The failure count and the instant of the last failure. The application uses one process-wide
// instance; tests build their own with fake clocks.
class AuthFailureTracker {
 public:
  explicit AuthFailureTracker(MonotonicClock monotonic = std::chrono::steady_clock::now,
                              WallClock wall = std::chrono::system_clock::now);

  // record_auth_failure: from the fifth failure on, the stored Google token set is removed.
  SecurityStatus record_failure(std::string_view error_type);
  // check_security_lockout: an expired lock-out is ended by the check itself.
  SecurityLockoutStatus check_lockout();
  // reset_auth_failure_count
  void reset();

 private:
  MonotonicClock monotonic_;
  WallClock wall_;
  std::atomic<std::uint32_t> count_{0};
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_failure_;
};

AuthFailureTracker& process_auth_failures();

enum class AuthErrorKind {
  UserCancelled,
  InvalidAuthCode,
  TokenExchangeFailed,
  ApiError,      // carries the API's name
  NetworkError,  // carries the error details
  SecurityViolation,
  RateLimit,
  ServerError,
  ConfigurationError,
  UnknownError,  // carries the error type given
};

struct AuthErrorType {
  AuthErrorKind kind = AuthErrorKind::UnknownError;
  std::string text;  // only for the kinds that carry one

  bool carries_text() const;
  std::string_view name() const;
  // The variant name, with the text quoted and escaped in parentheses: ApiError("Google").
  std::string debug() const;
};
void to_json(Json& j, const AuthErrorType& t);

struct AuthError {
  AuthErrorType error_type;
  std::string user_message;
  std::string technical_message;
  std::optional<std::string> error_code;
  bool retry_possible = false;
  std::optional<std::uint64_t> retry_after_seconds;
  std::vector<std::string> suggested_actions;
};
BOOST_DESCRIBE_STRUCT(AuthError, (),
                      (error_type, user_message, technical_message, error_code, retry_possible, retry_after_seconds,
                       suggested_actions))
void to_json(Json& j, const AuthError& e);

// The record for an error kind reported by the page; a missing status counts as 500.
AuthError classify_auth_error(std::string_view error_type, std::string_view error_details,
                              std::optional<std::uint16_t> status_code);
// handle_auth_error: classify, then print the one diagnostic line on its stream.
AuthError handle_auth_error(std::string_view error_type, std::string_view error_details,
                            std::optional<std::uint16_t> status_code);

struct SecurityAuditResult {
  bool is_compliant = true;
  std::vector<std::string> violations;
  std::chrono::system_clock::time_point audit_timestamp;
  std::string message;
};
BOOST_DESCRIBE_STRUCT(SecurityAuditResult, (), (is_compliant, violations, audit_timestamp, message))
void to_json(Json& j, const SecurityAuditResult& r);

// The credential names looked for, as store keys; the environment variables are their upper case.
extern const std::vector<std::string_view> kDatabaseCredentialKeys;

// verify_no_database_credentials
SecurityAuditResult verify_no_database_credentials(WallClock wall = std::chrono::system_clock::now);

}  // namespace veltrin_lib::features::oauth::security
