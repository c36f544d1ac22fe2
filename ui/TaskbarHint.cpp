#include "TaskbarHint.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace vantik {
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A normal window out of the taskbar is no focus target of its own for some window managers
// (openbox): they give it no focus when it opens and none back when a box over it closes.
// The window asks for it then, as the operator expects.
class ActivationRequest : public QObject {
public:
    explicit ActivationRequest(QWidget* window)
        : QObject(window)
        , window_(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Asked once the event is over: a closing box unblocks the window before it is unmapped,
        // and a request before the unmap would give the focus to the box.
        if (watched == window_ &&
            (event->type() == QEvent::Show || event->type() == QEvent::WindowUnblocked))
            QTimer::singleShot(0, window_, [window = window_] {
                if (!window->isActiveWindow())
                    window->activateWindow();
            });
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
};

} // namespace

void KeepOutOfTaskbar(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The offscreen platform answers too, without a connection.
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_atom_t skip[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                               internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    // Before the window is mapped its state is ours to set; Qt adds its own states to it.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND,
                        static_cast<xcb_window_t>(window->winId()),
                        internAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, skip);
    xcb_flush(connection);
    new ActivationRequest(window);
}

} // namespace vantik
