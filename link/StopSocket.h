#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

namespace vantik {

// Where the program holding a serial device takes Stop requests from other programs: a local
// socket beside the device's lock file, named by the device's inode (the one its flock locks),
// so that every link to a device leads to one socket. The holder binds it in the first of the
// directories that it may write to; a client looks in each, in the same order.
QStringList StopSocketPaths(const QString& devicePath); // empty when the device is not there

// The only request the socket carries, and the holder's two answers to it.
namespace stop_socket {
inline constexpr char kRequest[] = "stop\n";
inline constexpr char kStopped[] = "stopped\n";      // E has reached the port
inline constexpr char kNotDelivered[] = "not-delivered\n"; // the port could not take E
// How long a client waits for the holder's answer, from connecting.
inline constexpr std::chrono::milliseconds kAnswerLimit{500};
} // namespace stop_socket

} // namespace vantik
