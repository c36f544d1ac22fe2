#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vantik {

class MessageBox;

// Asks for a new position for the axis counter. Neither button answers Enter or Esc; OK is
// true only when the operator confirmed a position in range.
class dlgSetPosition : public QDialog {
    Q_OBJECT

public:
    dlgSetPosition(MessageBox& messages, QWidget* parent);

    bool OK = false;
    QLineEdit* txtNewPosition;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void okClicked();

    MessageBox& messages_;
};

} // namespace vantik
