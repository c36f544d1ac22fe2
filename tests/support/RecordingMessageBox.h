#pragma once

#include "MessageBox.h"
#include "Messages.h"

#include <QList>

namespace vantik::test {

// Test double for the message box: records what would have been shown and returns at once,
// as if OK had been pressed.
class RecordingMessageBox final : public MessageBox {
public:
    void show(const Message& message) override { shown.append(message); }
    QList<Message> shown;
};

} // namespace vantik::test
