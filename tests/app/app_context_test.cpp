/*
 * Tests build_app_context and window_spec against the application's fixed identity, window
 * settings, icon, permission table, permission catalogue and updater settings, and tests
 * parse_version against accepted and rejected version texts. Each test builds its own context and
 * reports a failed build with the error text. window_spec is checked to hand the shell the same
 * asset table and icon pixels the context holds, by pointer, and the same permission grants.
 */
#include "app/app_context.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <tuple>

namespace {
namespace ctx = veltrin_lib::app_context;

TEST(AppContext, IdentityAndWindow) {
  auto context = ctx::build_app_context();
  // ASSERT stops the test here, so a failed build never reaches the dereferences below.
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "クオヴェルログ");
  EXPECT_EQ(context->identity.version_text, "0.1.23");
  EXPECT_EQ(context->identity.version.to_string(), "0.1.23");
  EXPECT_EQ(context->identity.identifier, "com.tarnwick.quorvel-log");
  EXPECT_EQ(context->identity.package_name, "quorvel-log");

  const auto& window = context->window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "クオヴェルログ");
  EXPECT_EQ(window.width, 1920.0);
  EXPECT_EQ(window.height, 1080.0);
  EXPECT_EQ(window.background.red, 249);
  EXPECT_EQ(window.background.green, 250);
  EXPECT_EQ(window.background.blue, 251);
  EXPECT_EQ(window.background.alpha, 255);
  EXPECT_TRUE(window.resizable && window.decorations && window.visible && window.focus);
  EXPECT_FALSE(window.fullscreen || window.maximized || window.transparent || window.center);

  EXPECT_EQ(context->icon.width, 256u);
  EXPECT_EQ(context->icon.height, 256u);
  // 256 x 256 pixels at 4 bytes each gives 262144 bytes.
  ASSERT_EQ(context->icon.rgba.size(), 262144u);
  // Index 3 is the alpha byte of the first pixel; stepping by 4 visits the alpha byte of every
  // pixel.
  for (std::size_t i = 3; i < context->icon.rgba.size(); i += 4) ASSERT_EQ(context->icon.rgba[i], 255) << "opaque";
  ASSERT_NE(context->assets, nullptr);
  // The leading-slash form still matches, because find strips any leading slashes before
  // searching.
  EXPECT_NE(context->assets->find("/index.html"), nullptr);
}

TEST(AppContext, TheShellIsGivenTheWindowItsPageAndTheVersion) {
  auto context = ctx::build_app_context();
  ASSERT_TRUE(context) << context.error();
  auto spec = ctx::window_spec(*context);
  EXPECT_EQ(spec.product_name, "クオヴェルログ");
  EXPECT_EQ(spec.version, "0.1.23");
  // The three numbers must match those of "0.1.23" as parsed, not be read from the text again.
  EXPECT_EQ(std::tuple(spec.version_major, spec.version_minor, spec.version_patch), std::tuple(0u, 1u, 23u));
  EXPECT_EQ(spec.window.title, context->window.title);
  // Pointer equality: the spec refers to the context's asset table and icon bytes rather than
  // holding its own.
  EXPECT_EQ(spec.assets, context->assets);
  EXPECT_EQ(spec.icon.rgba.data(), context->icon.rgba.data());
  EXPECT_EQ(spec.permissions.command_count(), context->permissions.command_count());
  EXPECT_TRUE(spec.permissions.allows("app", "version", "main", true));
}

TEST(AppContext, PermissionTableGrantsTheShellGroupsToTheMainWindowOnly) {
  auto context = ctx::build_app_context();
  ASSERT_TRUE(context);
  const auto& table = context->permissions;
  // 108 is the sum of the per-group counts checked below: 7+4+5+22+8+1+11+4+26+2+14+4.
  EXPECT_EQ(table.command_count(), 108u);
  EXPECT_EQ(table.granted.size(), 12u);
  EXPECT_EQ(table.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(table.allows("event", "listen", "main", true));
  EXPECT_TRUE(table.allows("event", "unlisten", "main", true));
  EXPECT_TRUE(table.allows("opener", "open_url", "main", true));
  // A granted group and window are still refused when the call does not come from the local
  // origin, because local_origin_only is set.
  EXPECT_FALSE(table.allows("event", "listen", "main", false));
  EXPECT_FALSE(table.allows("event", "listen", "settings", true));
  // The dialog group is not among the granted groups, so allows finds no group and returns false
  // for each of its commands.
  for (auto command : {"message", "ask", "confirm", "open", "save"}) {
    EXPECT_FALSE(table.allows("dialog", command, "main", true)) << command;
  }
  const std::pair<std::string_view, std::size_t> sizes[] = {
      {"app", 7},   {"event", 4},   {"image", 5},   {"menu", 22},  {"path", 8},   {"resources", 1},
      {"tray", 11}, {"webview", 4}, {"window", 26}, {"opener", 2}, {"store", 14}, {"updater", 4}};
  for (const auto& [group, count] : sizes) {
    auto it = std::find_if(table.granted.begin(), table.granted.end(), [&](const auto& g) { return g.name == group; });
    ASSERT_NE(it, table.granted.end()) << group;
    EXPECT_EQ(it->commands.size(), count) << group;
    // A set of the same size as the list shows that no command name repeats within a group.
    EXPECT_EQ(std::set<std::string_view>(it->commands.begin(), it->commands.end()).size(), count) << group;
  }
  EXPECT_EQ(table.opener_scope, (std::vector<std::string_view>{"mailto:", "tel:", "http://", "https://"}));

  // The catalogue: allow and deny for every command of every group, and each group's default.
  const auto& catalogue = context->permission_catalogue;
  // 239 entries: an allow and a deny for each of the 108 granted commands and the five dialog
  // commands, plus one default for each of the 12 granted groups and for dialog.
  EXPECT_EQ(catalogue.size(), 2 * (108 + 5) + 13);
  EXPECT_EQ(std::set<std::string>(catalogue.begin(), catalogue.end()).size(), catalogue.size());
  EXPECT_NE(std::find(catalogue.begin(), catalogue.end(), "event:allow-listen"), catalogue.end());
  EXPECT_NE(std::find(catalogue.begin(), catalogue.end(), "dialog:deny-message"), catalogue.end());
}

TEST(AppContext, UpdaterSettingsHaveTheTemplateAndAMinisignKey) {
  auto context = ctx::build_app_context();
  ASSERT_TRUE(context);
  const auto& updater = context->updater;
  ASSERT_EQ(updater.endpoints.size(), 1u);
  EXPECT_TRUE(updater.endpoints[0].starts_with("https://")) << updater.endpoints[0];
  EXPECT_TRUE(updater.endpoints[0].ends_with(
      "/update/check?target={{target}}&arch={{arch}}&current_version={{current_version}}"));
  EXPECT_EQ(updater.pubkey.size(), 152u);
  // The buffer is as long as the base64 text, which is always at least as long as what it decodes
  // to.
  std::string decoded(updater.pubkey.size(), '\0');
  // EVP_DecodeBlock returns the decoded length, or -1 when the input is not valid base64.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(updater.pubkey.data()),
                          static_cast<int>(updater.pubkey.size()));
  ASSERT_GT(n, 0);
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key ")) << decoded;

  // The plugin settings JSON must repeat the same endpoint and key that the updater struct holds.
  EXPECT_EQ(context->plugins["updater"]["active"], true);
  EXPECT_EQ(context->plugins["updater"]["dialog"], true);
  EXPECT_EQ(context->plugins["updater"]["endpoints"][0], updater.endpoints[0]);
  EXPECT_EQ(context->plugins["updater"]["pubkey"], updater.pubkey);
  EXPECT_EQ(context->plugins["updater"]["windows"], (veltrin_lib::shared::Json{{"installMode", "passive"}}));
}

TEST(Versions, ParseSemanticVersionsOnly) {
  struct Case {
    std::string_view text;
    bool ok;
  };
  const Case cases[] = {
      {"0.1.23", true},   {"1.0.0-alpha.1", true}, {"1.0.0+build.5", true}, {"1.2.3-rc.1+b", true}, {"1.2", false},
      {"1.2.3.4", false}, {"01.2.3", false},       {"1.2.3-", false},       {"1.2.3-01", false},    {"v1.2.3", false},
      {"", false},        {"1..3", false},
  };
  for (const auto& c : cases) {
    auto v = ctx::parse_version(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v) {
      // Each accepted text must come back unchanged from to_string, which shows that the
      // pre-release and build parts are kept in full.
      EXPECT_EQ(v->to_string(), c.text);
    }
  }
  // The pre-release and build parts are stored without their "-" and "+" separators.
  auto v = ctx::parse_version("1.0.0-alpha.1+exp");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->pre_release, "alpha.1");
  EXPECT_EQ(v->build, "exp");
}

}  // namespace
