#pragma once
// The stored Google token set ("google_*" keys) as one command call sees it: the token store
// plus a one-entry cache, so a call reads the set at most once.
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shared/secure_storage.hpp"

namespace veltrin_lib::features::oauth::token_manager {

using shared::secure_storage::SecureStorage;
using shared::secure_storage::TokenInfo;

// The only prefix the system stores a token set under.
inline constexpr std::string_view kGooglePrefix = "google";

class TokenManager {
 public:
  // Never fails; the store file is read on first use.
  TokenManager() : TokenManager(SecureStorage::open()) {}
  explicit TokenManager(SecureStorage store) : store_(std::move(store)) {}

  // The cached set, else the stored one (then cached). Nothing when no set is stored.
  std::expected<std::optional<TokenInfo>, std::string> get_token_info();
  // Writes the set; the cache takes it only when the write succeeded.
  std::expected<void, std::string> save_token_info(const TokenInfo& info);
  // Removes the five keys; the cache is emptied only when that succeeded.
  std::expected<void, std::string> clear_tokens();

  const SecureStorage& store() const { return store_; }

 private:
  SecureStorage store_;
  // Never held across a store access or a suspension point.
  std::mutex cache_mutex_;
  std::optional<TokenInfo> cache_;
};

}  // namespace veltrin_lib::features::oauth::token_manager
