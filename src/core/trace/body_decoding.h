// A request body as the JSON value its schema is traced with, chosen by the request's media type:
// JSON text, multipart and form fields assembled into an object, an XML document guided by the
// schema's hints, or plain text and octet streams as one string.
#pragma once

#include <optional>
#include <string_view>

#include "core/parameter.h"
#include "http/media_type.h"
#include "json/value.h"

namespace vt::core {

// Nothing when the body does not decode (bad JSON or XML, a multipart type without "boundary")
// or when its media type is not one that can be traced.
std::optional<json::Value> decode_request_body(const http::MediaType& media_type, std::string_view body,
                                               const Parameter& record);

}  // namespace vt::core
