#include "OwedReply.h"

#include <QFile>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <tuple>

namespace vantik {
namespace {

// The device, and when its node was made: a pseudo-terminal or an adapter plugged in afresh
// comes back under the same name and number, but carries nothing of the old line.
using Key = std::tuple<QString, dev_t, std::int64_t>;

struct Owed {
    std::mutex mutex;
    std::map<Key, OwedReply> byDevice;
};

Owed& owed()
{
    static Owed registry;
    return registry;
}

std::optional<Key> keyOf(const DeviceIdentity& device)
{
    struct stat node {};
    if (::stat(QFile::encodeName(device.path).constData(), &node) != 0)
        return std::nullopt;
    return Key{device.path, device.number,
               std::int64_t(node.st_ctim.tv_sec) * 1000000000 + node.st_ctim.tv_nsec};
}

} // namespace

bool OwedReply::EndedBy(const QByteArray& bytes)
{
    for (const char byte : bytes) {
        if (byte == '\r' && !statusByteDue)
            return true;
        // A line feed first is the end of the reply before, sent CR LF.
        if (byte != '\n')
            statusByteDue = false;
    }
    return false;
}

void NoteOwedReply(const DeviceIdentity& device, const OwedReply& reply)
{
    const std::optional<Key> key = keyOf(device);
    if (!key) // the node is gone, and its line with it
        return;
    Owed& all = owed();
    const std::lock_guard lock(all.mutex);
    all.byDevice.insert_or_assign(*key, reply);
}

std::optional<OwedReply> OwedReplyOn(const DeviceIdentity& device)
{
    const std::optional<Key> key = keyOf(device);
    if (!key)
        return std::nullopt;
    Owed& all = owed();
    const std::lock_guard lock(all.mutex);
    const auto found = all.byDevice.find(*key);
    if (found == all.byDevice.end())
        return std::nullopt;
    if (std::chrono::steady_clock::now() >= found->second.quietBy) {
        all.byDevice.erase(found);
        return std::nullopt;
    }
    return found->second;
}

void ForgetOwedReply(const DeviceIdentity& device)
{
    const std::optional<Key> key = keyOf(device);
    Owed& all = owed();
    const std::lock_guard lock(all.mutex);
    if (key)
        all.byDevice.erase(*key);
    // Those whose time has passed go too, so that the list stays short.
    std::erase_if(all.byDevice, [now = std::chrono::steady_clock::now()](const auto& entry) {
        return now >= entry.second.quietBy;
    });
}

} // namespace vantik
