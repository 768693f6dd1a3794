#pragma once
// The page bridge, independent of the web view: the script injected at document start, the
// messages it posts, the scripts that answer them, and the page's event listeners.
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "shared/command_args.hpp"
#include "shared/dispatcher.hpp"
#include "shared/json.hpp"

namespace veltrin_lib::shell::bridge {

// window.webkit.messageHandlers.<name>
inline constexpr std::string_view kMessageHandler = "veltrin";

// Defines window.__VELTRIN__ = { invoke, listen } (plus the native side's entry points).
std::string_view init_script();
// Opens external links (target "_blank", or Ctrl/Shift held) with plugin:opener|open_url.
std::string_view opener_script();
// Puts the page's alert and confirm boxes on plugin:dialog|message and plugin:dialog|confirm,
// which answer with a promise instead of blocking the page.
std::string_view dialog_script();

// One posted message, the JSON text of {cmd, args} or {cmd, bytes}.
struct Call {
  std::string command;
  shared::ipc::Payload payload;
};
std::expected<Call, std::string> parse_message(std::string_view json_text);

// A JSON value as a JavaScript expression (ASCII only, never throws).
std::string js_literal(const shared::Json& value);
// The answer to one message, the JSON text the page parses: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
std::string answer_json(const shared::ipc::Reply& reply);
// Calls every handler the page registered for `event` with {event, payload}; the payload goes
// as JSON text, parsed by the page.
std::string emit_script(std::string_view event, const shared::Json& payload);

// Letters, digits, "-", "/", ":" and "_", at least one.
bool valid_event_name(std::string_view name);

// The listeners one page registered through plugin:event|listen; cleared when a new page loads.
class EventRegistry {
 public:
  // The event id the page uses to unlisten.
  std::uint64_t listen(std::string event, std::int64_t handler);
  void unlisten(std::string_view event, std::uint64_t event_id);
  bool has_listeners(std::string_view event) const;
  void clear() { listeners_.clear(); }

 private:
  std::map<std::string, std::map<std::uint64_t, std::int64_t>, std::less<>> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace veltrin_lib::shell::bridge
