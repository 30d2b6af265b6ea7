// A BSSID list from the driver, turned into the site survey's rows: the element walk must stay
// inside the list, the entry, its IEs and each element, whatever the counts claim.
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/SurveyRows.h"

namespace {
std::string Text(unsigned) {
    return "t";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> buf(data, data + size);  // exactly sized, so ASan sees overreads
    std::vector<SurveyRow> rows;
    BuildSurveyRows(buf.data(), buf.size(), rows, Text);
    for (const SurveyRow& row : rows) {
        if (row.ulOffset + row.head.Length > buf.size()) std::abort();
        const int kind = SurveyAuthKind(row.cells[SURVEY_COL_AUTHENTICATION]);
        if (kind < 0 || kind > 5) std::abort();
        if (row.cells[SURVEY_COL_SSID].size() > 32) std::abort();
    }
    return 0;
}
