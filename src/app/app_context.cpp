/*
 * Builds the application's fixed context. It parses the stored version text as a semantic version,
 * assembles the permission tables the page's shell calls are checked against, and packs the
 * build-time update settings both as a struct and as the plugins JSON section. build_app_context
 * ties these together and fails only when the version text does not parse. window_spec then copies
 * out the parts the shell needs. granted_groups is the single list that both the granted table and
 * the catalogue start from; the catalogue adds only the dialog group.
 */
#include "app/app_context.hpp"

#include <charconv>

#include <fmt/format.h>

#include "features/updater/settings.hpp"

namespace veltrin_lib::app_context {
namespace {

// Decimal digits only, with no sign and no leading zero except "0" itself. from_chars must consume
// the whole text, so "1a" fails, and a value above 2^64-1 fails with result_out_of_range.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones of the pre-release
// without leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  // An empty text fails here, so "1.0.0+" and "1.0.0-" are rejected.
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // Each pass takes the text up to the next dot; a leading, trailing or doubled dot gives an
    // empty part, which fails.
    auto dot = text.find('.', start);
    auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!alnum && c != '-') return false;
      // Any non-digit marks the part as alphanumeric, which exempts it from the leading-zero rule.
      if (c < '0' || c > '9') all_digits = false;
    }
    // With numeric_rule, "01" fails but "0" and "0a" pass; build metadata is checked with false,
    // so "+01" is accepted.
    if (numeric_rule && all_digits && part.size() > 1 && part.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

// Rebuilds major.minor.patch[-pre][+build]; for a parsed version this returns the input text, e.g.
// 1.2.3-rc.1+b5.
std::string Version::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

std::expected<Version, std::string> parse_version(std::string_view text) {
  Version version;
  std::string_view rest = text;
  // Build metadata is split off first, at the first plus, so a dash inside it, as in 1.0.0+a-b,
  // stays in the build and is not read as a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    auto build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::unexpected(fmt::format("invalid build metadata in `{}`", text));
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // The pre-release starts at the first dash of what remains, so 1.0.0-a-b gives the pre-release
  // a-b.
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    auto pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::unexpected(fmt::format("invalid pre-release in `{}`", text));
    version.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }
  // The three numbers are written in order through pointers into the result.
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::unexpected(fmt::format("invalid version `{}`", text));
    auto number = last ? rest : rest.substr(0, dot);
    // An empty part from a doubled dot, as in 1..2, fails in parse_number.
    if (!parse_number(number, *parts[i])) return std::unexpected(fmt::format("invalid version `{}`", text));
    if (!last) rest = rest.substr(dot + 1);
  }
  return version;
}

namespace {
// The command groups the page is granted, by group name; build_app_context puts them in the
// permission table, and permission_catalogue extends them.
std::vector<shell::PermissionGroup> granted_groups() {
  return {
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows",    "scale_factor",
                  "inner_position",     "outer_position",
                  "inner_size",         "outer_size",
                  "is_fullscreen",      "is_minimized",
                  "is_maximized",       "is_focused",
                  "is_decorated",       "is_resizable",
                  "is_maximizable",     "is_minimizable",
                  "is_closable",        "is_visible",
                  "is_enabled",         "title",
                  "current_monitor",    "primary_monitor",
                  "monitor_from_point", "available_monitors",
                  "cursor_position",    "theme",
                  "is_always_on_top",   "internal_toggle_maximize"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"store",
       {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
        "reload", "save"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
  };
}
}  // namespace

std::vector<shell::PermissionGroup> permission_catalogue() {
  // The dialog group is appended here only, so it is known to the catalogue but never in the
  // granted list.
  auto groups = granted_groups();
  groups.push_back({"dialog", {"message", "ask", "confirm", "open", "save"}});
  return groups;
}

std::vector<std::string> permission_identifiers() {
  std::vector<std::string> ids;
  // Each group gives one default identifier plus an allow and a deny identifier per command, e.g.
  // resources gives resources:default, resources:allow-close and resources:deny-close.
  for (const auto& group : permission_catalogue()) {
    ids.push_back(fmt::format("{}:default", group.name));
    for (auto command : group.commands) {
      ids.push_back(fmt::format("{}:allow-{}", group.name, command));
      ids.push_back(fmt::format("{}:deny-{}", group.name, command));
    }
  }
  return ids;
}

UpdaterSettings updater_settings() {
  // The update check reads the same build-time values.
  auto build_time = features::updater::build_time_settings();
  UpdaterSettings settings;
  // Exactly one endpoint, the build-time template; active, dialog and the install mode keep their
  // defaults.
  settings.endpoints.push_back(std::move(build_time.endpoint_template));
  settings.pubkey = std::move(build_time.public_key_base64);
  return settings;
}

// Keys are those of the plugins.updater section, with the Windows install mode nested under
// windows.installMode.
shared::Json updater_settings_json(const UpdaterSettings& settings) {
  shared::Json json = shared::Json::object();
  json["active"] = settings.active;
  json["dialog"] = settings.dialog;
  json["endpoints"] = settings.endpoints;
  json["pubkey"] = settings.pubkey;
  json["windows"] = shared::Json{{"installMode", settings.windows_install_mode}};
  return json;
}

std::expected<Context, std::string> build_app_context() {
  // The only error return; the steps after it are assignments.
  auto version = parse_version(kVersion);
  if (!version) return std::unexpected(version.error());

  Context context;
  // Both the parsed version and its original text are kept, and window_spec passes both on.
  context.identity = Identity{std::string(kProductName), *version, std::string(kVersion), std::string(kIdentifier),
                              std::string(kPackageName)};
  context.window.title = std::string(kProductName);
  context.assets = &shell::embedded_assets();
  context.icon = shell::embedded_icon();
  // The permission table applies to the context's one window, by its label, and grants the groups
  // of granted_groups, so dialog is not among them.
  context.permissions.windows = {context.window.label};
  context.permissions.local_origin_only = true;
  context.permissions.granted = granted_groups();
  // The opener scope is these four scheme prefixes.
  context.permissions.opener_scope = {"mailto:", "tel:", "http://", "https://"};
  // The catalogue lists identifiers for every known command, including the dialog ones that are
  // not granted.
  context.permission_catalogue = permission_identifiers();
  context.updater = updater_settings();
  // The updater settings appear twice: as the struct and again as JSON under the key updater.
  context.plugins = shared::Json{{"updater", updater_settings_json(context.updater)}};
  return context;
}

shell::WindowSpec window_spec(const Context& context) {
  // The identity's text and version numbers are copied out as plain values, without the
  // pre-release or build parts; the asset table is passed as the same pointer.
  const auto& version = context.identity.version;
  return shell::WindowSpec{context.identity.product_name,
                           context.identity.version_text,
                           version.major,
                           version.minor,
                           version.patch,
                           context.window,
                           context.assets,
                           context.icon,
                           context.permissions};
}

}  // namespace veltrin_lib::app_context
