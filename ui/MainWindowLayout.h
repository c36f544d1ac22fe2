#pragma once

#include "WindowFields.h"

class QWidget;

namespace vantik {

// Puts the fields into their frames and places, adds the frames and labels, and sets the
// window's caption, size, colours of the displays and tab order.
void LayOutMainWindow(QWidget* window, const WindowFields& fields);

} // namespace vantik
