/*
 * Puts a one-entry cache in front of the secure store's "google" token set. Reads fill the cache
 * on a miss, while saves and clears update it only after the store call succeeds, so the cache
 * never holds a set the store rejected.
 */
#include "features/oauth/token_manager.hpp"

namespace veltrin_lib::features::oauth::token_manager {

std::expected<std::optional<TokenInfo>, std::string> TokenManager::get_token_info() {
  {
    std::lock_guard lock(cache_mutex_);
    if (cache_) return cache_;
  }
  // The mutex was released above, so the store read happens unlocked and two racing misses may
  // both load.
  auto loaded = store_.load_token_info(kGooglePrefix);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (*loaded) {
    std::lock_guard lock(cache_mutex_);
    cache_ = **loaded;
  }
  return loaded;
}

std::expected<void, std::string> TokenManager::save_token_info(const TokenInfo& info) {
  auto saved = store_.save_token_info(kGooglePrefix, info);
  if (!saved) return saved;
  std::lock_guard lock(cache_mutex_);
  cache_ = info;
  return {};
}

std::expected<void, std::string> TokenManager::clear_tokens() {
  auto cleared = store_.clear_token_info(kGooglePrefix);
  if (!cleared) return cleared;
  std::lock_guard lock(cache_mutex_);
  cache_.reset();
  return {};
}

}  // namespace veltrin_lib::features::oauth::token_manager
