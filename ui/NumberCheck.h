#pragma once

#include <QStringView>
#include <cstdint>

class QLineEdit;

namespace vantik {

// Whether text is a number in lLow..lHigh written without a full stop. A text with a control
// character in it is never accepted: a carriage return would end the command it goes into.
bool NumberAccepted(QStringView text, std::int32_t lLow, std::int32_t lHigh);

// As NumberAccepted on the text of ctlText. On a refusal an enabled field gets the focus with
// its whole text selected, so that typing replaces it. The text is never changed.
bool NumberCheck(QLineEdit* ctlText, std::int32_t lLow, std::int32_t lHigh);

} // namespace vantik
