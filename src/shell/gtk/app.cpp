// The shell on GTK 3 and WebKitGTK 4.1: one window with a web view on the application's own
// scheme, the page bridge, events, the opener and the message dialog.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shared/logging.hpp"
#include "shared/runtime.hpp"
#include "shell/assets.hpp"
#include "shell/backend.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/platform.hpp"

namespace veltrin_lib::shell::backend {
namespace {
namespace logging = shared::logging;
using shared::ipc::Reply;

// Scheme and origin must agree. Pages load from kOrigin, user scripts inject only on
// kUserScriptPattern, and only pages whose URI passes is_app_uri get answers.
constexpr const char* kScheme = "veltrin";
constexpr std::string_view kOrigin = "veltrin://localhost";
constexpr const char* kUserScriptPattern = "veltrin://localhost/*";

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  auto rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool navigation_allowed(std::string_view uri) {
  // about:blank and about:srcdoc are let through for empty and srcdoc frames; every other address
  // is refused by on_decide_policy.
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

// Scheme and host only: paths and queries may carry values that must not reach the log.
std::string_view origin_of(std::string_view uri) {
  auto scheme_end = uri.find(':');
  if (scheme_end == std::string_view::npos) return "(invalid address)";
  if (uri.substr(scheme_end, 3) != "://") return uri.substr(0, scheme_end + 1);
  auto host_end = uri.find_first_of("/?#", scheme_end + 3);
  return uri.substr(0, host_end);
}

struct Window {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // null once the window is gone
  bridge::EventRegistry events;
  std::uint64_t generation = 0;  // one per committed page; answers for older pages are dropped
};

class GtkAppHandle;

struct Shell {
  Builder::Spec spec;
  WindowSpec app;
  std::unique_ptr<shared::Runtime> runtime;
  std::shared_ptr<GtkAppHandle> handle;
  Services services;
  std::unique_ptr<ShellCommands> commands;
  std::unique_ptr<AssetServer> assets;
  WebKitWebContext* web_context = nullptr;
  std::vector<std::unique_ptr<Window>> windows;
  bool automation_view_taken = false;

  // No callback is passed, so results and script errors are discarded; a window whose view is gone
  // is skipped.
  void evaluate(Window& window, const std::string& script) {
    if (window.view == nullptr) return;
    webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  // Returns the first window whose view still exists; on_window_destroy quits the loop when this
  // finds none.
  Window* main_window() {
    for (auto& w : windows) {
      if (w->view != nullptr) return w.get();
    }
    return nullptr;
  }
};

class GtkAppHandle final : public shared::AppHandle {
 public:
  explicit GtkAppHandle(Shell* shell) : shell_(shell) {}

  // The script is built on the calling thread. The scan over windows and the evaluation are posted
  // to the main thread, where windows and their registries are touched. Only windows with a
  // listener for the event get the script.
  void emit(std::string_view event, const shared::Json& payload) override {
    auto script = bridge::emit_script(event, payload);
    gtk::post_to_main([shell = shell_, name = std::string(event), script = std::move(script)] {
      for (auto& window : shell->windows) {
        if (window->events.has_listeners(name)) shell->evaluate(*window, script);
      }
    });
  }

  std::expected<void, std::string> open_url(std::string_view url) override {
    // Checked against the application's opener permissions before anything is launched; the
    // refusal names the URL.
    if (!opener_allows(shell_->app.permissions, url)) {
      return std::unexpected(fmt::format("Not allowed to open url {}", url));
    }
    GError* error = nullptr;
    std::string address(url);
    // This launch is synchronous, unlike open_url_from_page; the GError's message is copied before
    // the error is freed.
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      std::string text = error != nullptr ? error->message : "unknown error";
      g_clear_error(&error);
      return std::unexpected(fmt::format("Failed to open url: {}", text));
    }
    return {};
  }

  bool confirm(std::string_view title, std::string_view message) override {
    // The parent is resolved lazily: the lambda reads the main window only when it is called, and
    // gives null when no window is left.
    auto parent = [shell = shell_]() -> GtkWindow* {
      auto* w = shell->main_window();
      return w != nullptr ? GTK_WINDOW(w->window) : nullptr;
    };
    return gtk::confirm_dialog(parent, std::string(title), std::string(message));
  }

  std::expected<void, std::string> restart() override { return gtk::exec_again(gtk::process_image()); }

  std::string version() const override { return shell_->app.version; }

 private:
  Shell* shell_;
};

void open_url_from_page(std::string url, ReplyFn reply) {
  // The reply is boxed on the heap to cross the C callback. The callback takes it back into a
  // unique_ptr, so it is freed right after answering with either null or the launch error.
  auto* boxed = new ReplyFn(std::move(reply));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*reply)(shared::Json(nullptr));
        } else {
          std::string text = error != nullptr ? error->message : "unknown error";
          g_clear_error(&error);
          (*reply)(std::unexpected(fmt::format("Failed to open url: {}", text)));
        }
      },
      boxed);
}

// ---- the page's messages ----

// The page's pending promise for one message. WebKit objects are only touched on the main
// thread, so the last reference, wherever it is dropped, is released there.
class PendingAnswer {
 public:
  // Both the reply and the JS context are referenced so the page's promise stays answerable while
  // the command runs elsewhere.
  PendingAnswer(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    // The unreferences are posted rather than done in place, because the last shared_ptr may drop
    // on a runtime thread.
    gtk::post_to_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // Main thread only. The answer goes as a string: WebKit keeps a string exactly, where it
  // would carry an object without the order of its members.
  void answer(const std::string& json) {
    JSCValue* value = jsc_value_new_string(context_, json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// Answers one message; on the main thread when called there, else posted to it.
void answer_on_main(Window* target, std::uint64_t generation, std::shared_ptr<PendingAnswer> pending,
                    std::string json) {
  // target is a raw Window pointer. Windows stay in shell.windows and are never removed, so the
  // pointer stays valid after the window closes; view is then null and the answer is skipped.
  gtk::post_to_main([target, generation, pending = std::move(pending), json = std::move(json)]() mutable {
    // A page that has since been replaced gets no answer.
    if (target->generation == generation && target->view != nullptr) pending->answer(json);
    // Released here, on the main thread, not by a later hop from the runtime.
    pending.reset();
  });
}

void dispatch(Shell& shell, Window& window, bridge::Call call, std::shared_ptr<PendingAnswer> pending) {
  // Window and generation are captured now, so a reply that comes after a navigation is matched
  // against the page that asked.
  auto generation = window.generation;
  Window* target = &window;
  ReplyFn reply = [target, generation, pending = std::move(pending)](Reply answer) mutable {
    // Called once: the promise is moved on with the answer.
    answer_on_main(target, generation, std::move(pending), bridge::answer_json(answer));
  };
  // Commands with the shell prefix go to ShellCommands with this window's label and event
  // registry; everything else goes to the application's invoke handler.
  if (call.command.starts_with(kShellCommandPrefix)) {
    shell.commands->call(call.command, call.payload, ShellCommands::Caller{window.label, true, window.events},
                         std::move(reply));
    return;
  }
  Invocation invocation{std::move(call.command), std::move(call.payload), std::move(reply)};
  // When there is no handler, or it returns false, the reply is still held by the invocation and
  // answers that the command was not found.
  if (!shell.spec.invoke || !shell.spec.invoke(invocation, shell.services)) {
    // Not handled: the handler gave the reply back untouched.
    invocation.reply(std::unexpected(command_not_found(invocation.command)));
  }
}

struct MessageTarget {
  Shell* shell;
  Window* window;
};

// The bridge posts the JSON text of each message.
std::expected<bridge::Call, std::string> read_message(JSCValue* message) {
  // Only strings are read, since the bridge script always posts stringify output; any other value
  // is refused.
  if (!jsc_value_is_string(message)) return std::unexpected("message is not JSON text");
  // Read as bytes with their size, then parsed in place as a string_view.
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  auto call = bridge::parse_message(std::string_view(data != nullptr ? data : "", size));
  g_bytes_unref(bytes);
  return call;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* target = static_cast<MessageTarget*>(data);
  Window& window = *target->window;
  // A message from a closed view is dropped before any reference to its reply is taken.
  if (window.view == nullptr) return TRUE;
  const char* uri = webkit_web_view_get_uri(window.view);
  // Only the application's own pages get answers.
  if (uri == nullptr || !is_app_uri(uri)) return TRUE;
  // The pending answer is created before parsing, so a malformed message is answered too, with the
  // parse error as the refusal.
  auto pending = std::make_shared<PendingAnswer>(reply, jsc_value_get_context(message));
  auto call = read_message(message);
  if (!call) {
    logging::debug(kShellLogTarget, "bridge message refused: {}", call.error());
    answer_on_main(&window, window.generation, std::move(pending), bridge::answer_json(std::unexpected(call.error())));
    return TRUE;
  }
  dispatch(*target->shell, window, std::move(*call), std::move(pending));
  return TRUE;
}

// ---- the asset scheme ----

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is served as the root, which resolve_asset maps through its fallbacks to
  // index.html at worst.
  auto served = shell->assets->serve(path != nullptr ? path : "/");
  if (!served) {
    // Any failure, a missing entry or one that cannot be decompressed, is reported to WebKit as
    // not found.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The server keeps the decoded bytes for the process's life: the stream reads them in place.
  GBytes* bytes = g_bytes_new_static(served->body.data(), served->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  const std::string mime_type(served->mime_type);
  webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
  // With a header map WebKit reads the type from it; without it there, nosniff blocks scripts.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- navigation, page life, closing ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // Other decisions, such as responses, get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view address = uri != nullptr ? uri : "";
  // New-window requests are always refused and logged; in-view navigation passes only to the app's
  // own pages, about:blank and about:srcdoc.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && navigation_allowed(address)) return FALSE;
  logging::warn(kShellLogTarget, "Navigation to {} refused: only the application's own pages open here",
                origin_of(address));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Acts on commit, not on start: the generation moves only once the new document replaces the old
  // one. From then on, answers meant for the old page are dropped, and its listeners are cleared
  // because the new page has registered none.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* window = static_cast<Window*>(data);
  ++window->generation;
  window->events.clear();
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // The page's window.close destroys the GTK window, which then runs on_window_destroy.
  if (window->window != nullptr) gtk_widget_destroy(window->window);
}

struct DestroyTarget {
  Shell* shell;
  Window* window;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* target = static_cast<DestroyTarget*>(data);
  // The Window object stays in shell.windows; clearing its pointers marks it gone for evaluate,
  // message handling and main_window.
  target->window->view = nullptr;
  target->window->window = nullptr;
  // The loop ends when the last window that still has a view is destroyed.
  if (target->shell->main_window() == nullptr) gtk_main_quit();
}

// ---- automation (WebKitWebDriver) ----

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  Window* window = shell->main_window();
  // One automation session gets the existing main view; later requests, or a request with no
  // window left, get null.
  if (window == nullptr || shell->automation_view_taken) return nullptr;
  shell->automation_view_taken = true;
  return window->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->app.product_name.c_str());
  const auto& app = shell->app;
  webkit_application_info_set_version(info, static_cast<guint64>(app.version_major),
                                      static_cast<guint64>(app.version_minor), static_cast<guint64>(app.version_patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), shell);
}

// ---- building ----

WebKitUserContentManager* content_manager(Shell& shell) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // A null-terminated allow list: user scripts inject only into top frames on the app origin.
  const char* allow[] = {kUserScriptPattern, nullptr};
  for (const auto& source : shell.spec.scripts) {
    // Each script in spec.scripts is injected at document start. The opener and dialog scripts
    // read window.__VELTRIN__ as soon as they run, so they depend on init_script having run first
    // in that document.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

// The page is markup, styles and scripts from the application's scheme: what it never uses costs
// memory and start-up time in the web process, so it is switched off.
void apply_page_settings(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_media_capabilities(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  // A single-page application never goes back to a whole earlier document.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
}

std::string start_uri(const WindowConfig& config) {
  // The entry page is served for the root, so the page's router starts at "/".
  if (config.url == "index.html" || config.url == "/index.html") return fmt::format("{}/", kOrigin);
  return fmt::format("{}/{}", kOrigin, config.url.starts_with('/') ? config.url.substr(1) : config.url);
}

std::expected<void, std::string> create_window(Shell& shell) {
  const auto& config = shell.app.window;
  auto window = std::make_unique<Window>();
  window->label = config.label;

  WebKitUserContentManager* manager = content_manager(shell);
  auto* message_target = new MessageTarget{&shell, window.get()};  // lives as long as the process
  g_signal_connect(manager, fmt::format("script-message-with-reply-received::{}", bridge::kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), message_target);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge::kMessageHandler.data(),
                                                                              nullptr)) {
    return std::unexpected("the page bridge could not be registered");
  }

  // The view shares the shell's ephemeral context, so the app scheme handler and its security
  // flags apply; it also takes the manager carrying the bridge and the user scripts.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                              "user-content-manager", manager, "is-controlled-by-automation",
                                              shell.spec.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  apply_page_settings(window->view);
  const auto& bg = config.background;
  // Channels run from 0 to 255 while GdkRGBA wants 0.0 to 1.0: 255 gives 1.0 and 128 about 0.502.
  GdkRGBA background{bg.red / 255.0, bg.green / 255.0, bg.blue / 255.0, bg.alpha / 255.0};
  webkit_web_view_set_background_color(window->view, &background);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
  g_signal_connect(window->view, "close", G_CALLBACK(on_view_close), window.get());

  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->window);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  const auto& icon = shell.app.icon;
  // The icon is used only when its buffer is exactly width×height×4 bytes of RGBA (32×32 needs
  // 4096); otherwise no icon is set.
  if (icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4 && icon.width > 0) {
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                 static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(gtk_window, pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  auto* destroy_target = new DestroyTarget{&shell, window.get()};  // lives as long as the process
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroy), destroy_target);

  // Loading starts before the window is shown; the scheme handler and the policy checks are
  // already connected by this point.
  webkit_web_view_load_uri(window->view, start_uri(config).c_str());
  if (config.visible) gtk_widget_show_all(window->window);
  if (config.focus) gtk_window_present(gtk_window);
  shell.windows.push_back(std::move(window));
  return {};
}

}  // namespace

std::expected<void, std::string> run(Builder::Spec spec, WindowSpec app) {
  gtk::process_image();  // read before an update can replace the executable
  // Fails without a display; the message names $DISPLAY or says it is unset.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return std::unexpected(
        fmt::format("cannot open display {}", display != nullptr ? display : "(DISPLAY is not set)"));
  }
  if (app.assets == nullptr) return std::unexpected("the application context has no assets");

  // The shell lives until the process ends; nothing is torn down when the loop stops.
  auto* shell = new Shell;
  shell->spec = std::move(spec);
  shell->app = std::move(app);
  shell->runtime = std::make_unique<shared::Runtime>();
  // The handle keeps a raw Shell pointer; the shell is never deleted, so the pointer stays valid
  // for every posted callback.
  shell->handle = std::make_shared<GtkAppHandle>(shell);
  shell->services = Services{shell->runtime->executor(), shell->handle};
  // Shell commands open page links through open_url_from_page, which launches asynchronously.
  shell->commands = std::make_unique<ShellCommands>(shell->app.permissions, shell->spec.plugins, open_url_from_page);
  shell->assets = std::make_unique<AssetServer>(*shell->app.assets);

  // An ephemeral context keeps no cookies, cache or site data on disk.
  shell->web_context = webkit_web_context_new_ephemeral();
  // Every resource comes from memory in this process. Without WebKit's memory cache the page's
  // images are asked for again (from memory, a few ms each); the browser cache models keep them,
  // but the web process then grows by more over page visits.
  webkit_web_context_set_cache_model(shell->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(shell->web_context, kScheme, on_scheme_request, shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell->web_context);
  // The scheme counts as a secure context and may serve CORS requests from the page.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (shell->spec.options.automation) {
    webkit_web_context_set_automation_allowed(shell->web_context, TRUE);
    g_signal_connect(shell->web_context, "automation-started", G_CALLBACK(on_automation_started), shell);
  }

  // Window creation fails only when the bridge cannot be registered; the error is returned before
  // the loop starts.
  if (auto created = create_window(*shell); !created) return created;

  // setup runs once from an idle callback after the loop has started and the window exists, so it
  // sees a running main loop and ready services.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Shell*>(data);
        if (s->spec.setup) s->spec.setup(s->services);
        return G_SOURCE_REMOVE;
      },
      shell, nullptr);
  // Blocks until gtk_main_quit, which is called when the last view's window is destroyed.
  gtk_main();
  return {};
}

}  // namespace veltrin_lib::shell::backend
