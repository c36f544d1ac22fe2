#include "KeyboardFocusLoss.h"

#include <QCoreApplication>
#include <QWidget>
#include <utility>
#include <xcb/xcb.h>

namespace vantik {

KeyboardFocusLoss::KeyboardFocusLoss(const QWidget* window, std::function<void()> lost)
    : window_(window)
    , lost_(std::move(lost))
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyboardFocusLoss::~KeyboardFocusLoss()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool KeyboardFocusLoss::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_FOCUS_OUT)
        return false;
    const auto* focusOut = reinterpret_cast<const xcb_focus_out_event_t*>(event);
    // Into a window inside it, or the pointer's: the keys still come here.
    if (focusOut->detail == XCB_NOTIFY_DETAIL_INFERIOR || focusOut->detail == XCB_NOTIFY_DETAIL_POINTER)
        return false;
    if (window_->internalWinId() != 0 && focusOut->event == window_->internalWinId())
        lost_();
    return false;
}

} // namespace vantik
