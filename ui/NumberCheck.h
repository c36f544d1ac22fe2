#pragma once

#include "FieldRules.h"

#include <cstdint>

class QLineEdit;

namespace vantik {

// Puts the operator back into a refused field: an enabled field gets the focus with its whole
// text selected, so that typing replaces it. The text is never changed.
void SelectForRetyping(QLineEdit* ctlText);

// NumberAccepted on the text of ctlText; on a refusal, SelectForRetyping.
bool NumberCheck(QLineEdit* ctlText, std::int32_t lLow, std::int32_t lHigh);

} // namespace vantik
