// Registry files (.reg) as the machine's registry stand-in reads them; a parsed document also
// survives being written and read again.
#include "GSPref/RegistryFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace GSPref::RegistryFile;
    Document document;
    ParseError error;
    if (!Parse(std::string_view(reinterpret_cast<const char*>(data), size), document, error))
        return 0;
    const std::string text = Serialize(document);
    Document again;
    if (!Parse(text, again, error) || Serialize(again) != text)
        std::abort();
    return 0;
}
