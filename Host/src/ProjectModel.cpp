/*
 * Hands each call on to the SafWorkbook library and keeps the one model between them.
 */
#include "ProjectModel.hpp"

#include "SafWorkbook/SafWorkbook.hpp"
#include "SafWorkbook/StructuralModel.hpp"

namespace Host {

ProjectModel::ProjectModel() : model(std::make_unique<SafWorkbook::StructuralModel>()) {}

// Defined here, where StructuralModel is complete; the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
ProjectModel::~ProjectModel() = default;

std::string ProjectModel::UseSample() {
    *model = SafWorkbook::SampleModel();
    return SafWorkbook::SerializeModel(*model);
}

bool ProjectModel::Read(std::string_view text, std::string& error) {
    SafWorkbook::StructuralModel parsed;
    // Parsing fills a local, so bad text leaves the model as it was.
    if (!SafWorkbook::ParseModel(text, parsed, error))
        return false;
    *model = std::move(parsed);
    return true;
}

bool ProjectModel::WriteWorkbook(const std::string& translatorUtf8, const std::filesystem::path& file,
                                 std::string& error) const {
    return SafWorkbook::WriteSafWorkbook(*model, translatorUtf8, file, error);
}

} // namespace Host
