// The project's structural model, as far as the host needs it: the sample project, the model's
// text form inside the project file, and the SAF workbook that SaveProjectAs writes. Every use of
// the workbook library goes through here.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace SafWorkbook {
struct StructuralModel;
}

namespace Host {

// The model, read once when the project opens and kept for every save after it.
class ProjectModel {
public:
    ProjectModel();
    ~ProjectModel();
    ProjectModel(const ProjectModel&) = delete;
    ProjectModel& operator=(const ProjectModel&) = delete;

    // The embedded sample project's model; answers its text form.
    std::string UseSample();

    // False with a message, and the model unchanged, when `text` is not a model's text form.
    bool Read(std::string_view text, std::string& error);

    // Writes the model as an SAF workbook that names `translatorUtf8`.
    bool WriteWorkbook(const std::string& translatorUtf8, const std::filesystem::path& file,
                       std::string& error) const;

private:
    std::unique_ptr<SafWorkbook::StructuralModel> model;
};

} // namespace Host
