#pragma once

#include <span>
#include <string>
#include <string_view>

namespace horvant {

// The Content-Security-Policy header text of one HTML resource: the fixed
// directives, with the script files' hash sources and then the document's own
// inline-script hash sources appended to script-src.
std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> document_hashes);

}  // namespace horvant
