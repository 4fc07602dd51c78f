#pragma once

#include "GS/UniString.hpp"

// windows.h maps LoadString to its own function; this one is the add-on's.
#undef LoadString

// String `index` (1 to 12) of the message list, read afresh on every call.
GS::UniString LoadString(short index);
