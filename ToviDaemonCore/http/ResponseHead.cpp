/*
 * Builds HTTP/1.1 wire text by string concatenation: reasonPhrase() maps a status to its phrase,
 * formatResponseHead() writes the status line and header block with it, and formatChunk() frames
 * one chunk of a body.
 */
#include "http/ResponseHead.hpp"

#include <charconv>

namespace tovi {

std::string_view reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        // An unlisted status gets an empty phrase, so its line ends in a bare space, as in
        // "HTTP/1.1 418 \r\n".
        return "";
    }
}

std::string formatResponseHead(int status, const HTTPHeaders& headers)
{
    std::string head;
    head.reserve(128);
    head += "HTTP/1.1 ";
    head += std::to_string(status);
    head += ' ';
    head += reasonPhrase(status);
    head += "\r\n";
    // Headers are written in the given order, with names and values exactly as given.
    for (const HTTPHeader& h : headers) {
        head += h.name;
        head += ": ";
        head += h.value;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

std::string formatChunk(std::string_view payload)
{
    char size[20];
    // The size is written in lowercase hexadecimal without prefix or padding: a 300-byte payload
    // gives "12c". An empty payload gives "0\r\n\r\n", the chunk that ends a chunked body.
    auto [end, ec] = std::to_chars(size, size + sizeof size, payload.size(), 16);
    std::string chunk;
    // The reservation covers the digits, the payload and the two CRLF pairs.
    chunk.reserve(std::size_t(end - size) + payload.size() + 4);
    chunk.append(size, end);
    chunk += "\r\n";
    chunk += payload;
    chunk += "\r\n";
    return chunk;
}

} // namespace tovi
