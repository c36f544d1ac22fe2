#pragma once

#include <QString>
#include <memory>

namespace vantik {

// A simulated controller killed by SIGKILL cannot remove its port link, and the number of its
// pseudo-terminal is then free for the next terminal that anyone opens: the link would lead
// into somebody's shell. So vantik-sim keeps a record beside the link, <link>.sim, that names
// the device it publishes and that it holds locked for as long as it runs. The kernel drops the
// lock with the process, however it ends; a record whose lock nobody holds marks the link as
// abandoned. Links made by hand have no record and are taken as they are.

enum class SimulatorClaimState {
    None,      // no simulator's record names the device the link leads to
    Served,    // the simulator that published the link still runs
    Abandoned, // the simulator that published the link has ended without removing it
};

// Looks at the record beside linkPath; the device is not opened.
SimulatorClaimState SimulatorClaimOn(const QString& linkPath);

// The record held by a running simulator.
class SimulatorClaim {
public:
    // Claims linkPath for devicePath. Fails, with the reason in *error, while another running
    // simulator holds the claim. A link that the claim's last holder left behind, still leading
    // where its record said, is removed: it is not anyone's link any more.
    static std::unique_ptr<SimulatorClaim> Take(const QString& linkPath,
                                                const QString& devicePath, QString* error);
    // Removes the record.
    ~SimulatorClaim();
    SimulatorClaim(const SimulatorClaim&) = delete;
    SimulatorClaim& operator=(const SimulatorClaim&) = delete;

    // Names another device, before the link is pointed at it.
    bool setDevice(const QString& devicePath);

private:
    SimulatorClaim(int fd, QString recordPath);

    int fd_;
    QString recordPath_;
};

} // namespace vantik
