// The project's structural model, as far as the host needs it: the sample project, the model's
// text form inside the project file, and the SAF workbook that SaveProjectAs writes. Every use of
// the workbook library goes through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Host {

// The embedded sample project's model, in its text form.
std::string SampleModelText();

// False with a message when `text` is not a model's text form.
bool CheckModelText(std::string_view text, std::string& error);

// Writes the model of `text` as an SAF workbook that names `translatorUtf8`.
bool WriteModelWorkbook(std::string_view modelText, const std::string& translatorUtf8,
                        const std::filesystem::path& file, std::string& error);

} // namespace Host
