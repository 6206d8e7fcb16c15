// What an item dropped onto the window is: the window system reports each as a text,
// a file's path or a URI; only local files can be uploaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvic {

// The local path of a dropped item: a plain path as it is; a "file:" URI of this machine
// (no host or "localhost", an absolute path) with its percent-escapes decoded. None for
// any other URI (https:, a file on another host), an empty text, a malformed escape or
// one that decodes to a NUL.
std::optional<std::string> dropped_item_path(std::string_view text);

}  // namespace halvic
