#pragma once
// Settings of the start-up update check. The endpoint template and the public key are fixed when
// the application is built; the application context fills `UpdaterSettings` from them.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltrin_lib::features::updater {

struct UpdaterSettings {
  // The check address with the placeholders {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint_template;
  // Base64 of a minisign public-key file (untrusted comment line and key line).
  std::string public_key_base64;
  std::chrono::milliseconds check_timeout{std::chrono::seconds(30)};
  // The whole download; release archives can be large on a slow line.
  std::chrono::milliseconds download_timeout{std::chrono::minutes(30)};
  // Largest executable accepted from a release archive.
  std::uint64_t max_executable_bytes = std::uint64_t{512} * 1024 * 1024;
};

inline constexpr std::string_view kEndpointPath =
    "/update/check?target={{target}}&arch={{arch}}&current_version={{current_version}}";

// A well-formed minisign public key (key id 0) whose key bytes, all zero, encode a point of small
// order: libsodium refuses every signature against it, so a build that was not given the release
// key can check for updates but never installs one.
inline constexpr std::string_view kPlaceholderPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDAwMDAwMDAwMDAwMDAwMApSV1FBQUFBQUFB"
    "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQQo=";

// The endpoint template and public key this build was made with, for the application context
// and the update check alike: VELTRIN_UPDATER_ENDPOINT and VELTRIN_UPDATER_PUBKEY when defined,
// otherwise the authentication API's built-in address and the placeholder key. AUTH_API_URL does
// not move the endpoint.
UpdaterSettings build_time_settings();

}  // namespace veltrin_lib::features::updater
