// Command bodies of the connectivity probes and the offline mode.
#include "features/oauth/connectivity/connectivity.hpp"
#include "shared/command_body.hpp"

namespace veltrin_lib::features::oauth::connectivity {

// Both answer commands pass a default ProbeSettings, so they probe kProbeTargets with a 10 second
// timeout and the system clock. handle_network_error takes errorDetails before operation, and
// switch_to_offline_mode takes only a reason; both use the system clock.
void register_commands(shared::ipc::CommandTable& table) {
  using namespace shared::ipc;
  table.add("check_network_connectivity", answer<[] { return check_network_connectivity(); }>);
  table.add("handle_network_error", with_args<in_order<text_arg<"errorDetails">, text_arg<"operation">>,
                                              [](std::string details, std::string operation) {
                                                return handle_network_error(std::move(details), std::move(operation));
                                              }>);
  table.add(
      "switch_to_offline_mode",
      with_args<text_arg<"reason">, [](std::string reason) { return switch_to_offline_mode(std::move(reason)); }>);
  table.add("switch_to_online_mode", answer<[] { return switch_to_online_mode(); }>);
}

}  // namespace veltrin_lib::features::oauth::connectivity
