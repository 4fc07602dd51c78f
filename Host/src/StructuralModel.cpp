/*
 * Converts between model text and the workbook library's model type, and writes a workbook from
 * such text; the text is parsed anew on each call and no state is kept.
 */
#include "StructuralModel.hpp"

#include "SafWorkbook/SafWorkbook.hpp"
#include "SafWorkbook/StructuralModel.hpp"

namespace Host {

std::string SampleModelText() {
    return SafWorkbook::SerializeModel(SafWorkbook::SampleModel());
}

bool CheckModelText(std::string_view text, std::string& error) {
    SafWorkbook::StructuralModel model;
    return SafWorkbook::ParseModel(text, model, error);
}

bool WriteModelWorkbook(std::string_view modelText, const std::string& translatorUtf8,
                        const std::filesystem::path& file, std::string& error) {
    SafWorkbook::StructuralModel model;
    // Parsing comes first, so text that fails to parse never reaches the writer.
    if (!SafWorkbook::ParseModel(modelText, model, error))
        return false;
    return SafWorkbook::WriteSafWorkbook(model, translatorUtf8, file, error);
}

} // namespace Host
