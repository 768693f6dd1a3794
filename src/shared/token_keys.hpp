#pragma once
// Every key of the token store. The names are the stored file's format: renaming one loses what
// earlier versions stored under it.
#include <array>
#include <string_view>

namespace veltrin_lib::shared::token_keys {

enum class Key {
  ApiJwt,      // the product JWT
  JwtRefresh,  // the product's own refresh token
  UserProfile,
  // The Google token set, as written by the token-info calls under the prefix below.
  GoogleAccessToken,
  GoogleRefreshToken,
  GoogleExpiresAt,
  GoogleTokenType,
  GoogleScope,
  // A sign-in that has been started and not yet completed.
  OAuthState,
  OAuthCodeVerifier,
  OAuthRedirectUri,
  OAuthServerPort,
  OfflineMarker,
};

constexpr std::string_view name(Key key) {
  switch (key) {
    case Key::ApiJwt: return "api_jwt_token";
    case Key::JwtRefresh: return "jwt_refresh_token";
    case Key::UserProfile: return "google_user_profile";
    case Key::GoogleAccessToken: return "google_access_token";
    case Key::GoogleRefreshToken: return "google_refresh_token";
    case Key::GoogleExpiresAt: return "google_expires_at";
    case Key::GoogleTokenType: return "google_token_type";
    case Key::GoogleScope: return "google_scope";
    case Key::OAuthState: return "oauth_state";
    case Key::OAuthCodeVerifier: return "oauth_code_verifier";
    case Key::OAuthRedirectUri: return "oauth_redirect_uri";
    case Key::OAuthServerPort: return "oauth_server_port";
    case Key::OfflineMarker: return "offline_mode_info";
  }
  return "";
}

// The token set that the token-info calls store as "<prefix>_<field>".
inline constexpr std::string_view kGoogleTokenSet = "google";
// Its fields, in the order they are written.
inline constexpr std::array<std::string_view, 5> kTokenSetFields = {"access_token", "refresh_token", "expires_at",
                                                                    "token_type", "scope"};

// Everything a signed-in session leaves in the store; sign-out removes all of it at once.
inline constexpr std::array<Key, 8> kSessionKeys = {Key::GoogleAccessToken, Key::GoogleRefreshToken,
                                                    Key::GoogleExpiresAt,   Key::GoogleTokenType,
                                                    Key::GoogleScope,       Key::ApiJwt,
                                                    Key::JwtRefresh,        Key::UserProfile};

}  // namespace veltrin_lib::shared::token_keys
