#pragma once

#include "Message.h"

class QWidget;

namespace vantik {

// A modal box with a single OK button. The program shows the real one; tests record.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const Message& message) = 0;
};

class QtMessageBox final : public MessageBox {
public:
    static constexpr const char* kApplicationTitle = "Project1";
    explicit QtMessageBox(QWidget* parent = nullptr)
        : parent_(parent)
    {
    }
    void show(const Message& message) override;

private:
    QWidget* parent_;
};

} // namespace vantik
