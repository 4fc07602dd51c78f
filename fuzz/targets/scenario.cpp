// Dialog scenarios (--script): parsed into a driver.
#include "DialogDrivers/DialogDrivers.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    // Neither the driver nor `error` is checked: refusing a malformed scenario is as acceptable as
    // parsing it, so only a crash counts.
    auto driver = DG::CreateScriptedDriver(text, "fuzz.txt", error);
    (void)driver;
    return 0;
}
