#include "NumberCheck.h"

#include "NumberReading.h"

#include <QLineEdit>
#include <algorithm>

namespace vantik {

bool NumberAccepted(QStringView text, std::int32_t lLow, std::int32_t lHigh)
{
    const bool hasControl = std::any_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    const double value = NumberValue(text);
    return !hasControl && value >= lLow && value <= lHigh && !text.contains(u'.') &&
           IsNumeric(text);
}

bool NumberCheck(QLineEdit* ctlText, std::int32_t lLow, std::int32_t lHigh)
{
    const QString text = ctlText->text();
    if (NumberAccepted(text, lLow, lHigh))
        return true;
    if (ctlText->isEnabled()) {
        ctlText->setFocus(Qt::OtherFocusReason);
        ctlText->setSelection(0, int(text.size()));
    }
    return false;
}

} // namespace vantik
