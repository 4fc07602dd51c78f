// Ids of the add-on's resources and its own result codes.
#pragma once

#include "GS/Definitions.hpp"

constexpr Int16 kAddOnInfoStringsId = 32000;
constexpr Int16 kMessageStringsId = 32300;
constexpr Int16 kMenuStringsId = 32500;
constexpr Int16 kMenuPromptStringsId = 32600;
constexpr Int16 kInformationDialogId = 7000;
constexpr Int16 kExportSettingsDialogId = 7001;

constexpr GSErrCode kResultOpenFailed = -7003;
constexpr GSErrCode kResultCancelled = -7004;
