/*
 * Checks a URL with libcurl's own URL parser, then sends one POST on a fresh easy handle for each
 * call. isAllowedUrl reads the scheme and host from the parsed URL, and send refuses any URL it
 * rejects before building a handle. libcurl's global set-up runs once, behind a once_flag, before
 * the parser or a handle is first used. URL handles, easy handles and header lists are owned by
 * unique_ptr deleters, so every early return frees them.
 */
#include "platform/HttpPost.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace tovi::httppost {
namespace {

void ensureCurlReady()
{
    // call_once makes threads that arrive together wait for the single curl_global_init; its
    // result is not checked.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

std::optional<UrlParts> parseUrl(std::string_view url)
{
    ensureCurlReady();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (!handle)
        return std::nullopt;
    const std::string text(url);
    // No default scheme: a URL must say what it speaks.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    // Both the scheme and the host must come back, so a URL that lacks either one is refused.
    for (auto [part, target] : {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK || !value)
            return std::nullopt;
        *target = value;
        // libcurl allocates the returned text, so it is copied into the field first and then freed
        // with curl_free.
        curl_free(value);
    }
    return parts;
}

bool isLoopbackHost(std::string host)
{
    if (host == "localhost")
        return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Returns the full byte count; returning less would make libcurl abort the transfer with a write
// error.
size_t discardBody(char*, size_t size, size_t count, void*) { return size * count; }

} // namespace

bool isAllowedUrl(std::string_view url)
{
    const auto parts = parseUrl(url);
    if (!parts)
        return false;
    if (parts->scheme == "https")
        return !parts->host.empty();
    return parts->scheme == "http" && isLoopbackHost(parts->host);
}

std::optional<long> send(const Request& request)
{
    // The URL is checked again here, so a caller cannot reach the network without passing
    // isAllowedUrl.
    if (!isAllowedUrl(request.url))
        return std::nullopt;
    ensureCurlReady();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return std::nullopt;
    curl_slist* headerList = nullptr;
    for (const std::string& header : request.headers)
        headerList = curl_slist_append(headerList, header.c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList, &curl_slist_free_all);

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Limits the transfer itself to http and https, on top of the scheme check above.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L); // worker threads must not take SIGALRM
    // Loopback hosts bypass any proxy set in the environment.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // A time-out of zero seconds means libcurl never times out.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so request.body must stay alive until perform returns,
    // which the reference guarantees. The explicit size sends a body that contains NUL bytes in
    // full.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discardBody);
    // Any transport failure, TLS verification included, gives nullopt; an HTTP error status such
    // as 500 is still returned as a status.
    if (curl_easy_perform(handle) != CURLE_OK)
        return std::nullopt;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

} // namespace tovi::httppost
