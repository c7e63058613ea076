#pragma once
// Lenient decoding of text that came from outside (a device, a network peer): each invalid
// UTF-8 sequence becomes U+FFFD, as the writers do.
//
//   std::string name = json_io::repair_utf8(bytes_from_device);

#include <string>
#include <string_view>

namespace json_io {

std::string repair_utf8(std::string_view text);

}  // namespace json_io
