/*
 * Connects GLib and GTK to the rest of the program: GLib's structured log records are converted
 * into the shared logger, work from other threads is gathered into one idle callback on the
 * default main context, and an OK/Cancel dialog is answered either through a nested loop or
 * through a promise that the calling thread waits on. The executable path and argv are read once
 * from /proc and cached, so both command_line_arguments and exec_again see the values from
 * start-up. confirm_dialog relies on post_to_main when it is called off the main thread.
 */
#include "shell/gtk/platform.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "shared/logging.hpp"
#include "shell/shell.hpp"

namespace veltrin_lib::shell {
namespace logging = shared::logging;

namespace {
// Only the GLIB_DOMAIN and MESSAGE fields are read, and a missing domain falls back to "default".
// A negative field length marks a NUL-terminated value; otherwise the length is the byte count.
GLogWriterOutput write_glib_record(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  std::string_view domain = "default";
  std::string_view message;
  auto text = [](const GLogField& field) {
    const auto* value = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(value) : std::string_view(value, static_cast<std::size_t>(field.length));
  };
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].value != nullptr) domain = text(fields[i]);
    else if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].value != nullptr) message = text(fields[i]);
  }
  // Error and critical map to Error, warning to Warn, message and info to Info, and every other
  // flag, debug included, stays Debug. Every record is reported as handled, including ones the
  // level filter drops.
  logging::Level level = logging::Level::Debug;
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) level = logging::Level::Error;
  else if (flags & G_LOG_LEVEL_WARNING) level = logging::Level::Warn;
  else if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) level = logging::Level::Info;
  if (logging::enabled(domain, level)) logging::write(domain, level, message);
  return G_LOG_WRITER_HANDLED;
}
}  // namespace

void route_platform_logs() {
  // GLib accepts a writer function only once per process, so call_once makes repeated calls
  // harmless.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_glib_record, nullptr, nullptr); });
}

// Drops argv[0]: ["app", "--x"] becomes ["--x"]. The result is empty when /proc/self/cmdline gave
// nothing.
std::vector<std::string> command_line_arguments() {
  const auto& all = gtk::process_image().arguments;
  if (all.empty()) return {};
  return {all.begin() + 1, all.end()};
}

}  // namespace veltrin_lib::shell

namespace veltrin_lib::shell::gtk {

namespace {
// Work posted from other threads waits here; one idle source runs everything queued, so a burst
// of answers costs one wake-up of the main loop instead of one each.
struct MainQueue {
  // The mutex guards both fields. scheduled stays true from the first post until run_queued takes
  // the batch, so at most one idle source is pending.
  std::mutex mutex;
  std::vector<std::function<void()>> work;
  bool scheduled = false;
};

MainQueue& main_queue() {
  static auto* queue = new MainQueue;  // never destroyed: other threads may post until exit
  return *queue;
}

// The batch is swapped out under the lock and run outside it, so queued work may post again
// without deadlocking; that schedules a fresh idle source. Returning G_SOURCE_REMOVE makes each
// source fire once.
gboolean run_queued(gpointer) {
  auto& queue = main_queue();
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(queue.mutex);
    batch.swap(queue.work);
    queue.scheduled = false;
  }
  for (auto& work : batch) work();
  return G_SOURCE_REMOVE;
}
}  // namespace

void post_to_main(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  // Always queued: g_main_context_invoke would run the work on this thread whenever the main
  // loop happens not to hold its context.
  auto& queue = main_queue();
  bool schedule = false;
  {
    std::lock_guard lock(queue.mutex);
    queue.work.push_back(std::move(work));
    // exchange returns the old flag, so only the post that turns it from false to true adds an
    // idle source. Three posts before the loop wakes cost one source, which runs all three in
    // posting order.
    schedule = !std::exchange(queue.scheduled, true);
  }
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, nullptr, nullptr);
}

namespace {
// A promise can be set only once. The response handler destroys the dialog, which then fires
// destroy too, so answered keeps the second answer from reaching the promise.
struct PendingAnswer {
  std::promise<bool> promise;
  bool answered = false;

  void answer(bool ok) {
    if (answered) return;
    answered = true;
    promise.set_value(ok);
  }
};

// The message goes through "%s", so percent signs in it are shown literally and not read as format
// directives.
GtkWidget* open_dialog(GtkWindow* parent, const std::string& title, const std::string& message) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_INFO, GTK_BUTTONS_OK_CANCEL, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  return dialog;
}
}  // namespace

bool confirm_dialog(const std::function<GtkWindow*()>& parent, const std::string& title, const std::string& message) {
  // On the main thread, waiting on a future would block the loop the dialog needs. gtk_dialog_run
  // spins a nested loop instead.
  if (g_main_context_is_owner(g_main_context_default())) {
    GtkWidget* dialog = open_dialog(parent ? parent() : nullptr, title, message);
    bool ok = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    gtk_widget_destroy(dialog);
    return ok;
  }
  // Once the dialog exists, its destroy handler owns this object and deletes it after a final
  // answer(false), which does nothing if a response came first.
  auto* pending = new PendingAnswer;
  auto answer = pending->promise.get_future();
  post_to_main([pending, parent, title, message] {
    GtkWidget* dialog = open_dialog(parent ? parent() : nullptr, title, message);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       static_cast<PendingAnswer*>(data)->answer(response == GTK_RESPONSE_OK);
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    // Destroyed without an answer (its parent went away): Cancel.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                       auto* p = static_cast<PendingAnswer*>(data);
                       p->answer(false);
                       delete p;
                     }),
                     pending);
    gtk_widget_show_all(dialog);
  });
  // Blocks only this thread until the response or destroy handler sets the promise.
  return answer.get();
}

namespace {
ProcessImage read_process_image() {
  ProcessImage image;
  char path[4096];
  // readlink does not NUL-terminate, so exactly n bytes are taken. On failure it returns -1, the
  // executable stays empty, and exec_again refuses to run.
  auto n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n > 0) image.executable.assign(path, static_cast<std::size_t>(n));
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  // Splits on NUL: "app\0-v\0" (7 bytes) gives "app", then "-v"; start reaches 7 and the trailing
  // NUL adds no empty entry.
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    image.arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return image;
}
}  // namespace

const ProcessImage& process_image() {
  // Initialised once, thread-safely, on first use; later calls return the same snapshot.
  static const ProcessImage image = read_process_image();
  return image;
}

std::expected<void, std::string> exec_again(const ProcessImage& image) {
  if (image.executable.empty()) return std::unexpected("the running executable is unknown");
  std::vector<char*> argv;
  for (const auto& arg : image.arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  // With no recorded arguments, the executable path serves as argv[0]; execv needs the null
  // terminator pushed next.
  if (argv.empty()) argv.push_back(const_cast<char*>(image.executable.c_str()));
  argv.push_back(nullptr);
  // execv replaces the process image, which discards unflushed stdio buffers, so output is flushed
  // first.
  std::fflush(stdout);
  std::fflush(stderr);
  execv(image.executable.c_str(), argv.data());
  // Reached only when execv fails; errno still holds its cause.
  return std::unexpected(fmt::format("failed to restart {}: {}", image.executable, std::strerror(errno)));
}

}  // namespace veltrin_lib::shell::gtk
