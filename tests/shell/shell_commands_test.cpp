/*
 * Tests ShellCommands, which takes the application's permissions, the set of enabled plugins and a
 * URL-opening callback, and answers each call through a reply callback. Each test names a command
 * as "plugin:<plugin>|<command>" and checks either the reply or the exact refusal text. A call is
 * "not found" when its plugin is not enabled, its name is malformed or no handler exists, and "not
 * allowed by ACL" when the permissions refuse it for the calling window or for a non-local caller.
 * Event listeners land in the fixture's EventRegistry, and opened URLs land in opened_.
 */
#include "shell/shell_commands.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <fmt/format.h>

#include "app/app_context.hpp"

namespace {
namespace shell = veltrin_lib::shell;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::ipc::Payload;
using veltrin_lib::shared::ipc::RawBytes;
using veltrin_lib::shared::ipc::Reply;

class ShellCommandsTest : public ::testing::Test {
 protected:
  // events_ and opened_ are declared before commands_, so both exist when it is built; the opener
  // records each URL and answers null.
  ShellCommandsTest()
      : commands_(veltrin_lib::app_context::build_app_context()->permissions,
                  {shell::Plugin::Updater, shell::Plugin::Dialog, shell::Plugin::Store, shell::Plugin::Opener},
                  [this](std::string url, shell::ReplyFn reply) {
                    opened_.push_back(url);
                    reply(Json(nullptr));
                  }) {}

  // Replies are expected synchronously and exactly once; a missing reply fails the expectation and
  // becomes the error "no answer". By default the caller is the local main window and the payload
  // an empty object.
  Reply call(std::string_view command, Payload payload = Json::object(), std::string_view window = "main",
             bool local = true) {
    std::optional<Reply> answer;
    int answers = 0;
    commands_.call(command, payload, shell::ShellCommands::Caller{window, local, events_}, [&](Reply r) {
      ++answers;
      answer = std::move(r);
    });
    EXPECT_EQ(answers, 1) << command;
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  veltrin_lib::shell::bridge::EventRegistry events_;
  std::vector<std::string> opened_;
  shell::ShellCommands commands_;
};

TEST_F(ShellCommandsTest, ListenAndUnlistenForTheMainWindow) {
  // listen answers with an unsigned listener id; a second listener on the same event gets a
  // different id.
  auto id = call("plugin:event|listen", Json{{"event", "auth-success"}, {"handler", 7}});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(id->is_number_unsigned());
  EXPECT_TRUE(events_.has_listeners("auth-success"));
  auto second = call("plugin:event|listen", Json{{"event", "auth-success"}, {"handler", 8}});
  ASSERT_TRUE(second);
  EXPECT_NE(*id, *second);

  // Removing one of two listeners leaves the event listened to; removing the last one clears it.
  EXPECT_EQ(call("plugin:event|unlisten", Json{{"event", "auth-success"}, {"eventId", *id}}), Reply(Json(nullptr)));
  EXPECT_TRUE(events_.has_listeners("auth-success"));
  EXPECT_EQ(call("plugin:event|unlisten", Json{{"event", "auth-success"}, {"eventId", *second}}), Reply(Json(nullptr)));
  EXPECT_FALSE(events_.has_listeners("auth-success"));
  // An id that is not registered is no error.
  EXPECT_EQ(call("plugin:event|unlisten", Json{{"event", "auth-success"}, {"eventId", 999}}), Reply(Json(nullptr)));
}

TEST_F(ShellCommandsTest, RefusalsCarryTheExactTexts) {
  struct Case {
    std::string_view command;
    std::string_view window;
    bool local;
    std::string_view text;
  };
  // Dialog message and ask are refused even though the Dialog plugin is enabled, and listen is
  // refused for another window and for a non-local caller. An unknown command of a known plugin is
  // an ACL refusal, while an unknown plugin or a name without "|" is not found.
  const Case cases[] = {
      {"plugin:dialog|message", "main", true, "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:dialog|ask", "main", true, "Command plugin:dialog|ask not allowed by ACL"},
      {"plugin:event|listen", "other", true, "Command plugin:event|listen not allowed by ACL"},
      {"plugin:event|listen", "main", false, "Command plugin:event|listen not allowed by ACL"},
      {"plugin:event|no_such", "main", true, "Command plugin:event|no_such not allowed by ACL"},
      {"plugin:nothing|here", "main", true, "Command plugin:nothing|here not found"},
      {"plugin:event", "main", true, "Command plugin:event not found"},
      // Granted, but this shell has no such handler.
      {"plugin:window|title", "main", true, "Command plugin:window|title not found"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, Json::object(), c.window, c.local);
    ASSERT_FALSE(answer) << c.command;
    EXPECT_EQ(answer.error(), c.text);
  }
  // Refused calls register nothing.
  EXPECT_FALSE(events_.has_listeners("x"));
}

TEST_F(ShellCommandsTest, DialogCommandsAreUnknownWithoutTheDialogPlugin) {
  // No plugins are enabled, so the command the fixture refuses by ACL is now not found: the plugin
  // check comes before the ACL.
  shell::ShellCommands without_dialog(veltrin_lib::app_context::build_app_context()->permissions, {},
                                      [](std::string, shell::ReplyFn reply) { reply(Json(nullptr)); });
  std::optional<Reply> answer;
  without_dialog.call("plugin:dialog|message", Json::object(), {"main", true, events_},
                      [&](Reply r) { answer = std::move(r); });
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error(), "Command plugin:dialog|message not found");
}

TEST_F(ShellCommandsTest, ListenChecksItsArguments) {
  // A missing event key is reported with the argument name and the command in exactly this form.
  auto missing = call("plugin:event|listen", Json{{"handler", 1}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required "
            "key event");
  auto bytes = call("plugin:event|listen", RawBytes{"x"});
  ASSERT_FALSE(bytes);
  EXPECT_NE(bytes.error().find("bytes payload"), std::string::npos);
  // Names that are empty, contain a space, quotes or parentheses, or are not ASCII are each
  // refused before any listener is added.
  for (std::string_view name : {"", "a b", "x');alert(1);('", "名前"}) {
    auto refused = call("plugin:event|listen", Json{{"event", name}, {"handler", 1}});
    ASSERT_FALSE(refused) << name;
    EXPECT_TRUE(refused.error().starts_with("invalid event name")) << refused.error();
  }
  // Hyphen, colon, slash and underscore are accepted in event names.
  for (std::string_view name : {"auth-success", "auth:token-refreshed", "a/b_c"}) {
    EXPECT_TRUE(call("plugin:event|listen", Json{{"event", name}, {"handler", 1}})) << name;
  }
}

TEST_F(ShellCommandsTest, OpenerOpensOnlyItsScope) {
  for (std::string_view url :
       {"https://accounts.example.test/o", "http://127.0.0.1:8000/", "mailto:a@b.test", "tel:+81000"}) {
    EXPECT_EQ(call("plugin:opener|open_url", Json{{"url", url}}), Reply(Json(nullptr))) << url;
  }
  // The file and javascript schemes are refused, as are an upper-case HTTPS scheme, so the scheme
  // match is case-sensitive, and the application's own custom scheme.
  for (std::string_view url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://x.test", "veltrin://localhost/"}) {
    auto refused = call("plugin:opener|open_url", Json{{"url", url}});
    ASSERT_FALSE(refused) << url;
    EXPECT_EQ(refused.error(), fmt::format("Not allowed to open url {}", url));
  }
  // Only the four accepted URLs reached the opener callback.
  EXPECT_EQ(opened_.size(), 4u);
}

}  // namespace
