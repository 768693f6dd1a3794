// The reference for the window benchmarks: a bare WebKitGTK program that loads an empty page
// from a custom scheme and answers postMessage round trips, nothing else.
//
// With BENCH=1 the page reports, as "BENCH ..." lines on standard output and in the same order
// as the probe build of the application: the DOMContentLoaded instant, "idle" one second after
// the load event, and the time of 1000 sequential postMessage round trips.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title></head><body></body></html>)HTML";

constexpr const char* kBenchScript = R"JS(
(() => {
  const channel = window.webkit.messageHandlers.bench;
  const pending = new Map();
  let next = 1;
  window.__bench_reply = (id, value) => { const r = pending.get(id); pending.delete(id); r(value); };
  const call = (body) => new Promise((resolve) => { const id = next++; pending.set(id, resolve); channel.postMessage({ id, body }); });
  document.addEventListener('DOMContentLoaded', () => {
    call('dcl_epoch_ms=' + (performance.timeOrigin + performance.now()).toFixed(3));
    const afterLoad = () => setTimeout(async () => {
      await call('idle');
      await new Promise((r) => setTimeout(r, 1500));
      const start = performance.now();
      for (let i = 0; i < 1000; i++) await call('');
      await call('roundtrips_ms=' + (performance.now() - start).toFixed(3));
    }, 1000);
    if (document.readyState === 'complete') afterLoad();
    else window.addEventListener('load', afterLoad);
  });
})();
)JS";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  JSCValue* id = jsc_value_object_get_property(value, "id");
  JSCValue* body = jsc_value_object_get_property(value, "body");
  char* text = jsc_value_to_string(body);
  if (text != nullptr && text[0] != '\0') {
    std::printf("BENCH %s\n", text);
    std::fflush(stdout);
  }
  std::string script = "window.__bench_reply(" + std::to_string(jsc_value_to_int32(id)) + ",null);";
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  g_free(text);
  g_object_unref(id);
  g_object_unref(body);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const char* bench = std::getenv("BENCH");
  if (bench != nullptr && bench[0] != '\0') {
    WebKitUserScript* script = webkit_user_script_new(kBenchScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
  g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(on_message), view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1920, 1080);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "bare://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
