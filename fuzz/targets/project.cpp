// The host's project file, and the model text it carries; what parses is written back the same.
#include "ProjectFile.hpp"
#include "SafWorkbook/StructuralModel.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Host::ProjectData project;
    std::string error;
    if (Host::ParseProject(bytes, "fuzz.project", project, error)) {
        Host::ProjectData again;
        if (!Host::ParseProject(Host::FormatProject(project), "again.project", again, error))
            std::abort();
    }
    // The model text on its own, also when the project around it is damaged.
    SafWorkbook::StructuralModel model;
    SafWorkbook::ParseModel(project.modelText.empty() ? bytes : std::string_view(project.modelText), model,
                            error);
    return 0;
}
