/*
 * Checks Dispatcher, which looks a command name up in a shared CommandTable, runs its body as a
 * coroutine on the executor, and hands the Reply to a callback. Harness builds a dispatcher for
 * each call and blocks on a promise until the answer arrives. The cases cover exact name matching,
 * refusals reported by check, argument rejections, failures and exceptions turned into rejections,
 * and calls running concurrently.
 */
#include "shared/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "support/async.hpp"

namespace ipc = veltrin_lib::shared::ipc;
namespace asio = boost::asio;
using veltrin_lib::shared::Json;

namespace {

struct Harness {
  asio::thread_pool pool{2};
  // Shared, so bodies added after Harness is built are seen by every dispatcher that call()
  // creates.
  std::shared_ptr<ipc::CommandTable> table = std::make_shared<ipc::CommandTable>();

  // Returns nullopt when invoke reports the name as not handled; otherwise it blocks until the
  // callback has fired.
  std::optional<ipc::Reply> call(std::string_view name, ipc::Payload payload) {
    ipc::Dispatcher dispatcher(
        pool.get_executor(), table,
        ipc::CommandContext{*veltrin_lib::shared::http_client::SharedHttpClient::create(), nullptr});
    std::promise<ipc::Reply> promise;
    auto future = promise.get_future();
    // The callback refers to promise on this stack frame, which stays alive because future.get
    // waits until the callback has fired.
    if (!dispatcher.invoke(name, std::move(payload), [&](ipc::Reply r) { promise.set_value(std::move(r)); })) {
      return std::nullopt;
    }
    return future.get();
  }
};

}  // namespace

TEST(Dispatcher, NamesMatchExactlyAndUnknownOnesAreNotHandled) {
  Harness h;
  h.table->add("record", [](ipc::Args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> { co_return Json("ran"); });
  EXPECT_EQ(*h.call("record", Json::object()), ipc::Reply(Json("ran")));
  // Case and trailing whitespace are not folded, so both names are unknown.
  EXPECT_FALSE(h.call("Record", Json::object()).has_value());
  EXPECT_FALSE(h.call("record ", Json::object()).has_value());
  // A name no feature added is unknown too.
  EXPECT_FALSE(h.call("logout", Json::object()).has_value());
  EXPECT_FALSE(h.call("", Json::object()).has_value());
  // check succeeds only when no add was refused.
  EXPECT_TRUE(h.table->check());
}

TEST(Dispatcher, EmptyOrRepeatedNamesAndEmptyBodiesAreRefused) {
  auto first = [](ipc::Args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> { co_return Json("first"); };
  auto second = [](ipc::Args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> { co_return Json("second"); };
  struct Case {
    std::string name;
    std::function<void(ipc::CommandTable&)> adds;
    std::string refusal;
  };
  // check reports only the first refusal, which is why the last case shows the empty name rather
  // than the repeated x.
  const std::vector<Case> cases = {
      {"empty name", [&](ipc::CommandTable& t) { t.add("", first); }, "a command was added without a name"},
      {"twice",
       [&](ipc::CommandTable& t) {
         t.add("record", first);
         t.add("record", second);
       },
       "command record was added twice"},
      {"no body", [&](ipc::CommandTable& t) { t.add("logout", ipc::Body{}); },
       "command logout was added without a body"},
      {"first refusal kept",
       [&](ipc::CommandTable& t) {
         t.add("", first);
         t.add("x", first);
         t.add("x", first);
       },
       "a command was added without a name"},
  };
  for (const auto& c : cases) {
    Harness h;
    c.adds(*h.table);
    auto checked = h.table->check();
    ASSERT_FALSE(checked) << c.name;
    EXPECT_EQ(checked.error(), c.refusal) << c.name;
    // What was taken still answers: the first body of a repeated name stays.
    if (h.table->find("record") != nullptr) {
      EXPECT_EQ(*h.call("record", Json::object()), ipc::Reply(Json("first")));
    }
    EXPECT_EQ(h.table->find(""), nullptr) << c.name;
    EXPECT_EQ(h.table->find("logout"), nullptr) << c.name;
  }
}

TEST(Dispatcher, ArgumentFailureRejectsAndTheBodyNeverRuns) {
  Harness h;
  std::atomic<int> runs{0};
  h.table->add("delete_record", [&](ipc::Args args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> {
    auto id = args.i64("id");
    if (!id) co_return std::unexpected(id.error());
    ++runs;
    co_return Json(nullptr);
  });
  // An array payload has no keys, so the body rejects before incrementing runs.
  auto rejected = h.call("delete_record", Json::array({7}));
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->error(),
            "invalid args `id` for command `delete_record`: command delete_record missing required key id");
  EXPECT_EQ(runs, 0);
  // The extra httpClient key is ignored; only id is read.
  auto resolved = h.call("delete_record", Json{{"id", 7}, {"httpClient", 1}});
  EXPECT_EQ(*resolved, ipc::Reply(Json(nullptr)));
  EXPECT_EQ(runs, 1);
}

TEST(Dispatcher, BodyFailuresAndExceptionsBecomeRejections) {
  Harness h;
  h.table->add("get_categories", [](ipc::Args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> {
    co_return std::unexpected(std::string("APIトークンが見つかりません"));
  });
  h.table->add("logout", [](ipc::Args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> {
    throw std::runtime_error("boom");
    co_return Json(nullptr);
  });
  EXPECT_EQ(h.call("get_categories", Json::object())->error(), "APIトークンが見つかりません");
  // The thrown exception becomes a rejection; its text is not checked.
  EXPECT_FALSE(h.call("logout", Json::object())->has_value());
}

TEST(Dispatcher, CallsRunConcurrently) {
  Harness h;
  // Two calls that each wait for the other: they finish only if neither queues behind the other.
  auto gate = std::make_shared<std::atomic<int>>(0);
  // Each call increments gate and then polls every 5 ms until both have started; if calls ran one
  // after the other, the first would poll forever.
  h.table->add("get_work_status", [gate](ipc::Args, ipc::CommandContext) -> asio::awaitable<ipc::Reply> {
    ++*gate;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (gate->load() < 2) {
      timer.expires_after(std::chrono::milliseconds(5));
      co_await timer.async_wait(asio::use_awaitable);
    }
    co_return Json(true);
  });
  ipc::Dispatcher dispatcher(
      h.pool.get_executor(), h.table,
      ipc::CommandContext{*veltrin_lib::shared::http_client::SharedHttpClient::create(), nullptr});
  std::promise<void> both;
  std::atomic<int> answered{0};
  auto reply = [&](ipc::Reply) {
    if (++answered == 2) both.set_value();
  };
  ASSERT_TRUE(dispatcher.invoke("get_work_status", Json::object(), reply));
  ASSERT_TRUE(dispatcher.invoke("get_work_status", Json::object(), reply));
  // There is no timeout, so a dispatcher that queues calls one at a time shows up as a hang.
  both.get_future().get();
}
