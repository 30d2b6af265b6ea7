// A BSSID list from the driver: the walker and the IE iterator must stay inside the buffer.
#include <cstdlib>
#include <vector>

#include "adapter/BssidList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> buf(data, data + size);  // exactly sized, so ASan sees overreads
    CBssidListWalker walker(buf.data(), buf.size());
    BssidEntry entry;
    unsigned sum = 0;
    while (walker.Next(entry)) {
        if (entry.Offset + entry.Fixed.Length > buf.size()) std::abort();
        CIeIterator it(entry);
        InfoElement ie;
        while (it.Next(ie))
            for (unsigned i = 0; i < ie.Length; ++i) sum += ie.pData[i];
    }
    if (walker.Walked() > walker.NumberOfItems()) std::abort();
    asm volatile("" : : "r"(sum));  // keep the element reads
    return 0;
}
