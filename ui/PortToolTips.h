#pragma once

#include <QObject>

class QComboBox;

namespace vantik {

// Gives each entry of the port list (item data: the port number) the tool tip of its route,
// now and each time the list opens, since links come and go while the program runs.
class PortToolTips : public QObject {
public:
    explicit PortToolTips(QComboBox* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QComboBox* list_;
};

} // namespace vantik
