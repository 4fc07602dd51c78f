#pragma once

#include "IO/Location.hpp"

#include <optional>

// The TRIQ Engineer executable of the installation registered last under SOFTWARE\TRIQ, when that
// file exists; nothing otherwise. Reads the registry and tests the file afresh on every call.
std::optional<IO::Location> LocateTriqEngineer();
