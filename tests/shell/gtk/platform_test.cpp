/*
 * Tests the GTK platform layer against a real X display: confirm_dialog called from a worker
 * thread while the test's main loop shows the dialog and answers it, post_to_main queueing work
 * for the main loop in order, GLib log records routed through the logging filter, and
 * process_image. A global XServer environment runs before any test. It starts Xvfb only when
 * DISPLAY is unset and then initializes GTK, so every test here can open windows. ask_from_worker
 * drives each dialog test: a timeout source finds the visible message dialog, records its title
 * and text, and then lets the test answer it.
 */
#include "shell/gtk/platform.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "shell/shell.hpp"
#include "support/log_capture.hpp"

namespace {
namespace gtk = veltrin_lib::shell::gtk;

// An X server of the test's own when none is given, so that dialogs can open.
class XServer : public ::testing::Environment {
 public:
  // An existing DISPLAY is used as is; gtk_init_check fails the whole run when no display can be
  // opened, whether one was given or started here.
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) start_xvfb();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
  }
  // pid_ stays -1 unless start_xvfb forked, so a display that was given is never killed; waitpid
  // reaps the child after SIGTERM.
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  // With -displayfd, Xvfb picks a free display number and writes it, ended by a newline, to the
  // pipe's write end; for "99\n" DISPLAY becomes ":99".
  void start_xvfb() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      // If exec fails, the child exits with 127 and its pipe end closes, so the parent reads
      // nothing and the assertion below fails instead of blocking.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must close its own write end, or read would never see end of file when the child
    // dies without writing.
    close(fds[1]);
    std::string display;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') display.push_back(c);
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    setenv("DISPLAY", (":" + display).c_str(), 1);
  }
  pid_t pid_ = -1;
};
// Registered during static initialization so googletest runs SetUp before any test; googletest
// owns the environment.
const auto* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

// Returns the last visible message dialog among all toplevel windows, or nullptr when none is
// shown; g_list_free releases only the list, not the windows.
GtkMessageDialog* open_message_dialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_MESSAGE_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

struct DialogRun {
  // Stays empty when the guard quit the loop before the worker's confirm_dialog returned.
  std::optional<bool> answer;
  std::string title;
  std::string text;
};

// Asks from a worker thread while the main loop runs here; `act` answers the dialog.
DialogRun ask_from_worker(const std::function<void(GtkMessageDialog*)>& act) {
  DialogRun run;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // confirm_dialog blocks this worker until the dialog is answered, and only then does the worker
  // post the quit, so the loop keeps running while the dialog is open.
  std::thread worker([&] {
    run.answer =
        gtk::confirm_dialog({}, "アップデート確認", "新しいバージョン 0.1.24 が利用可能です。\n\n続けますか？");
    gtk::post_to_main([loop] { g_main_loop_quit(loop); });
  });
  // Lives on this stack frame; the poller that points at it is removed before the function
  // returns.
  struct Poll {
    DialogRun* run;
    const std::function<void(GtkMessageDialog*)>* act;
    bool acted = false;
  } poll{&run, &act};
  guint poller = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Poll*>(data);
        // acted makes act run once; the source keeps firing, doing nothing, until it is removed
        // after the loop ends.
        if (p->acted) return G_SOURCE_CONTINUE;
        GtkMessageDialog* dialog = open_message_dialog();
        if (dialog == nullptr) return G_SOURCE_CONTINUE;
        p->run->title = gtk_window_get_title(GTK_WINDOW(dialog));
        gchar* text = nullptr;
        // The "text" property comes back as a newly allocated copy, which is freed once it has
        // been copied into the result.
        g_object_get(dialog, "text", &text, nullptr);
        p->run->text = text != nullptr ? text : "";
        g_free(text);
        p->acted = true;
        (*p->act)(dialog);
        return G_SOURCE_CONTINUE;
      },
      &poll);
  // A guard against a dialog that never opens; the test fails then, it does not hang.
  guint guard = g_timeout_add_seconds(
      60,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
  // Both sources are removed here because they hold pointers to poll and loop, which go away when
  // the function returns.
  g_source_remove(poller);
  g_source_remove(guard);
  // Without an answer the dialog may still be open; destroying it is one of the ways the cancel
  // test shows confirm_dialog returning false, so the worker can finish before join.
  if (!run.answer) {
    if (auto* dialog = open_message_dialog()) gtk_widget_destroy(GTK_WIDGET(dialog));
  }
  worker.join();
  g_main_loop_unref(loop);
  return run;
}

TEST(ConfirmDialog, OkAnswersTrueToTheWaitingThread) {
  // Also checks that the title and the multi-line text given to confirm_dialog reach the dialog
  // unchanged.
  auto run = ask_from_worker([](GtkMessageDialog* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK); });
  ASSERT_TRUE(run.answer.has_value());
  EXPECT_TRUE(*run.answer);
  EXPECT_EQ(run.title, "アップデート確認");
  EXPECT_EQ(run.text, "新しいバージョン 0.1.24 が利用可能です。\n\n続けますか？");
}

TEST(ConfirmDialog, CancelOrClosingAnswersFalse) {
  // A cancel response, a delete-event response and destroying the dialog outright must each give
  // false.
  const std::function<void(GtkMessageDialog*)> ways[] = {
      [](GtkMessageDialog* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); },
      [](GtkMessageDialog* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); },
      [](GtkMessageDialog* d) { gtk_widget_destroy(GTK_WIDGET(d)); },
  };
  for (const auto& way : ways) {
    // Each pass opens and answers a fresh dialog.
    auto run = ask_from_worker(way);
    ASSERT_TRUE(run.answer.has_value());
    EXPECT_FALSE(*run.answer);
  }
}

TEST(PostToMain, QueuedFromOtherThreadsAndRunInOrder) {
  std::vector<int> order;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) gtk::post_to_main([&order, i] { order.push_back(i); });
    gtk::post_to_main([loop] { g_main_loop_quit(loop); });
  });
  // The tasks were posted, but with the loop not yet running none has run; so post_to_main queues
  // work for the main loop and does not run it on the caller.
  worker.join();  // nothing ran on the worker
  EXPECT_TRUE(order.empty());
  // Quit was posted last, so all three tasks run before it, in posting order.
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(PlatformLogs, GLibRecordsGoThroughOurFilterUnderTheirDomain) {
  // Installs the GLib log handler; both captures below rely on it.
  veltrin_lib::shell::route_platform_logs();
  {
    // Levels map WARNING to WARN, MESSAGE to INFO, CRITICAL to ERROR and DEBUG to DEBUG, padded to
    // five characters, hence the leading space in " WARN" and " INFO" only; the DEBUG record falls
    // below info and is dropped.
    test_support::LogCapture capture("info");
    g_log("Gtk", G_LOG_LEVEL_WARNING, "%s", "theme parsing error");
    g_log("WebKit", G_LOG_LEVEL_MESSAGE, "%s", "hello");
    g_log("Gdk", G_LOG_LEVEL_CRITICAL, "%s", "bad window");
    g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "%s", "noise");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u) << capture.all();
    EXPECT_TRUE(lines[0].ends_with(" WARN Gtk: theme parsing error")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" INFO WebKit: hello")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("ERROR Gdk: bad window")) << lines[2];
  }
  {
    // A per-domain override lets GLib-GIO debug records through while everything else needs warn,
    // so the WebKit message, at INFO, is dropped.
    test_support::LogCapture capture("warn,GLib-GIO=debug");
    g_log("GLib-GIO", G_LOG_LEVEL_DEBUG, "%s", "detail");
    g_log("WebKit", G_LOG_LEVEL_MESSAGE, "%s", "dropped");
    ASSERT_EQ(capture.lines().size(), 1u) << capture.all();
    EXPECT_TRUE(capture.lines()[0].ends_with("DEBUG GLib-GIO: detail"));
  }
}

TEST(ProcessImage, KnowsTheExecutableAndArguments) {
  const auto& image = gtk::process_image();
  EXPECT_FALSE(image.executable.empty());
  ASSERT_FALSE(image.arguments.empty());
  // arguments[0] is the path of the running test binary, which contains its name.
  EXPECT_NE(image.arguments[0].find("test_shell_gtk"), std::string::npos);
}

}  // namespace
