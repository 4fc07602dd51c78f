// "Open in TRIQ Engineer...": saves the model as an SAF workbook in the host's exchange folder and
// starts TRIQ Engineer on it.
#pragma once

#include "IO/Location.hpp"

// 0 when TRIQ Engineer was started; kResultOpenFailed for failures the add-on finds itself; the
// host's own code when the save or the launch fails. Every failure shows exactly one alert.
GSErrCode OpenInTriqEngineer();

// Asks the host to save the project at `fileLocation` as an SAF file with the stored translator;
// the host's answer, 0 when the file was written.
GSErrCode ExportSafFile(const IO::Location& fileLocation);
