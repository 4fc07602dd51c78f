// What the host asks of the system, in one place per platform: HostPlatformLinux.cpp and
// HostPlatformWindows.cpp (which also hold ModuleLibrary's loader calls and the program's entry
// point). The drivers have no platform #if; only the path and text helpers shared with the unit tests
// (HostText) convert per platform.
#pragma once

#include "GS/Definitions.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

// Kernel handles on Windows, file descriptors elsewhere; -1 when the count cannot be had.
Int64 OpenOsHandleCount();

// Whether two file names name the same file, as the file system compares them.
bool SameFileName(std::string_view left, std::string_view right);

void SetEnvironment(const char* name, const std::filesystem::path& value);
void SetEnvironment(const char* name, const std::string& value);

std::FILE* OpenForWriting(const std::filesystem::path& file);

// The name of the default exchange folder inside the temporary folder.
std::string ExchangeFolderName();

// True where the per-user dialog data lives in the system's user registry (Windows), so the host
// has no file to choose for it.
bool UserDataInSystemRegistry();

// The folder of the addon-host program.
std::filesystem::path ProgramFolder();

// The program: the platform's entry point hands it the arguments in UTF-8 (Main.cpp).
int RunHostProgram(const std::vector<std::string>& arguments);

} // namespace Host
