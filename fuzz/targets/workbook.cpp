// SAF workbooks (zip packages) as TRIQ Engineer reads and sums them up.
#include "WorkbookReader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TriqEngineer::Workbook workbook;
    std::string error;
    if (!TriqEngineer::ReadWorkbook(std::string(reinterpret_cast<const char*>(data), size), workbook, error,
                                    TriqEngineer::SummaryColumns))
        return 0;
    TriqEngineer::SafSummary summary;
    TriqEngineer::SummarizeSaf(workbook, summary, error);
    return 0;
}
