/*
 * Finds the nearest ".env" file from a starting folder upwards, parses it into key and value
 * assignments with shell-like quoting, escapes and $NAME substitution, and copies into the
 * environment overlay each key not already set as text. parse splits the text into lines and hands
 * each to parse_line, which reads the key and passes the value to a fresh ValueReader; the map of
 * earlier assignments lets later lines substitute names defined above them. env_config builds the
 * two-address configuration once, from the working folder, under a once_flag kept in a
 * function-local static. testing::set either claims that once_flag or overwrites the stored value
 * afterwards.
 */
#include "shared/env_config.hpp"

#include <map>
#include <mutex>

#include <locale.h>
#include <wctype.h>

#include "shared/environment.hpp"
#include "shared/private_files.hpp"
#include "shared/strict_json.hpp"

namespace veltrin_lib::shared::env_config {
namespace fs = std::filesystem;

namespace dotenv {
namespace {

using Lookup = std::function<std::optional<std::string>(std::string_view)>;

// Only space and tab count as blanks; a carriage return left in mid-line is ordinary text in a
// value.
bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
// Keys start with an ASCII letter or underscore and may go on with digits and dots, so "A.B_1" is
// one key and "1A" makes the line invalid.
bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

// Letters and digits of any script, as substitution names allow.
bool is_alphanumeric(char32_t c) {
  // ASCII is judged directly so the common case needs no locale; above it the C.UTF-8 locale
  // decides, created once for the process.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // If that locale cannot be created, every non-ASCII character ends a bare name.
  return utf8 != nullptr && iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// Code points of valid UTF-8 text.
std::vector<char32_t> decode(std::string_view text) {
  // Expects valid UTF-8, which parse checks per line: the lead byte alone gives the count of
  // continuation bytes. For "é" (C3 A9) extra is 1 and cp = (0x03 << 6) | 0x29 = 0xE9.
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Inverse of decode: writes one code point as 1 to 4 bytes chosen by its range, so U+00E9 takes
// the second branch and gives C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads one value after its '=' with a small state machine: quote state, a pending substitution
// name, a pending backslash, and whether only blanks and a comment may follow. The result builds
// up in out_, so each instance serves one read.
class ValueReader {
 public:
  ValueReader(const Lookup& lookup, const std::map<std::string, std::string, std::less<>>& earlier)
      : lookup_(lookup), earlier_(earlier) {}

  // None when the value makes the line invalid.
  std::optional<std::string> read(std::string_view text) {
    enum class Quote { None, Single, Double } quote = Quote::None;
    enum class Name { None, Bare, Braced } name = Name::None;
    bool escaped = false;
    bool expecting_end = false;
    std::string name_text;
    // Checks run in priority order: trailing-text state, pending escape, open name, then quotes.
    // So '$' inside single quotes is literal, while inside double quotes it starts a name.
    for (char32_t c : decode(text)) {
      // After an unquoted blank only blanks or a '#' comment may follow: "a # note" gives "a",
      // while "a b" is invalid.
      if (expecting_end) {
        if (is_blank(c)) continue;
        if (c == '#') break;
        return std::nullopt;
      }
      // Both unquoted and inside double quotes, only these five characters and 'n' may follow a
      // backslash; "\t" or any other letter makes the line invalid.
      if (escaped) {
        switch (c) {
          case '\\':
          case '\'':
          case '"':
          case '$':
          case ' ': append_utf8(out_, c); break;
          case 'n': out_.push_back('\n'); break;
          default: return std::nullopt;
        }
        escaped = false;
        continue;
      }
      // Everything up to '}' is the name, with no check on its characters, so "${A B}" looks up "A
      // B".
      if (name == Name::Braced) {
        if (c == '}') {
          substitute(name_text);
          name = Name::None;
        } else {
          append_utf8(name_text, c);
        }
        continue;
      }
      // A bare name takes letters and digits of any script, so "$HOME/x" substitutes HOME and then
      // reads '/' as usual.
      if (name == Name::Bare) {
        if (is_alphanumeric(c)) {
          append_utf8(name_text, c);
          continue;
        }
        if (c == '{' && name_text.empty()) {
          name = Name::Braced;
          continue;
        }
        // The name ends here; the character that ends it is read as usual.
        substitute(name_text);
        name = Name::None;
      }
      // In single quotes every character but the closing quote is literal, backslashes included.
      if (quote == Quote::Single) {
        if (c == '\'') quote = Quote::None;
        else append_utf8(out_, c);
        continue;
      }
      // Reached both unquoted and inside double quotes. A lone '$' at the end has an empty name
      // and adds nothing.
      if (c == '$') {
        name = Name::Bare;
        name_text.clear();
        continue;
      }
      if (quote == Quote::Double) {
        if (c == '"') quote = Quote::None;
        else if (c == '\\') escaped = true;
        else append_utf8(out_, c);
        continue;
      }
      // Unquoted text: quoted runs join bare text, so 'a'"b"c gives abc.
      switch (c) {
        case '\'': quote = Quote::Single; break;
        case '"': quote = Quote::Double; break;
        case '\\': escaped = true; break;
        case ' ':
        case '\t': expecting_end = true; break;
        default: append_utf8(out_, c);
      }
    }
    // An unclosed quote, an unclosed "${" or a trailing backslash makes the line invalid; a bare
    // name running to the end is still substituted.
    if (quote != Quote::None || name == Name::Braced || escaped) return std::nullopt;
    if (name == Name::Bare) substitute(name_text);
    return std::move(out_);
  }

 private:
  // The environment lookup wins over earlier lines of the file; a name known to neither adds
  // nothing.
  void substitute(const std::string& name) {
    if (name.empty()) return;
    if (auto value = lookup_(name)) {
      out_ += *value;
    } else if (auto it = earlier_.find(name); it != earlier_.end()) {
      out_ += it->second;
    }
  }

  // References only; parse_line builds the reader as a temporary, so both referenced objects
  // outlive it.
  const Lookup& lookup_;
  const std::map<std::string, std::string, std::less<>>& earlier_;
  std::string out_;
};

// On success `at` moves past the key; on failure it stays where it was.
std::optional<std::string> read_key(std::string_view line, std::size_t& at) {
  if (at >= line.size() || !is_key_start(line[at])) return std::nullopt;
  std::size_t start = at;
  while (at < line.size() && is_key_char(line[at])) ++at;
  return std::string(line.substr(start, at - start));
}

void skip_blanks(std::string_view line, std::size_t& at) {
  while (at < line.size() && is_blank(static_cast<unsigned char>(line[at]))) ++at;
}

enum class LineKind { Skip, Assignment, Invalid };

// Fills `result` only for Assignment: skips leading blanks, treats empty or '#' lines as Skip,
// then reads a key, an optional "export" prefix, '=' and the value.
LineKind parse_line(std::string_view line, const Lookup& lookup,
                    const std::map<std::string, std::string, std::less<>>& earlier, Assignment& result) {
  std::size_t at = 0;
  skip_blanks(line, at);
  if (at == line.size() || line[at] == '#') return LineKind::Skip;
  auto key = read_key(line, at);
  if (!key) return LineKind::Invalid;
  skip_blanks(line, at);
  // "export" is a prefix unless it is itself the key being assigned.
  if (*key == "export" && (at >= line.size() || line[at] != '=')) {
    // "export FOO=1" assigns FOO, "export = 1" assigns export itself, and a bare "export" line is
    // invalid.
    key = read_key(line, at);
    if (!key) return LineKind::Invalid;
    skip_blanks(line, at);
  }
  if (at >= line.size() || line[at] != '=') return LineKind::Invalid;
  ++at;
  skip_blanks(line, at);
  result.key = std::move(*key);
  // An empty value or one that is only a comment gives empty text, so "A=" and "A= # x" both set A
  // to "".
  if (at == line.size() || line[at] == '#') {
    result.value.clear();
    return LineKind::Assignment;
  }
  auto value = ValueReader(lookup, earlier).read(line.substr(at));
  if (!value) return LineKind::Invalid;
  result.value = std::move(*value);
  return LineKind::Assignment;
}

}  // namespace

// Stopping at the first bad line keeps the assignments before it. A key repeated later is listed
// twice, and the substitution map holds its latest value.
std::vector<Assignment> parse(std::string_view text, const Lookup& lookup) {
  std::vector<Assignment> assignments;
  std::map<std::string, std::string, std::less<>> earlier;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Checked before parsing because decode and is_alphanumeric rely on valid UTF-8.
    if (!strict_json::is_valid_utf8(line)) break;
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    Assignment assignment;
    auto kind = parse_line(line, lookup, earlier, assignment);
    if (kind == LineKind::Invalid) break;
    if (kind == LineKind::Skip) continue;
    // Recorded before the next line, so "A=1" then "B=${A}2" gives B=12 when the environment has
    // no A.
    earlier[assignment.key] = assignment.value;
    assignments.push_back(std::move(assignment));
  }
  return assignments;
}

// Walks up from `start` to the first ".env" that is a regular file. A missing file moves up a
// level, and any other status error ends the search with none. The top folder is its own parent,
// or a relative path runs out to empty, which ends the loop.
std::optional<fs::path> find(const fs::path& start) {
  fs::path folder = start;
  for (;;) {
    std::error_code ec;
    auto candidate = folder / ".env";
    auto status = fs::status(candidate, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
    if (!ec && fs::is_regular_file(status)) return candidate;
    auto parent = folder.parent_path();
    if (parent.empty() || parent == folder) return std::nullopt;
    folder = std::move(parent);
  }
}

}  // namespace dotenv

namespace {

// A variable counts as set only when its value is text.
std::optional<std::string> text_variable(std::string_view name) {
  auto value = environment::get(name);
  // Values that are not UTF-8 count as unset, both for the two addresses and for deciding whether
  // the file may set a key.
  if (value && !strict_json::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// A missing or unreadable file leaves the environment unchanged. Variables already set still feed
// the file's substitutions through text_variable.
void load_dotenv(const fs::path& start) {
  auto file = dotenv::find(start);
  if (!file) return;
  auto text = private_files::read_file(*file);
  if (!text) return;
  for (auto& [key, value] : dotenv::parse(*text, text_variable)) {
    // Checked per key against the current overlay, so a key that appears twice in the file is set
    // by its first occurrence only.
    if (text_variable(key)) continue;
    // No environment can hold a NUL; such a value is not taken.
    if (value.find('\0') != std::string::npos) continue;
    environment::set(key, std::move(value));
  }
}

// A function-local static, so the once_flag and config exist on first use whatever the order of
// static initialisation.
struct Holder {
  std::once_flag once;
  EnvConfig config;
};

Holder& holder() {
  static Holder h;
  return h;
}

// Each address falls back to its built-in default when the variable is unset or not UTF-8.
EnvConfig read_variables() {
  return EnvConfig{
      text_variable("AUTH_API_URL").value_or(kDefaultAuthApiUrl),
      text_variable("RECORD_API_URL").value_or(kDefaultRecordApiUrl),
  };
}

}  // namespace

EnvConfig load_env_config(const fs::path& start) {
  load_dotenv(start);
  return read_variables();
}

const EnvConfig& env_config() {
  auto& h = holder();
  // Concurrent first callers wait until the running lambda ends, so each caller sees the built
  // config.
  std::call_once(h.once, [&] {
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    // Without a working folder there is no ".env" to look for.
    h.config = ec ? read_variables() : load_env_config(cwd);
  });
  return h.config;
}

namespace testing {
// If the once_flag is still open, the config is placed inside it, and env_config then returns it
// without reading ".env"; if it was already used, the stored value is replaced directly.
void set(EnvConfig config) {
  auto& h = holder();
  bool placed = false;
  std::call_once(h.once, [&] {
    h.config = config;
    placed = true;
  });
  if (!placed) h.config = std::move(config);
}
}  // namespace testing

}  // namespace veltrin_lib::shared::env_config
