#pragma once

#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QString;
class QTimer;
class QWidget;

namespace vantik {

// The controls of the main window that the logic reads and writes, by their window names.
// The main window owns and lays them out; tests can make them without it.
struct WindowFields {
    QComboBox* cmbCommport = nullptr; // "Port 1".."Port 5", item data 1..5
    QComboBox* cmbAxis = nullptr;     // "Axis 1".."Axis 6", item data 1..6
    QComboBox* cmbOrg = nullptr;      // "ORG 1".."ORG 5", item data 1..5
    QLineEdit* txtLSpeed = nullptr;
    QLineEdit* txtRate = nullptr;
    QLineEdit* txtSpeed = nullptr;
    QLineEdit* txtStep = nullptr;
    QLineEdit* txtStatus = nullptr;              // read-only display
    QLineEdit* txtPosition = nullptr;            // read-only display
    std::array<QRadioButton*, 3> optMoveStyle{}; // continuous, step, origin
    std::array<QPushButton*, 2> btnMove{};       // 0: plus, 1: minus
    QPushButton* btnStop = nullptr;
    QPushButton* btnSetPosition = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* Timer1 = nullptr;
};

// Creates every field as a child of owner, named and filled as the window has it: list entries
// with their item data, captions, alignment, read-only displays, empty texts, Timer1 stopped.
WindowFields CreateWindowFields(QWidget* owner);

// The item data of the selected entry of a list.
int SelectedItemData(const QComboBox* list);

// The index of the checked option of optMoveStyle, or -1 when none is.
int SelectedMoveStyle(const WindowFields& fields);

// Writes a display (txtStatus, txtPosition) only when its text changes: the refresh rewrites
// them many times a second, and an unchanged text must neither repaint nor drop what the
// operator has selected in it.
void ShowText(QLineEdit* display, const QString& text);

} // namespace vantik
