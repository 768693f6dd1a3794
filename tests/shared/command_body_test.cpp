/*
 * Checks command bodies put together from compile-time parts. with_args reads named arguments in
 * order and passes them to a function. answer and with_client turn a function's result, whatever
 * its kind, into a Reply. run wraps the JSON as a payload under the command name "probe" and waits
 * for the body's coroutine to finish.
 */
#include "shared/command_body.hpp"

#include <gtest/gtest.h>

#include "support/async.hpp"

namespace {
namespace asio = boost::asio;
namespace ipc = veltrin_lib::shared::ipc;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::http_client::SharedHttpClient;

// Each call creates a fresh client; value() throws if creation fails, which would fail the test
// rather than run the body.
ipc::Reply run(const ipc::Body& body, Json args) {
  ipc::Payload payload = std::move(args);
  ipc::CommandContext context{SharedHttpClient::create().value(), nullptr};
  return test_support::run_async(body(ipc::Args("probe", payload), context));
}

std::string joined(std::string a, std::string b) { return a + "|" + b; }

TEST(CommandBody, ArgumentsAreReadInOrderAndTheFirstFailureRejects) {
  // Arguments are read left to right and the first failure is the answer; a missing a is reported
  // even when b is also wrong, as the third case shows.
  const ipc::Body body = ipc::with_args<ipc::in_order<ipc::text_arg<"a">, ipc::text_arg<"b">>, joined>;
  struct Case {
    Json args;
    ipc::Reply reply;
  };
  const Case cases[] = {
      {Json{{"a", "x"}, {"b", "y"}}, Json("x|y")},
      {Json::object(), std::unexpected("invalid args `a` for command `probe`: command probe missing required key a")},
      {Json{{"b", 5}}, std::unexpected("invalid args `a` for command `probe`: command probe missing required key a")},
      {Json{{"a", "x"}, {"b", 5}},
       std::unexpected("invalid args `b` for command `probe`: invalid type: integer `5`, expected a string")},
  };
  for (const auto& c : cases) EXPECT_EQ(run(body, c.args), c.reply) << c.args.dump();
}

asio::awaitable<std::expected<int, std::string>> later(int value) { co_return value; }
std::expected<std::optional<int>, std::string> absent() { return std::nullopt; }
std::expected<void, std::string> refused() { return std::unexpected("refused"); }
int void_calls = 0;

TEST(CommandBody, EveryKindOfResultBecomesTheAnswer) {
  // Awaitable results are awaited. A nullopt or a void function becomes JSON null. An unexpected
  // becomes a rejection. A plain value becomes JSON.
  const std::pair<ipc::Body, ipc::Reply> cases[] = {
      {ipc::answer<[] { return later(7); }>, Json(7)},
      {ipc::answer<absent>, Json(nullptr)},
      {ipc::answer<refused>, std::unexpected("refused")},
      {ipc::answer<[] { return std::string("plain"); }>, Json("plain")},
      {ipc::answer<[] { ++void_calls; }>, Json(nullptr)},
      {ipc::with_client<[](const SharedHttpClient&) { return later(1); }>, Json(1)},
  };
  for (const auto& [body, reply] : cases) EXPECT_EQ(run(body, Json::object()), reply);
  // The void body ran exactly once, on its own call in the loop.
  EXPECT_EQ(void_calls, 1);
}

}  // namespace
