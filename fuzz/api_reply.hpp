#pragma once
// An API answer as the commands receive it: the body decoded as the client decodes one, status 200.
#include <cstddef>
#include <cstdint>

#include "shared/bearer_call.hpp"
#include "support.hpp"

namespace fuzz_support {

inline veltrin_lib::shared::bearer_call::CallResult api_reply(const std::uint8_t* data, std::size_t size) {
  auto body = veltrin_lib::shared::parse_bounded(text_of(data, size), nullptr, false);
  return veltrin_lib::shared::api_client::ApiResponse{std::move(body), 200};
}

}  // namespace fuzz_support
