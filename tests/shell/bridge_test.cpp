#include "shell/bridge.hpp"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace {
namespace bridge = veltrin_lib::shell::bridge;
using veltrin_lib::shared::Json;
using veltrin_lib::shared::ipc::RawBytes;
using veltrin_lib::shared::ipc::Reply;

// The bridge script in a bare JavaScript engine, with a message handler that records what the
// page posts and hands back a promise; the native side's answers settle it as the shell's would.
class PageBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    run("var window = globalThis; var posted = [];"
        "var answers = [];"
        "window.webkit = { messageHandlers: { veltrin: { postMessage(m) {"
        "  posted.push(m); return new Promise((resolve) => answers.push(resolve)); } } } };");
    run(std::string(bridge::init_script()));
  }
  void TearDown() override { g_object_unref(context_); }

  std::string run(const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context_, script.c_str(), static_cast<gssize>(script.size()));
    if (JSCException* e = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << jsc_exception_get_message(e) << " in: " << script;
      jsc_context_clear_exception(context_);
    }
    char* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    return out;
  }

  // Settles the promise of the page's message `index` with the shell's answer, a string.
  void answer(std::size_t index, const Reply& reply) {
    settle(index, bridge::js_literal(Json(bridge::answer_json(reply))));
  }
  // Settles it with any JavaScript expression.
  void settle(std::size_t index, std::string_view expression) {
    run(fmt::format("answers[{}]({});", index, expression));
  }

  // Each message the page posted, parsed; every one is a string.
  std::vector<bridge::Call> posted() {
    std::vector<bridge::Call> calls;
    int n = std::stoi(run("posted.length"));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(run(fmt::format("typeof posted[{}]", i)), "string");
      auto call = bridge::parse_message(run("posted[" + std::to_string(i) + "]"));
      EXPECT_TRUE(call) << call.error();
      if (call) calls.push_back(std::move(*call));
    }
    return calls;
  }

  JSCContext* context_ = nullptr;
};

TEST_F(PageBridge, InvokePostsIdCommandAndArgsAndSettlesByTheNativeAnswer) {
  run("var settled = [];"
      "function track(p) { p.then(v => settled.push({ ok: true, v }), e => settled.push({ ok: false, e, t: typeof e,"
      " isError: e instanceof Error })); }"
      "track(window.__VELTRIN__.invoke('record', { categoryId: 3, memo: null }));"
      "track(window.__VELTRIN__.invoke('get_user_config'));"
      "track(window.__VELTRIN__.invoke('nothing', {}));");
  auto calls = posted();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].command, "record");
  EXPECT_EQ(std::get<Json>(calls[0].payload), (Json{{"categoryId", 3}, {"memo", nullptr}}));
  EXPECT_EQ(std::get<Json>(calls[1].payload), Json::object());

  // Answers may come in any order.
  answer(2, Reply(std::unexpected(std::string("Command nothing not found"))));
  answer(0, Reply(Json{{"success", true}, {"message", "記録しました"}}));
  answer(1, Reply(Json(nullptr)));
  EXPECT_EQ(Json::parse(run("JSON.stringify(settled)")),
            Json::parse(R"([{"ok":false,"e":"Command nothing not found","t":"string","isError":false},
                            {"ok":true,"v":{"success":true,"message":"記録しました"}},
                            {"ok":true,"v":null}])"));
}

TEST_F(PageBridge, MessagesAndAnswersTravelAsTextThatKeepsEveryMember) {
  run("var page; var event;"
      "window.__VELTRIN__.invoke('record', { zeta: 1, alpha: { y: '日本語 😀', b: [{ q: 1, a: 2 }] }, m: '\\u2028' })"
      "  .then(v => { page = JSON.stringify(v); });"
      "window.__VELTRIN__.listen('probe', e => { event = JSON.stringify(e.payload); });");
  // What the page posted is its own JSON text, members in the page's order.
  EXPECT_EQ(run("posted[0]"),
            "{\"cmd\":\"record\",\"args\":{\"zeta\":1,\"alpha\":{\"y\":\"日本語 😀\",\"b\":[{\"q\":1,\"a\":2}]},"
            "\"m\":\"\u2028\"}}");
  auto calls = posted();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::get<Json>(calls[0].payload).dump(),
            R"({"zeta":1,"alpha":{"y":"日本語 😀","b":[{"q":1,"a":2}]},"m":" "})");

  // The answer reaches the page in the order the native side wrote it, "__proto__" and all.
  const Json value = Json::parse(R"({"zz":{"k":[{"y":null,"b":false}],"a":"\u0001 "},"__proto__":{"x":1},"b":1.5})");
  answer(0, Reply(value));
  EXPECT_EQ(run("page"), value.dump());
  answer(1, Reply(Json(1)));
  run(bridge::emit_script("probe", value));
  EXPECT_EQ(run("event"), value.dump());
}

TEST_F(PageBridge, AMalformedAnswerRejectsWithAPlainString) {
  run("var outcomes = [];"
      "for (let i = 0; i < 5; i++) window.__VELTRIN__.invoke('get_user_config')"
      "  .then(v => outcomes[i] = ['ok', v], e => outcomes[i] = [typeof e, e]);");
  settle(0, "'{\"ok\":true'");                // cut short
  settle(1, "{ ok: true, value: 1 }");        // a value, not text
  settle(2, "'{\"ok\":false,\"error\":3}'");  // a refusal without a text
  settle(3, "'[1]'");
  settle(4, "'{\"ok\":true,\"value\":[1,\"x\"]}'");
  EXPECT_EQ(Json::parse(run("JSON.stringify(outcomes)")),
            Json::parse(R"([["string","no answer for get_user_config"],["string","no answer for get_user_config"],
                            ["string","no answer for get_user_config"],["string","no answer for get_user_config"],
                            ["ok",[1,"x"]]])"));
}

TEST_F(PageBridge, ThePageReplacingJsonDoesNotReachTheBridge) {
  run("var got; JSON.stringify = () => 'spoiled'; JSON.parse = () => 'spoiled';"
      "window.__VELTRIN__.invoke('get_user_config', { a: 1 }).then(v => { got = v; });");
  auto calls = posted();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(std::get<Json>(calls[0].payload), (Json{{"a", 1}}));
  answer(0, Reply(Json{{"b", 2}}));
  EXPECT_EQ(run("got.b"), "2");
}

TEST_F(PageBridge, BinaryArgumentsTravelAsBytes) {
  run("window.__VELTRIN__.invoke('record', new Uint8Array([1, 2, 255]).subarray(1));");
  auto calls = posted();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<RawBytes>(calls[0].payload));
  EXPECT_EQ(std::get<RawBytes>(calls[0].payload).bytes, std::string("\x02\xff", 2));
}

TEST_F(PageBridge, ListenRegistersAndEventsReachEveryHandlerUntilUnlisten) {
  run("var got = []; var unlisten;"
      "window.__VELTRIN__.listen('auth-success', e => got.push(['a', e]));"
      "window.__VELTRIN__.listen('auth-success', e => got.push(['b', e])).then(f => { unlisten = f; });");
  auto calls = posted();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, "plugin:event|listen");
  const auto& args = std::get<Json>(calls[1].payload);
  EXPECT_EQ(args["event"], "auth-success");
  EXPECT_TRUE(args["handler"].is_number_integer());
  answer(0, Reply(Json(1)));
  answer(1, Reply(Json(2)));

  run(bridge::emit_script("auth-success", Json{{"user", "u"}, {"message", "ok"}}));
  run(bridge::emit_script("auth-error", Json{{"error", "x"}}));
  EXPECT_EQ(Json::parse(run("JSON.stringify(got)")),
            Json::parse(R"([["a",{"event":"auth-success","payload":{"user":"u","message":"ok"}}],
                            ["b",{"event":"auth-success","payload":{"user":"u","message":"ok"}}]])"));

  run("unlisten(); got = [];");
  calls = posted();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].command, "plugin:event|unlisten");
  EXPECT_EQ(std::get<Json>(calls[2].payload), (Json{{"event", "auth-success"}, {"eventId", 2}}));
  run(bridge::emit_script("auth-success", Json(nullptr)));
  EXPECT_EQ(Json::parse(run("JSON.stringify(got)")), Json::parse(R"([["a",{"event":"auth-success","payload":null}]])"));
}

TEST_F(PageBridge, ARefusedListenRejectsAndKeepsNoHandler) {
  run("var outcome; var calls = 0;"
      "window.__VELTRIN__.listen('bad name', () => { calls++; }).then(() => { outcome = 'ok'; }, e => { outcome = e; "
      "});");
  auto calls = posted();
  ASSERT_EQ(calls.size(), 1u);
  answer(0, Reply(std::unexpected(std::string("invalid event name `bad name`"))));
  EXPECT_EQ(run("outcome"), "invalid event name `bad name`");
  run(bridge::emit_script("bad name", Json(1)));
  EXPECT_EQ(run("calls"), "0");
}

TEST_F(PageBridge, APostThatFailsOrNoAnswerRejectsWithAPlainString) {
  run("var outcomes = [];"
      "const note = (p) => p.then(v => outcomes.push(['ok', v]), e => outcomes.push([typeof e, e]));"
      "note(window.__VELTRIN__.invoke('get_user_config'));"
      "window.webkit.messageHandlers.veltrin.postMessage = () => Promise.reject(new Error('gone'));"
      "note(window.__VELTRIN__.invoke('get_categories'));");
  run("answers[0](undefined);");  // what WebKit sends when the shell never answers
  EXPECT_EQ(Json::parse(run("JSON.stringify(outcomes)")),
            Json::parse(R"([["string","gone"],["string","no answer for get_user_config"]])"));
}

TEST_F(PageBridge, AlertAndConfirmGoToTheDialogCommands) {
  run(std::string(bridge::dialog_script()));
  run("window.alert('保存しました'); window.confirm();");
  auto calls = posted();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, "plugin:dialog|message");
  EXPECT_EQ(std::get<Json>(calls[0].payload), (Json{{"message", "保存しました"}}));
  EXPECT_EQ(calls[1].command, "plugin:dialog|confirm");
  EXPECT_EQ(std::get<Json>(calls[1].payload), (Json{{"message", ""}}));
}

TEST_F(PageBridge, ThePageCannotReplaceTheBridge) {
  run("try { window.__VELTRIN__ = null; } catch (e) {} try { window.__VELTRIN__.invoke = null; } catch (e) {}");
  EXPECT_EQ(run("typeof window.__VELTRIN__.invoke"), "function");
  run(std::string(bridge::init_script()));  // injected twice: the first stays
  EXPECT_EQ(run("typeof window.__VELTRIN__.listen"), "function");
}

TEST(BridgeScripts, StayScriptSafeForAnyText) {
  // Line separators and broken UTF-8 must neither end a script nor throw while encoding.
  std::string nasty = "a\u2028b\"</script>\\\xff";
  auto answer = bridge::answer_json(Reply(std::unexpected(nasty)));
  for (char c : answer) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(Json::parse(answer), (Json{{"ok", false}, {"error", "a\u2028b\"</script>\\\uFFFD"}}));
  EXPECT_EQ(Json::parse(bridge::answer_json(Reply(Json{{"k", 1}}))), (Json{{"ok", true}, {"value", {{"k", 1}}}}));
  auto emit = bridge::emit_script("e", Json{{"k", nasty}});
  for (char c : emit) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(bridge::emit_script("e", Json{{"k", "値"}}),
            R"(window.__VELTRIN__&&window.__VELTRIN__.__emit("e","{\"k\":\"\\u5024\"}");)");
}

TEST(BridgeMessages, MalformedMessagesAreRefused) {
  for (std::string_view text : {"", "[]", "{}", "{\"cmd\":3}", "{\"cmd\":\"x\",\"bytes\":[256]}",
                                "{\"cmd\":\"x\",\"bytes\":[-1]}", "{\"cmd\":\"x\",\"bytes\":\"ab\"}"}) {
    EXPECT_FALSE(bridge::parse_message(text)) << text;
  }
  // Nesting is bounded at 512 levels, the message itself counted; brackets in texts are text.
  auto nested = [](std::size_t levels) {
    return R"({"cmd":"x","args":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(bridge::parse_message(nested(512)));
  EXPECT_EQ(bridge::parse_message(nested(513)).error(), "message nested too deeply");
  EXPECT_TRUE(bridge::parse_message(R"({"cmd":"x","args":")" + std::string(600, '[') + R"(\"{"})"));
  auto call = bridge::parse_message(R"({"cmd":"get_categories","args":[1,2]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Json>(call->payload), Json::array({1, 2}));
}

}  // namespace
