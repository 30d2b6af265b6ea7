#pragma once
// A PKCS#12 bundle as an exporter that asks for a huge iteration count would write it: the same
// bundle with that count for its MAC, or for the key derivation of its shrouded key. Nothing is
// derived to make it (the MAC no longer fits, which only a derivation would find out).
#include <string>

namespace zentrel::test {

std::string costlyPkcs12(const std::string& der, long iterations, bool mac);

}  // namespace zentrel::test
