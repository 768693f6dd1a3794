#pragma once
// The per-user token store: one JSON object in quorvel-log-secure.json. Every change is one
// read-modify-write under a process-wide lock, with the file read afresh and replaced atomically.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/json.hpp"
#include "shared/product.hpp"
#include "shared/token_keys.hpp"
#include "shared/user_profile.hpp"

namespace veltrin_lib::shared::secure_storage {

inline constexpr std::string_view kBundleIdentifier = product::kIdentifier;
inline constexpr const char* kStoreFileName = "quorvel-log-secure.json";

struct TokenInfo {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::chrono::system_clock::time_point expires_at;
  std::string token_type;
  std::string scope;
};

// RFC 3339 with "+00:00" and 0, 3, 6 or 9 fraction digits.
std::string format_expires_at(std::chrono::system_clock::time_point when);
// RFC 3339 ("Z" or an offset, any fraction digits), converted to UTC. The error is the reason
// ("premature end of input", "input contains invalid characters", "input is out of range",
// "trailing input").
std::expected<std::chrono::system_clock::time_point, std::string> parse_rfc3339(std::string_view text);

class SecureStorage {
 public:
  // open_secure_storage: the file under the application-support folder ("." when none).
  static SecureStorage open();
  // A store at an explicit path, for tests.
  static SecureStorage open_at(std::filesystem::path file);

  const std::filesystem::path& path() const { return state_->path; }

  std::expected<Json, std::string> read_store() const;
  std::expected<void, std::string> write_store(const Json& map) const;

  std::expected<std::optional<std::string>, std::string> get_string(std::string_view key) const;
  std::expected<void, std::string> set_string(std::string_view key, std::string_view value) const;
  std::expected<void, std::string> remove_key(std::string_view key) const;
  // Removes several keys in one write.
  std::expected<void, std::string> remove_keys(std::initializer_list<std::string_view> keys) const;
  std::expected<void, std::string> save_json(std::string_view key, const Json& value) const;
  std::expected<void, std::string> save_user_profile(const UserProfile& profile) const;
  std::expected<std::optional<UserProfile>, std::string> load_user_profile() const;
  std::expected<void, std::string> save_token_info(std::string_view prefix, const TokenInfo& info) const;
  std::expected<std::optional<TokenInfo>, std::string> load_token_info(std::string_view prefix) const;
  std::expected<void, std::string> clear_token_info(std::string_view prefix) const;

  // The same calls by the keys and the token set the store's format defines.
  std::expected<std::optional<std::string>, std::string> get_string(token_keys::Key key) const {
    return get_string(token_keys::name(key));
  }
  std::expected<void, std::string> set_string(token_keys::Key key, std::string_view value) const {
    return set_string(token_keys::name(key), value);
  }
  std::expected<void, std::string> remove_key(token_keys::Key key) const { return remove_key(token_keys::name(key)); }
  std::expected<void, std::string> remove_keys(std::span<const token_keys::Key> keys) const;
  std::expected<void, std::string> save_json(token_keys::Key key, const Json& value) const {
    return save_json(token_keys::name(key), value);
  }
  std::expected<std::optional<TokenInfo>, std::string> load_google_token_info() const {
    return load_token_info(token_keys::kGoogleTokenSet);
  }
  std::expected<void, std::string> save_google_token_info(const TokenInfo& info) const {
    return save_token_info(token_keys::kGoogleTokenSet, info);
  }
  std::expected<void, std::string> clear_google_token_info() const {
    return clear_token_info(token_keys::kGoogleTokenSet);
  }

  struct State {
    std::filesystem::path path;
    mutable std::mutex mutex;
    std::optional<Json> cache;
  };

 private:
  explicit SecureStorage(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // One change: fresh read of the file under the process-wide lock, change, atomic write.
  std::expected<void, std::string> change(const std::function<void(Json&)>& edit) const;
  std::shared_ptr<State> state_;
};

}  // namespace veltrin_lib::shared::secure_storage
