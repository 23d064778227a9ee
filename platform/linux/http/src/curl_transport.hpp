// The libcurl transport behind `client::platform_transport` on Linux.
#pragma once

#include <vesk_part_http/client/config.hpp>

#include <memory>

namespace vesk_part_http::platform {

class CurlTransfer;

std::shared_ptr<client::Transport> make_curl_transport(const client::TransportConfig& config,
                                                       const client::PlatformOptions& options);

}  // namespace vesk_part_http::platform
