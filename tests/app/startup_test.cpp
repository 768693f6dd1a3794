/*
 * Tests the start-up helpers. run_on_thread runs a callable on a new thread with a chosen stack
 * size and turns a failed thread creation into an error. http_client_failure and
 * command_table_failure build the failure messages. invoke_handler matches each invocation by its
 * exact name in a command table and runs the body on the runtime's executor. run_with ends the
 * process with exit code 1 when the command table could not be built.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "shared/runtime.hpp"

namespace {
namespace asio = boost::asio;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::ipc::Args;
using veltrin_lib::shared::ipc::CommandContext;
using veltrin_lib::shared::ipc::CommandTable;
using veltrin_lib::shared::ipc::Reply;
namespace startup = veltrin_lib::startup;

TEST(Startup, TheContextThreadHasAnEightMebibyteStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  auto main_thread = pthread_self();
  auto ran = startup::run_on_thread(startup::kContextStackBytes, [&] {
    pthread_attr_t attr;
    // pthread_getattr_np fills attr for the running thread; attr must then be released with
    // pthread_attr_destroy.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(pthread_self(), main_thread);
  });
  ASSERT_TRUE(ran) << ran.error();
  // 8388608 bytes is 8 x 1024 x 1024.
  EXPECT_EQ(stack, 8388608u);
  EXPECT_TRUE(other_thread);
}

TEST(Startup, AThreadThatCannotBeCreatedIsAnError) {
  // A one-byte stack is below the minimum the thread library accepts, so creating the thread fails
  // and run_on_thread returns a non-empty error instead of running the callable.
  auto ran = startup::run_on_thread(1, [] {});  // below the minimum stack
  ASSERT_FALSE(ran);
  EXPECT_FALSE(ran.error().empty());
}

TEST(Startup, HttpClientFailureQuotesTheCause) {
  // The cause is wrapped in quotes, and the quotes inside it are escaped with a backslash.
  EXPECT_EQ(startup::http_client_failure("HTTPクライアントの作成に失敗しました: bad \"x\""),
            "HTTPクライアントの初期化に失敗しました: \"HTTPクライアントの作成に失敗しました: bad \\\"x\\\"\"");
}

TEST(Startup, InvokeHandlerRunsTheBodyOnTheRuntimeAndAnswersOnce) {
  auto table = std::make_shared<CommandTable>();
  table->add("get_user_config", [](Args, CommandContext context) -> asio::awaitable<Reply> {
    // Services is given nullptr, and the expected reply "none" shows that context.app reaches the
    // body as null.
    co_return Json{{"version", context.app ? context.app->version() : "none"}};
  });
  veltrin_lib::shared::Runtime runtime(2);
  auto http = veltrin_lib::shared::http_client::SharedHttpClient::create();
  ASSERT_TRUE(http);
  veltrin_lib::shell::Services services{runtime.executor(), nullptr};
  auto handler = veltrin_lib::invoke_handler(table, std::move(*http));

  std::promise<Reply> answer;
  veltrin_lib::shell::Invocation known{"get_user_config", Json::object(), [&](Reply r) { answer.set_value(r); }};
  // true means the handler took the call; the reply comes later through the callback, so get()
  // waits until the body has run on the runtime.
  ASSERT_TRUE(handler(known, services));
  EXPECT_EQ(answer.get_future().get(), Reply(Json{{"version", "none"}}));

  // Lookup is case-sensitive: a name differing only in case is declined, and the callback must
  // never be called.
  veltrin_lib::shell::Invocation unknown{"Get_user_config", Json::object(), [](Reply) { FAIL() << "answered"; }};
  EXPECT_FALSE(handler(unknown, services));
  // A real command's name that this table does not hold.
  veltrin_lib::shell::Invocation missing{"record", Json::object(), [](Reply) { FAIL() << "answered"; }};
  EXPECT_FALSE(handler(missing, services));
}

TEST(Startup, ACommandTableThatCannotBeBuiltEndsStartUp) {
  auto table = std::make_shared<CommandTable>();
  auto body = [](Args, CommandContext) -> asio::awaitable<Reply> { co_return Json(nullptr); };
  table->add("record", body);
  // add accepts a duplicate name; only check() reports it.
  table->add("record", body);
  ASSERT_FALSE(table->check());
  EXPECT_EQ(startup::command_table_failure(table->check().error()),
            "failed to build the command table: command record was added twice");
  // The threadsafe style runs the death test in a freshly started copy of the test binary rather
  // than a bare fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // run_with is given the table error; it must print the message with a trailing newline and exit
  // with code 1.
  EXPECT_EXIT(startup::run_with(startup::RunOptions{std::unexpected(table->check().error()), false, {}}),
              ::testing::ExitedWithCode(1), "failed to build the command table: command record was added twice\n");
}

}  // namespace
