#pragma once
// "CCX2Control", the one REG_DWORD of the adapter key: bit 0 CCX 2.0 extensions, bit 1 CCKM;
// the rest is passed through to the driver.
#include <cstdint>

#include "platform/registry/Registry.h"

inline constexpr std::uint32_t CCX2_ENABLED = 0x1;
inline constexpr std::uint32_t CCX2_CCKM = 0x2;

// TRUE and the first four bytes of the data as a little-endian word (missing bytes count as 0);
// FALSE when the value cannot be read, leaving *pulValue unchanged.
int ReadCcx2Control(const zentrel::reg::Key& key, std::uint32_t* pulValue);
// The same with a missing value read as 0.
std::uint32_t GetCcx2Control(const zentrel::reg::Key& key);
