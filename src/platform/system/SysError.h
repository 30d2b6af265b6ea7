#pragma once
// Host error codes the system stand-ins report (the values the system compares with).
#include <cstdint>

namespace zentrel::sys {

using Error = std::uint32_t;
inline constexpr Error kOk = 0;
inline constexpr Error kFileNotFound = 2;          // ERROR_FILE_NOT_FOUND
inline constexpr Error kAccessDenied = 5;          // ERROR_ACCESS_DENIED
inline constexpr Error kInvalidHandle = 6;         // ERROR_INVALID_HANDLE
inline constexpr Error kInvalidData = 13;          // ERROR_INVALID_DATA
inline constexpr Error kGenFailure = 31;           // ERROR_GEN_FAILURE
inline constexpr Error kInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr Error kCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
inline constexpr Error kInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr Error kAlreadyExists = 183;       // ERROR_ALREADY_EXISTS
inline constexpr Error kNoMoreItems = 259;         // ERROR_NO_MORE_ITEMS
inline constexpr Error kNotOwner = 288;            // ERROR_NOT_OWNER

}  // namespace zentrel::sys
