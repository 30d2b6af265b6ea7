/*
 * Serves the group list of the current process from the machine description. openProcessToken
 * takes a snapshot of the configured user's groups and the requested access, and
 * getTokenInformation later lays that snapshot out in the caller's buffer. Access is judged only
 * at the query, so opening succeeds even without the query right.
 */
#include "platform/system/Token.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/system/MachineInfo.h"
#include "platform/system/OsVersion.h"

namespace zentrel::sys {

struct Token::State {
    std::uint32_t access = 0;
    bool failQuery = false;
    std::vector<std::pair<Sid, std::uint32_t>> groups;
};

// Defined here because unique_ptr needs the complete State to destroy it.
Token::Token() = default;
Token::~Token() = default;
Token::Token(Token&&) noexcept = default;
Token& Token::operator=(Token&&) noexcept = default;
bool Token::isOpen() const {
    return state_ != nullptr;
}
void Token::close() {
    state_.reset();
}

Error openProcessToken(void* process, std::uint32_t access, Token& out) {
    if (process != currentProcess()) return kInvalidHandle;
    const MachineInfo info = machineInfo();
    auto state = std::make_unique<Token::State>();
    state->access = access;
    state->failQuery = info.user.failTokenQuery;
    for (const auto& g : info.user.groups) {
        // A group whose SID text does not parse is left out of the token.
        if (auto sid = parseSid(g.sid)) state->groups.emplace_back(*sid, g.attributes);
    }
    out.state_ = std::move(state);
    return kOk;
}

Error getTokenInformation(const Token& token, std::uint32_t infoClass, void* buffer, std::uint32_t length,
                          std::uint32_t* returnLength) {
    if (!token.isOpen()) return kInvalidHandle;
    if (!returnLength || infoClass != kTokenGroupsClass) return kInvalidParameter;
    const Token::State& st = *token.state_;
    if (!(st.access & kTokenQuery) || st.failQuery) return kAccessDenied;

    const std::size_t n = st.groups.size();
    // Room for one entry is kept even with no groups, like the struct's one-element array. On a
    // 64-bit build the single group S-1-5-32-544 needs 8 + 16 for the entry + 16 for the SID = 40
    // bytes.
    const std::size_t entries = offsetof(TokenGroups, groups) + (n ? n : 1) * sizeof(SidAndAttributes);
    std::size_t needed = entries;
    for (const auto& g : st.groups) needed += sidLength(g.first);
    *returnLength = static_cast<std::uint32_t>(needed);
    if (!buffer || length < needed) return kInsufficientBuffer;

    auto* base = static_cast<std::uint8_t*>(buffer);
    std::memset(base, 0, needed);
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    std::memcpy(base, &count, sizeof count);
    std::size_t sidOffset = entries;
    for (std::size_t i = 0; i < n; ++i) {
        const Sid& sid = st.groups[i].first;
        // The entry points into this buffer, so the list is valid only while the buffer stays
        // where it is.
        SidAndAttributes entry{reinterpret_cast<Sid*>(base + sidOffset), st.groups[i].second};
        std::memcpy(base + offsetof(TokenGroups, groups) + i * sizeof(SidAndAttributes), &entry,
                    sizeof entry);
        std::memcpy(base + sidOffset, &sid, sidLength(sid));
        sidOffset += sidLength(sid);
    }
    return kOk;
}

}  // namespace zentrel::sys
