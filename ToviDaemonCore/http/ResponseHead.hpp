#pragma once
// The bytes around an answer's body: the status line and header block of a response, and the
// framing of one chunk of a chunked body. Pure functions; any thread.
#include <string>
#include <string_view>

#include "http/HTTPRequest.hpp"

namespace tovi {

// The reason phrase sent with a status ("OK", "Not Found", ...); "" for a status without one.
std::string_view reasonPhrase(int status);
// "HTTP/1.1 <status> <reason>\r\n" + each header as "<name>: <value>\r\n" + "\r\n".
std::string formatResponseHead(int status, const HTTPHeaders& headers);
// One chunk of a chunked body: the size in hexadecimal, "\r\n", the payload, "\r\n".
std::string formatChunk(std::string_view payload);

} // namespace tovi
