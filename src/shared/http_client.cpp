/*
 * Runs HTTP requests through libcurl on one worker thread per client and delivers each result to a
 * coroutine. send wraps a Request in a Transfer and hands it to Impl::submit, which queues it
 * under a mutex and wakes the worker. run passes queued transfers to prepare, adds them to the
 * multi handle, drives them with curl_multi_perform, and hands each finished one to finish, which
 * turns the response or curl code into a result for its done callback. done posts that result to
 * the coroutine's executor, so awaiting code resumes there rather than on the worker.
 */
#include "shared/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>

#include "shared/trust_anchors.hpp"

namespace veltrin_lib::shared::http_client {
namespace asio = boost::asio;

namespace {

using Result = std::expected<Response, HttpError>;

// Holds one request's state from submit to finish. Its address is given to curl as callback data,
// as CURLOPT_PRIVATE and through error_buffer, so it stays at one heap address for that whole
// time.
struct Transfer {
  Request request;
  Response response;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  // Set once any status line arrives; classify uses it to tell a failure while reading the body
  // from one before any answer.
  bool head_received = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Each path that ends a transfer (submit while stopping, a failed prepare, finish) moves this
  // out and calls it once.
  std::function<void(Result)> done;

  // finish removes the easy handle from the multi handle before this runs.
  ~Transfer() {
    if (header_list != nullptr) curl_slist_free_all(header_list);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

// ASCII-only case folding, as HTTP header names need; bytes outside A-Z compare as they are.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Rejects control bytes, space, DEL, non-ASCII bytes and ':', so a name cannot break the "Name:
// value" line built in prepare.
bool header_name_is_valid(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 32 || c >= 127 || c == ':') return false;
  }
  return true;
}

// curl's write callback: appends each chunk and reports progress with the running size and the
// Content-Length, or none when curl gives -1. Returning anything but size*count makes curl abort
// the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->response.body.append(data, size * count);
  if (t->request.on_progress) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> total;
    if (length >= 0) total = static_cast<std::uint64_t>(length);
    t->request.on_progress(t->response.body.size(), total);
  }
  return size * count;
}

// curl's header callback, called once per header line including the status line. Lines without a
// colon, such as the blank line ending the head, are dropped; values lose leading blanks and the
// line break.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer or a redirect came before.
    t->response.headers.clear();
    t->head_received = true;
    return size * count;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

// detail prefers this transfer's error buffer over curl's generic text for the code. Codes not
// listed become Body errors once a status line arrived and Request errors before.
HttpError classify(CURLcode code, const Transfer& t) {
  const std::string& url = t.request.url;
  std::string detail = t.error_buffer[0] != '\0' ? t.error_buffer : curl_easy_strerror(code);
  auto sending = fmt::format("error sending request for url ({})", url);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return {ErrorKind::Timeout, sending, detail};
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return {ErrorKind::Connect, sending, detail};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {ErrorKind::Builder, fmt::format("builder error for url ({})", url), detail};
    case CURLE_TOO_MANY_REDIRECTS:
      return {ErrorKind::Redirect, fmt::format("error following redirect for url ({})", url), detail};
    case CURLE_BAD_CONTENT_ENCODING: return {ErrorKind::Decode, "error decoding response body", detail};
    default:
      if (t.head_received) return {ErrorKind::Body, "error reading a body from connection", detail};
      return {ErrorKind::Request, sending, detail};
  }
}

// Guards curl_global_init, which must run once per process before other curl use.
std::once_flag global_init;

// Every new connection verifies against the one parsed root set instead of parsing its own.
CURLcode use_trust_anchors(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = trust_anchor_store();
  // A store that failed to load fails the handshake with a CA error, which classify reports as
  // Connect.
  if (store == nullptr) return CURLE_SSL_CACERT_BADFILE;
  // set1 takes a reference to the store, so connections share it instead of each holding a copy.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

}  // namespace

// The worker thread holds a raw pointer to this, so the destructor stops and joins it before
// freeing the curl handles.
struct HttpClient::Impl {
  ClientSettings settings;
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;  // TLS sessions, for the worker's transfers only
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;
  bool stopping = false;
  std::thread worker;
  std::vector<Transfer*> active;  // worker thread only

  explicit Impl(ClientSettings s) : settings(std::move(s)) {}

  // Order matters: mark stopping under the lock so submit queues nothing more, wake the poll, join
  // the worker (which fails every open transfer), then free the handles it used.
  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    if (multi != nullptr) curl_multi_wakeup(multi);
    if (worker.joinable()) worker.join();
    if (multi != nullptr) curl_multi_cleanup(multi);
    if (share != nullptr) curl_share_cleanup(share);
  }

  // While stopping, the transfer fails at once on the calling thread; otherwise the worker is
  // woken from its poll.
  void submit(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        incoming.push_back(std::move(t));
        t = nullptr;
      }
    }
    if (t) {
      auto done = std::move(t->done);
      done(std::unexpected(HttpError{ErrorKind::Request,
                                     fmt::format("error sending request for url ({})", t->request.url),
                                     "client is shutting down"}));
      return;
    }
    curl_multi_wakeup(multi);
  }

  // Runs on the worker. Headers are checked before any easy handle exists, so a bad header fails
  // as a Builder error without network use.
  std::expected<void, HttpError> prepare(Transfer& t) const {
    auto fail = [&](std::string why) -> std::unexpected<HttpError> {
      return std::unexpected(
          HttpError{ErrorKind::Builder, fmt::format("builder error for url ({})", t.request.url), std::move(why)});
    };
    for (const auto& [name, value] : t.request.headers) {
      if (!header_name_is_valid(name)) return fail("invalid header name");
      if (!header_value_is_safe(value)) return fail("invalid header value");
    }
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return fail("curl_easy_init failed");
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Lets run get the Transfer back from curl's completion message.
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
    // Only http and https, for redirects too, so another scheme fails as an unsupported protocol,
    // which classify reports as Builder.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A per-request timeout overrides the client's; curl applies it to the whole transfer, in
    // milliseconds.
    auto timeout = t.request.timeout.value_or(settings.timeout);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    if (settings.connect_timeout) {
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count()));
    }
    if (!settings.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, settings.follow_redirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, settings.max_redirects);

    // Only the embedded roots: no system store, no directory.
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &use_trust_anchors);
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Shares TLS sessions across this client's transfers, so a new connection to the same host can
    // resume one.
    curl_easy_setopt(e, CURLOPT_SHARE, share);
    // HTTP/2 where the server offers it; a burst waits for the first connection to learn
    // whether it can share it instead of opening one connection per request.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);

    // An empty encoding makes curl offer each encoding it supports and decode the body; otherwise
    // the body arrives as sent.
    if (t.request.decompress) {
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    } else {
      curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);

    const auto& method = t.request.method;
    // GET is curl's default, HEAD asks for no body, POST is set directly, and any other method is
    // sent by name.
    if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else if (method != "GET") {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    // curl reads the body from the request's own buffer without copying it, so the Transfer that
    // holds the body must outlive the easy handle.
    if (t.request.body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body->data());
    } else if (method == "POST") {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }

    bool has_content_type = false;
    for (const auto& [name, value] : t.request.headers) {
      if (ascii_iequal(name, "Content-Type")) has_content_type = true;
      // An empty value becomes "Name;", curl's form for sending a header with no value; "Name:"
      // would remove the header instead.
      auto line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
    // curl would otherwise add a form Content-Type and an Expect header of its own.
    if (!has_content_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
    t.header_list = curl_slist_append(t.header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    return {};
  }

  // Takes ownership back from `active` and the multi handle. The Transfer and its easy handle are
  // freed on return, after done was called.
  void finish(Transfer* raw, CURLcode code) {
    std::unique_ptr<Transfer> t(raw);
    std::erase(active, raw);
    curl_multi_remove_handle(multi, t->easy);
    auto done = std::move(t->done);
    if (code == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
      t->response.status = static_cast<std::uint16_t>(status);
      done(std::move(t->response));
    } else {
      done(std::unexpected(classify(code, *t)));
    }
  }

  // Worker loop: take new transfers and add them, run curl, collect finished ones, then wait for
  // activity, a wakeup from submit or the destructor, or 1000 ms.
  void run() {
    // Parsed here rather than on the creating thread, which may be the one that paints.
    trust_anchor_store();
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> fresh;
      bool stop;
      {
        std::lock_guard lock(mutex);
        fresh.swap(incoming);
        // Read together with the queue, so a transfer queued before stopping is still added and
        // then failed with the rest.
        stop = stopping;
      }
      for (auto& t : fresh) {
        auto prepared = prepare(*t);
        if (!prepared) {
          auto done = std::move(t->done);
          done(std::unexpected(prepared.error()));
          continue;
        }
        auto* raw = t.release();
        active.push_back(raw);
        curl_multi_add_handle(multi, raw->easy);
      }
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      // Several transfers may finish in one pass. finish changes `active` but not curl's message
      // queue.
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        finish(t, msg->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Shutting down: every transfer still open fails.
    while (!active.empty()) finish(active.back(), CURLE_ABORTED_BY_CALLBACK);
  }
};

// Gives the first header with this name, ignoring ASCII case; later repeats are not joined.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (ascii_iequal(n, name)) return v;
  }
  return std::nullopt;
}

// Refuses CR, LF and NUL, the bytes that would end or split a header line.
bool header_value_is_safe(std::string_view value) {
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Encodes a form field: letters, digits and *-._ stay, space becomes '+', and each other byte
// becomes %XX, so "a b&c" gives "a+b%26c".
std::string form_encode(std::string_view text) {
  namespace grammar = boost::urls::grammar;
  static constexpr grammar::lut_chars kKept = grammar::lut_chars(grammar::alnum_chars) + "*-._";
  return boost::urls::encode(text, kKept, boost::urls::encoding_opts(/*space_as_plus=*/true));
}

// The worker starts last, after the multi and share handles exist. Its raw pointer stays valid
// because Impl's destructor joins it.
std::expected<HttpClient, std::string> HttpClient::create(ClientSettings settings) {
  bool init_ok = true;
  std::call_once(global_init, [&] { init_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  if (!init_ok) return std::unexpected(std::string("libcurl could not be initialised"));
  auto impl = std::make_shared<Impl>(std::move(settings));
  impl->multi = curl_multi_init();
  if (impl->multi == nullptr) return std::unexpected(std::string("curl_multi_init failed"));
  // Keeps up to max_idle_connections open for reuse and multiplexes requests over HTTP/2
  // connections.
  curl_multi_setopt(impl->multi, CURLMOPT_MAXCONNECTS, impl->settings.max_idle_connections);
  curl_multi_setopt(impl->multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  impl->share = curl_share_init();
  if (impl->share == nullptr) return std::unexpected(std::string("curl_share_init failed"));
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  try {
    impl->worker = std::thread([raw = impl.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return HttpClient(std::move(impl));
}

const ClientSettings& HttpClient::settings() const { return impl_->settings; }

asio::awaitable<std::expected<Response, HttpError>> HttpClient::send(Request request) const {
  // Copies the shared Impl into the initiation, so the client lives at least until the transfer is
  // queued.
  auto impl = impl_;
  auto initiate = [impl](auto handler, Request req) {
    auto executor = asio::get_associated_executor(handler);
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    // The work guard keeps the executor from running out of work while the worker holds the
    // handler.
    auto work = std::make_shared<asio::executor_work_guard<decltype(executor)>>(executor);
    auto t = std::make_unique<Transfer>();
    t->request = std::move(req);
    t->done = [shared, work, executor](Result result) {
      // The handler runs on its own executor, never on the worker thread; the guard is released
      // only after it ran.
      asio::post(executor, [shared, work, r = std::move(result)]() mutable {
        std::move (*shared)(std::move(r));
        work->reset();
      });
    };
    impl->submit(std::move(t));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(initiate, asio::use_awaitable,
                                                                                       std::move(request));
}

// Reason phrases by status code; a code not listed gives "<unknown status code>".
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// Pads to three digits, so 404 gives "404 Not Found" and 7 gives "007 <unknown status code>".
std::string status_text(std::uint16_t status) { return fmt::format("{:03} {}", status, reason_phrase(status)); }

// Settings for the shared client: a 30 s timeout per request unless the request sets its own,
// kUserAgent as user agent, and at most 5 idle connections kept.
std::expected<SharedHttpClient, std::string> SharedHttpClient::create() {
  ClientSettings settings;
  settings.timeout = std::chrono::seconds(30);
  settings.user_agent = kUserAgent;
  settings.max_idle_connections = 5;
  auto client = HttpClient::create(std::move(settings));
  if (!client) return std::unexpected(fmt::format("HTTPクライアントの作成に失敗しました: {}", client.error()));
  return SharedHttpClient(std::move(*client));
}

}  // namespace veltrin_lib::shared::http_client
