// Both readers of a product JWT's expiry, at a fixed instant.
#include "features/oauth/session/session.hpp"
#include "support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace oauth = veltrin_lib::features::oauth;
  auto token = fuzz_support::text_of(data, size);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'735'689'600));
  (void)oauth::is_jwt_format(token);
  (void)oauth::decode_jwt_expiry(token, now);
  if (auto info = oauth::jwt_expiry_info(token, now)) (void)oauth::format_utc_seconds(info->expires_at);
  return 0;
}
