/*
 * Fills UpdaterSettings at compile time: each of the two macros replaces its own default
 * independently, and the timeouts and size limit keep their member defaults.
 */
#include "features/updater/settings.hpp"

#include <fmt/format.h>

#include "shared/env_config.hpp"

namespace veltrin_lib::features::updater {

UpdaterSettings build_time_settings() {
  UpdaterSettings settings;
#ifdef VELTRIN_UPDATER_ENDPOINT
  settings.endpoint_template = VELTRIN_UPDATER_ENDPOINT;
#else
  settings.endpoint_template = fmt::format("{}{}", shared::env_config::kDefaultAuthApiUrl, kEndpointPath);
#endif
#ifdef VELTRIN_UPDATER_PUBKEY
  settings.public_key_base64 = VELTRIN_UPDATER_PUBKEY;
#else
  settings.public_key_base64 = std::string(kPlaceholderPublicKey);
#endif
  return settings;
}

}  // namespace veltrin_lib::features::updater
