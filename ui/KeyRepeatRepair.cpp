#include "KeyRepeatRepair.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace vantik {

KeyRepeatRepair::KeyRepeatRepair(QObject* parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

KeyRepeatRepair::~KeyRepeatRepair()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool KeyRepeatRepair::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->isAutoRepeat() || key->timestamp() == 0) // 0: no time from the display
        return false;
    if (event->type() == QEvent::KeyRelease) {
        releasedKey_ = key->key();
        releasedAt_ = key->timestamp();
        return false;
    }
    if (key->key() != releasedKey_ || key->timestamp() != releasedAt_)
        return false;
    QKeyEvent repeat(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                     key->nativeVirtualKey(), key->nativeModifiers(), key->text(), true,
                     key->count(), key->device());
    repeat.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(watched, &repeat);
    return true;
}

} // namespace vantik
