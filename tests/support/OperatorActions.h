#pragma once

#include <QComboBox>

namespace vantik::test {

// Picks an entry of a list as the operator does: the handler runs even for the entry already
// selected.
inline void choose(QComboBox* list, int index)
{
    list->setCurrentIndex(index);
    emit list->activated(index);
}

} // namespace vantik::test
