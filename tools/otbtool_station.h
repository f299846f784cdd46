#pragma once

#include <QStringList>

namespace orvant::tools {

// otbtool station show|lock|unlock: the system-wide settings of a classroom computer.
// Returns the exit code (0 success, 1 failure, 2 wrong call).
int runStation(const QStringList &args);
// The lines of the usage text that describe these commands.
extern const char kStationUsage[];

} // namespace orvant::tools
