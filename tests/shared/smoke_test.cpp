/*
 * Sends one request through the shared HTTP client to a local fake HTTPS server that has a 200
 * JSON reply queued, and expects the awaited result to carry status 200.
 */
#include <gtest/gtest.h>
#include "shared/http_client.hpp"
#include "support/async.hpp"
#include "support/fake_https_server.hpp"
TEST(Smoke, Roundtrip) {
  test_support::FakeHttpsServer server;
  server.enqueue(test_support::FakeResponse::json(200, "{}"));
  auto client = veltrin_lib::shared::http_client::SharedHttpClient::create();
  ASSERT_TRUE(client);
  veltrin_lib::shared::http_client::Request r; r.url = server.base_url() + "/x";
  auto res = test_support::run_async(client->client().send(r));
  ASSERT_TRUE(res) << res.error().description << res.error().detail;
  EXPECT_EQ(res->status, 200);
}
