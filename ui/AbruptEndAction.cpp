/*
 * Keeps one action per process and ties it to both atexit and fatal Qt messages. Whichever comes
 * first takes the action out of a shared pointer, so the other finds nothing to run. The
 * destructor empties that pointer and puts the former message handler back.
 */
#include "AbruptEndAction.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>
#include <cstdlib>
#include <utility>

namespace vantik {
namespace {

std::function<void()>* armed = nullptr;
QtMessageHandler previousHandler = nullptr;

void runOnce()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!armed || !app || QThread::currentThread() != app->thread())
        return;
    // Emptied before the call, so a fatal message raised inside the action cannot start it again.
    std::function<void()>* action = std::exchange(armed, nullptr);
    (*action)();
    delete action;
}

extern "C" void runAtExit()
{
    runOnce();
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The default handler aborts on a fatal message: the action goes first.
    if (type == QtFatalMsg)
        runOnce();
    previousHandler(type, context, text);
}

} // namespace

AbruptEndAction::AbruptEndAction(std::function<void()> action)
{
    // atexit has no undo, so it is registered once, however many objects follow.
    static const bool registered = std::atexit(runAtExit) == 0;
    if (armed || previousHandler || !registered)
        return;
    armed = new std::function<void()>(std::move(action));
    previousHandler = qInstallMessageHandler(handleMessage);
    armedHere_ = true;
}

AbruptEndAction::~AbruptEndAction()
{
    if (!armedHere_)
        return;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    delete std::exchange(armed, nullptr);
}

} // namespace vantik
