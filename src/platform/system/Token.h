#pragma once
// The process token: its group list, from the user of machine.json, with the host's buffer
// semantics (the caller's buffer, the size needed when it is too small).
#include <cstdint>
#include <memory>

#include "platform/system/Sid.h"
#include "platform/system/SysError.h"

namespace zentrel::sys {

inline constexpr std::uint32_t kTokenQuery = 0x0008;
inline constexpr std::uint32_t kTokenGroupsClass = 2;  // TokenGroups

struct SidAndAttributes {
    Sid* sid;  // points into the same buffer
    std::uint32_t attributes;
};
// The group list as the query writes it: the count, `groupCount` entries, then the SIDs.
struct TokenGroups {
    std::uint32_t groupCount;
    SidAndAttributes groups[1];
};

// An open token (HANDLE). Move-only; closes itself.
class Token {
public:
    Token();
    ~Token();
    Token(Token&&) noexcept;
    Token& operator=(Token&&) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    bool isOpen() const;
    void close();

    struct State;
    std::unique_ptr<State> state_;
};

// OpenProcessToken for the current process (currentProcess()); kInvalidHandle otherwise.
Error openProcessToken(void* process, std::uint32_t access, Token& out);
// GetTokenInformation. *returnLength gets the size written, or the size needed together with
// kInsufficientBuffer when `length` is too small. Only the group list is served
// (kInvalidParameter otherwise); kAccessDenied when the token was not opened for query or
// machine.json says the query fails.
Error getTokenInformation(const Token& token, std::uint32_t infoClass, void* buffer, std::uint32_t length,
                          std::uint32_t* returnLength);

}  // namespace zentrel::sys
