// The public web root certificates the fetch trusts, as one PEM bundle built into the module:
// Mozilla's root set as Debian's ca-certificates package ships it, embedded at build time so
// that neither the operating system's store nor libcurl's default CA path is ever consulted.
#pragma once

#include <cstddef>
#include <string_view>

namespace vt::fetch {

std::string_view root_certificates_pem();
std::size_t root_certificate_count();

}  // namespace vt::fetch
