// A category answer as the commands read it: decoded as the client decodes a body, then read and
// logged the way the commands do.
#include "api_reply.hpp"
#include "features/category/types.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace call = veltrin_lib::shared::bearer_call;
  namespace category = veltrin_lib::features::category;
  const auto reply = fuzz_support::api_reply(data, size);
  (void)call::finish_rejecting<category::CategoryResponse>("fuzz", reply, "categories: ");
  (void)call::read_reply<category::Category>("fuzz", reply->data, call::ShowBody::Yes);
  return 0;
}
