/*
 * Tests a field's text against a range and sends the operator back to it on refusal.
 */
#include "NumberCheck.h"

#include <QLineEdit>

namespace vantik {

void SelectForRetyping(QLineEdit* ctlText)
{
    // A disabled widget cannot take the focus.
    if (!ctlText->isEnabled())
        return;
    ctlText->setFocus(Qt::OtherFocusReason);
    ctlText->setSelection(0, int(ctlText->text().size()));
}

bool NumberCheck(QLineEdit* ctlText, std::int32_t lLow, std::int32_t lHigh)
{
    if (NumberAccepted(ctlText->text(), lLow, lHigh))
        return true;
    SelectForRetyping(ctlText);
    return false;
}

} // namespace vantik
