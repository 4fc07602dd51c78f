// The SAF translator chosen for export, kept in the project as one add-on object
// ("TRIQExportTranslatorName") whose content is the name as the host's channels write it.
#pragma once

#include "GS/UniString.hpp"

#include <optional>

// The stored name, or nothing when the project holds none or it cannot be read.
std::optional<GS::UniString> LoadTranslatorName();

// Stores `name`, creating the object on the first save; a failure stores nothing and is not
// reported.
void SaveTranslatorName(const GS::UniString& name);
