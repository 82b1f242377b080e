// The set of JSON types a schema admits, one bit per type name.
#pragma once

#include <cstdint>
#include <string_view>

namespace vt::jcover {

using TypeSet = std::uint8_t;

inline constexpr TypeSet kTypeNull = 1;
inline constexpr TypeSet kTypeBoolean = 2;
inline constexpr TypeSet kTypeInteger = 4;
inline constexpr TypeSet kTypeNumber = 8;  // does not include integer
inline constexpr TypeSet kTypeString = 16;
inline constexpr TypeSet kTypeArray = 32;
inline constexpr TypeSet kTypeObject = 64;
inline constexpr TypeSet kAnyType = 127;

// The bit of an exact, lower-case type name; 0 for any other text.
TypeSet type_name_bit(std::string_view name);

}  // namespace vt::jcover
