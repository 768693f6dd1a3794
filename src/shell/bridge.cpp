/*
 * Builds the scripts that install window.__VELTRIN__ in the page, and handles what crosses between
 * page and native side. The init script posts each invoke as the JSON text of {cmd, args} or {cmd,
 * bytes}, and parse_message turns that text back into a Call. answer_json writes the reply that
 * the page's settle reads, and emit_script calls back into the page's __emit. EventRegistry
 * records which events a page listens to, so the native side can skip pages without a listener.
 */
#include "shell/bridge.hpp"

#include <limits>

#include <fmt/format.h>

namespace veltrin_lib::shell::bridge {
using shared::Json;

std::string_view init_script() {
  // The early return makes a second injection into the same document do nothing. The frozen,
  // non-writable, non-configurable property keeps the page from replacing the bridge afterwards. A
  // refusal whose error is not a string is turned into "no answer for <cmd>".
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.__VELTRIN__) return;
  const channel = window.webkit.messageHandlers.veltrin;
  // Taken before the page's own scripts run, which could replace them.
  const { parse, stringify } = JSON;
  const handlers = new Map();
  let nextCallback = 1;
  const text = (e) => String(e && e.message ? e.message : e);

  // Both directions carry JSON text: WebKit's own value transport loses the order of members.
  // The answer is {"ok":true,"value":…} or {"ok":false,"error":"…"}; a refusal is always a
  // plain string.
  function settle(cmd, answer) {
    let parsed;
    try {
      parsed = typeof answer === 'string' ? parse(answer) : undefined;
    } catch (e) {
      parsed = undefined;
    }
    if (parsed && parsed.ok === true) return parsed.value;
    throw parsed && typeof parsed.error === 'string' ? parsed.error : 'no answer for ' + cmd;
  }

  async function invoke(cmd, args) {
    const message = { cmd: String(cmd) };
    if (args instanceof ArrayBuffer) {
      message.bytes = Array.from(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      message.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      message.args = args === undefined ? {} : args;
    }
    let answer;
    try {
      answer = await channel.postMessage(stringify(message));
    } catch (e) {
      throw text(e);
    }
    return settle(message.cmd, answer);
  }

  async function listen(event, handler) {
    const callback = nextCallback++;
    let registered = handlers.get(event);
    if (!registered) handlers.set(event, (registered = new Map()));
    registered.set(callback, handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event, handler: callback });
    } catch (e) {
      registered.delete(callback);
      throw e;
    }
    return async () => {
      registered.delete(callback);
      await invoke('plugin:event|unlisten', { event, eventId });
    };
  }

  // The payload comes as JSON text too, so its members keep their order.
  function emit(event, payloadText) {
    const registered = handlers.get(event);
    if (!registered) return;
    const payload = parse(payloadText);
    for (const handler of Array.from(registered.values())) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, '__VELTRIN__', {
    value: Object.freeze({ invoke, listen, __emit: emit }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";
  return kScript;
}

std::string_view opener_script() {
  // Runs in the capture phase at the document. Left clicks without Meta or Alt on an anchor are
  // taken over only when external (target _blank, Ctrl or Shift) and using one of the four listed
  // schemes. For example, a Ctrl-click on an https link goes to the opener, while the same click
  // on a file: link is left to the page.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((el) => el instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    const external = link.target === '_blank' || event.ctrlKey || event.shiftKey;
    let url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return;
    }
    if (!external || !schemes.includes(url.protocol)) return;
    event.preventDefault();
    window.__VELTRIN__.invoke('plugin:opener|open_url', { url: url.href });
  }, true);
})();
)JS";
  return kScript;
}

std::string_view dialog_script() {
  // alert and confirm return the invoke promise, so confirm yields a promise rather than a
  // boolean; a null or undefined message is sent as an empty string.
  static constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  const invoke = window.__VELTRIN__.invoke;
  window.alert = (message) => invoke('plugin:dialog|message', { message: String(message ?? '') });
  window.confirm = (message) => invoke('plugin:dialog|confirm', { message: String(message ?? '') });
})();
)JS";
  return kScript;
}

namespace {
// The page's message is refused unread when it nests deeper than this: reading it would take
// memory and stack in proportion.
constexpr std::size_t kMaxMessageDepth = 512;

// Counts open brackets outside string literals, tracking backslash escapes so that a quote or
// bracket escaped inside a string is skipped. A closer at depth zero is ignored. With limit 2,
// "[[[" fails on the third bracket. Text that passes can still be malformed; the parser rejects it
// next.
bool nested_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}
}  // namespace

std::expected<Call, std::string> parse_message(std::string_view json_text) {
  if (!nested_within(json_text, kMaxMessageDepth)) return std::unexpected("message nested too deeply");
  // Exceptions are off: bad JSON yields a discarded value instead of throwing.
  Json message = Json::parse(json_text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected("message is not a JSON object");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::unexpected("message without a command name");

  Call call;
  call.command = cmd->get<std::string>();
  // bytes wins over args when both are present. Each element must be an unsigned integer from 0 to
  // 255, so [256], [-1] or [1.5] refuses the whole message.
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    if (!bytes->is_array()) return std::unexpected("message with malformed bytes");
    shared::ipc::RawBytes raw;
    raw.bytes.reserve(bytes->size());
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
        return std::unexpected("message with malformed bytes");
      raw.bytes.push_back(static_cast<char>(b.get<std::uint64_t>()));
    }
    call.payload = std::move(raw);
  } else if (auto args = message.find("args"); args != message.end()) {
    call.payload = std::move(*args);
  } else {
    // A message with neither member carries an empty object, the same as the page sends for
    // invoke(cmd) without arguments.
    call.payload = Json::object();
  }
  return call;
}

std::string js_literal(const Json& value) {
  // ASCII escapes keep U+2028/U+2029 and invalid UTF-8 out of the script text.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string answer_json(const shared::ipc::Reply& reply) {
  if (reply) return fmt::format(R"({{"ok":true,"value":{}}})", js_literal(*reply));
  return fmt::format(R"({{"ok":false,"error":{}}})", js_literal(Json(reply.error())));
}

std::string emit_script(std::string_view event, const Json& payload) {
  // The payload is encoded twice: first to JSON text, then that text as a string literal. The page
  // thus receives a string and parses it itself, keeping member order. The && guard makes the
  // script a no-op on a page without the bridge.
  return fmt::format("window.__VELTRIN__&&window.__VELTRIN__.__emit({},{});", js_literal(Json(std::string(event))),
                     js_literal(Json(js_literal(payload))));
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::uint64_t EventRegistry::listen(std::string event, std::int64_t handler) {
  // Ids come from one counter shared by all events and are not reset by clear, so an id is not
  // handed out twice while the registry lives.
  auto id = next_id_++;
  listeners_[std::move(event)][id] = handler;
  return id;
}

void EventRegistry::unlisten(std::string_view event, std::uint64_t event_id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(event_id);
  // An event whose last listener is removed is dropped entirely, which is what has_listeners
  // relies on.
  if (it->second.empty()) listeners_.erase(it);
}

bool EventRegistry::has_listeners(std::string_view event) const { return listeners_.find(event) != listeners_.end(); }

}  // namespace veltrin_lib::shell::bridge
