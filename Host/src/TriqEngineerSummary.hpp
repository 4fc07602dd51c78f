// What the host tells of the program the open command started: TRIQ Engineer runs apart from the
// host and cannot write to its terminal, so it leaves a summary of each start in its start log
// (one JSON object a line), which the host names and, when a person is watching, shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Host {

// TRIQ Engineer's start log: the file TRIQ_ENGINEER_LOG names, else TriqEngineer-starts.log beside
// the program.
std::filesystem::path TriqEngineerStartLog(const std::filesystem::path& application);

// The time as the start log writes it (UTC, milliseconds: 2027-01-02T10:05:33.123Z); such texts
// sort as the times do.
std::string UtcTimeText(std::chrono::system_clock::time_point time);

// The summary of the first start in `logBytes` at or after `since` whose only argument is
// `workbookUtf8`, as lines for the terminal; nothing when there is none yet.
std::optional<std::string> FindStartSummary(std::string_view logBytes, std::string_view since,
                                            std::string_view workbookUtf8);

} // namespace Host
