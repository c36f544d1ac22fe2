#pragma once

#include "CommandSet.h"
#include "LineChoice.h"
#include "MoveOrders.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantik::cli {

enum class Command {
    Status,
    Position,
    Step,
    Origin,
    Jog,
    Stop,
    SetPosition,
    Wait,
    MoveTo,
    MoveBy,
    Goto,
    Profile, // the axis profile; needs no controller
    Axis, // the shell's: select another axis for the lines that follow
    Ports,
    Shell,
};

// One command with everything it needs, its numbers checked and written as plain decimal.
struct Request {
    Command command = Command::Status;
    LineChoice target;
    int axis = 1;
    // --axis 1,2,3 (status, position, wait, stop): every axis in the order given, axis being
    // the first; empty for one axis.
    std::vector<int> axes;
    MoveOrder order;                      // a movement's; the speed for every command
    std::int32_t position = 0;            // set-position
    bool noWait = false;                  // a move answers once it has been sent
    std::optional<double> jogSeconds;     // jog --for; none: until interrupted
    std::optional<double> timeoutSeconds; // step, origin, wait --timeout; none: their default
    bool json = false;
};

// A movement, or a preset: not for an axis that is moving.
bool ChangesTheAxis(Command command);

// Whether command takes an axis list.
bool TakesAxisList(Command command);

// The name a command has on the command line and in the shell.
QString CommandWord(Command command);

} // namespace vantik::cli
