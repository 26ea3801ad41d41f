#include "app/content_security_policy.h"

namespace horvant {

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string_view> document_hashes) {
  // The bridge is the script message handler, so its channel is the
  // document's own origin, named in its custom-scheme and http forms.
  std::string script_src = "'self'";
  for (auto hash : script_hashes) (script_src += ' ') += hash;
  for (auto hash : document_hashes) (script_src += ' ') += hash;
  return "connect-src app://localhost http://localhost https: http://localhost:3000 "
         "http://localhost:3999; "
         "default-src 'self'; "
         "font-src 'self' data:; "
         "img-src 'self' data: blob:; "
         "script-src " +
         script_src +
         "; "
         "style-src 'self' 'unsafe-inline'";
}

}  // namespace horvant
