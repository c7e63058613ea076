/*
 * Runs one blocking HTTP exchange at a time on a libcurl handle that create() configures once and
 * later requests reuse. perform() sets what differs per request, then blocks while libcurl hands
 * body data to receive(), which routes it by status: success bytes go to the caller's sink, other
 * bodies are collected up to a cap. receive() ends a transfer early by reporting a short write and
 * leaves the reason in the Transfer, which perform() combines with the curl code and the status to
 * choose the outcome.
 */
#include "http_client/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <array>
#include <utility>

namespace http_client {
namespace {

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        // Append copies the line, so a temporary string is fine. On failure it returns null and
        // leaves the old list intact, which stays owned here for the destructor.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) return false;
        list = grown;
        return true;
    }
};

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

// Lives on the heap behind HttpClient's pointer, so moving a client leaves the address of `error`,
// which libcurl writes to, unchanged.
struct HttpClient::Handle {
    CURL* curl = nullptr;
    std::array<char, CURL_ERROR_SIZE> error{};
    ~Handle() { curl_easy_cleanup(curl); }

    // The library's reason: its detailed message when it wrote one, else the code's text.
    std::string reason(CURLcode code) const {
        if (error[0] != '\0') return fmt::format("{}: {}", curl_easy_strerror(code), error.data());
        return curl_easy_strerror(code);
    }

    long status() const {
        // Stays 0 when no response head arrived; perform() relies on that to choose
        // Stage::Request.
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

namespace {

// What the body callback shares with post().
struct Transfer {
    CURL* curl;
    const HttpClient::ChunkSink& on_chunk;
    std::size_t max_body;
    std::size_t received = 0;  // bytes of a successful response's body
    std::string error_body;    // the body of a response outside 200..299
    bool stopped = false;      // the sink asked to stop, or enough of an error body is kept
    bool too_large = false;    // the body passed `max_body`
};

size_t receive(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view chunk(data, size * count);
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    // Returning less than the chunk ends the transfer with CURLE_WRITE_ERROR.
    if (!is_success(status)) {
        // Cannot wrap: no append goes past the cap, and reaching it ends the transfer. With 61440
        // bytes kept, room is 4096; a 16384-byte chunk adds its first 4096 bytes, then stops.
        const std::size_t room = max_error_body_bytes - transfer.error_body.size();
        transfer.error_body.append(chunk.substr(0, room));
        if (chunk.size() < room) return chunk.size();
        transfer.stopped = true;
        return 0;
    }
    // Counted before the sink sees it, so the chunk that crosses the bound is withheld whole. With
    // max_body 8, a body of exactly 8 bytes passes, and a single 10-byte chunk delivers nothing.
    transfer.received += chunk.size();
    if (transfer.received > transfer.max_body) {
        transfer.too_large = true;
        return 0;
    }
    if (transfer.on_chunk(chunk)) return chunk.size();
    transfer.stopped = true;
    return 0;
}

}  // namespace

HttpClient::HttpClient(std::unique_ptr<Handle> handle, std::size_t max_body)
    : handle_(std::move(handle)), max_body_(max_body) {}
// Defaulted here, where Handle is complete, because unique_ptr needs that to destroy it. A
// moved-from client has no handle and must not make requests.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

// Never undone: the libraries stay set up for the life of the process.
std::expected<void, std::string> HttpClient::set_up_library() {
    // A function-local static is initialised once even when threads race here. A failure is
    // remembered as well, so later calls do not retry.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) return std::unexpected(curl_easy_strerror(result));
    return {};
}

std::expected<HttpClient, std::string> HttpClient::create(HttpLimits limits) {
    if (auto ready = set_up_library(); !ready) return std::unexpected(ready.error());
    auto handle = std::make_unique<Handle>();
    handle->curl = curl_easy_init();
    if (!handle->curl) return std::unexpected("the HTTP library could not create a handle");
    CURL* c = handle->curl;
    // A limit of zero does not mean at once: libcurl then uses its own default for connecting and
    // no limit for the total. NOSIGNAL keeps time-outs from relying on signals, which are
    // process-wide and unsuited to threads.
    const std::pair<CURLoption, long> settings[] = {
        {CURLOPT_NOSIGNAL, 1L},
        {CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count())},
        {CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count())},
    };
    for (const auto& [option, value] : settings) {
        if (CURLcode rc = curl_easy_setopt(c, option, value); rc != CURLE_OK) {
            return std::unexpected(curl_easy_strerror(rc));
        }
    }
    for (CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR}) {
        if (CURLcode rc = curl_easy_setopt(c, option, "http,https"); rc != CURLE_OK) {
            return std::unexpected(curl_easy_strerror(rc));
        }
    }
    if (CURLcode rc = curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle->error.data());
        rc != CURLE_OK) {
        return std::unexpected(curl_easy_strerror(rc));
    }
    return HttpClient(std::move(handle), limits.max_body);
}

std::expected<int, HttpFailure> HttpClient::post(const HttpRequest& request,
                                                 const ChunkSink& on_chunk) {
    return perform(request, on_chunk, true);
}

std::expected<int, HttpFailure> HttpClient::get(const HttpRequest& request,
                                                const ChunkSink& on_chunk) {
    return perform(request, on_chunk, false);
}

std::expected<int, HttpFailure> HttpClient::perform(const HttpRequest& request,
                                                    const ChunkSink& on_chunk, bool post) {
    using Stage = HttpFailure::Stage;
    CURL* c = handle_->curl;
    // The handle is reused, so this keeps reason() from quoting an earlier request's message.
    handle_->error[0] = '\0';
    HeaderList headers;
    // A large body would otherwise wait for "100 Continue" first.
    bool listed = headers.add("Expect:");
    for (const HttpHeader& header : request.headers) {
        // "name:" with nothing after it would remove the header; "name;" sends it empty.
        listed = listed && headers.add(header.value.empty()
                                           ? header.name + ";"
                                           : fmt::format("{}: {}", header.name, header.value));
    }
    if (!listed) return std::unexpected(HttpFailure{Stage::Request, 0, "out of memory"});
    Transfer transfer{c, on_chunk, max_body_, 0, {}, false, false};
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    if (post) {
        // libcurl does not copy the body; `request` outlives the blocking call, so the pointer
        // holds. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    } else {
        // Switches the method back after an earlier post on this handle.
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &receive);
    // Points into this call's stack frame, so it has to be set again before every transfer.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

    CURLcode rc = curl_easy_perform(c);
    // Detaches the list before `headers` frees it on return, so the handle keeps no dangling
    // pointer.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    long status = handle_->status();
    // Checked first because this too ends as CURLE_WRITE_ERROR, whose own text would not name the
    // bound. The flag is set only for a 2xx status, hence Stage::Stream.
    if (transfer.too_large) {
        return std::unexpected(
            HttpFailure{Stage::Stream, static_cast<int>(status),
                        fmt::format("the response body is larger than {} bytes", max_body_)});
    }
    // A write error counts as a normal end only when receive() set `stopped`. A sink that stops at
    // 200 yields 200; a 404 whose body filled the cap yields Stage::Status with the kept part. An
    // error status with a complete body arrives as CURLE_OK.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && transfer.stopped)) {
        if (is_success(status)) return static_cast<int>(status);
        return std::unexpected(
            HttpFailure{Stage::Status, static_cast<int>(status), std::move(transfer.error_body)});
    }
    // Refused connections and time-outs before the head land here; a time-out after a 200 head
    // falls through to Stage::Stream.
    if (status == 0) return std::unexpected(HttpFailure{Stage::Request, 0, handle_->reason(rc)});
    // A status outside success whose body could not be read in full is shown without one.
    if (!is_success(status)) {
        return std::unexpected(HttpFailure{Stage::Status, static_cast<int>(status), {}});
    }
    // Only 2xx is left. Chunks already given to the sink are not taken back, so the caller may
    // hold part of a body.
    return std::unexpected(
        HttpFailure{Stage::Stream, static_cast<int>(status), handle_->reason(rc)});
}

// Scans the table from the top, so the rows need no order. A code missing from it, such as 306,
// gets the fallback text after its number.
std::string status_line(int status) {
    static constexpr std::pair<int, std::string_view> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {103, "Early Hints"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {425, "Too Early"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return fmt::format("{} {}", status, phrase);
    }
    return fmt::format("{} <unknown status code>", status);
}

}  // namespace http_client
