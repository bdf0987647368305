#pragma once
// The one table of media types by file extension, used by the artifact store (a deliverable's
// "mime") and by GET "/file" (its content type). Each caller keeps its own answer for an extension
// the table does not know. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace tovi::mediatypes {

// The lower-cased (Unicode) text after the last full stop of the last path component; empty when
// that component has none. A hidden name with no other full stop (".env") has none.
std::string extensionOf(std::string_view path);

// The media type of a lower-cased extension; nullopt when the table has none.
std::optional<std::string_view> forExtension(std::string_view extension);

} // namespace tovi::mediatypes
