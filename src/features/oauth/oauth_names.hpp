#pragma once
// The shared names that the sign-in flow and the session code both work with, and the log target
// their lines go to.
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "shared/api_client.hpp"
#include "shared/http_client.hpp"
#include "shared/json.hpp"
#include "shared/json_records.hpp"
#include "shared/logging.hpp"
#include "shared/secure_storage.hpp"
#include "shared/token_keys.hpp"
#include "shared/user_profile.hpp"

namespace veltrin_lib::features::oauth::names {

namespace asio = boost::asio;
namespace logging = shared::logging;
using shared::Json;
using shared::UserProfile;
using shared::api_client::ApiClient;
using shared::http_client::SharedHttpClient;
using shared::json_records::writer::write_members;
using shared::secure_storage::SecureStorage;
using shared::token_keys::Key;

inline constexpr std::string_view kCommandsTarget = "veltrin_lib::features::oauth::commands";

}  // namespace veltrin_lib::features::oauth::names
