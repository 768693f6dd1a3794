// A record API answer as the commands read it: decoded as the client decodes a body, then each
// record reply read and logged the way the commands do.
#include "api_reply.hpp"
#include "features/record/types.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_support::quiet_logging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace record = veltrin_lib::features::record;
  namespace call = veltrin_lib::shared::bearer_call;
  const auto reply = fuzz_support::api_reply(data, size);
  (void)call::finish_rejecting<record::RecordApiResponse>("fuzz", reply, "record: ");
  (void)call::read_reply<record::HistoryResponse>("fuzz", reply->data, call::ShowBody::Yes);
  (void)call::read_reply<record::WorkStatus>("fuzz", reply->data, call::ShowBody::No);
  return 0;
}
