// A generic plugin, loaded into any Qt program with QT_QPA_GENERIC_PLUGINS=benchshownprobe:
// once the first top-level window has been exposed and painted, it writes
// "shown <CLOCK_MONOTONIC ns>\t<peak RSS so far, kB>\t<txtStatus text>\t<txtPosition text>"
// on standard output ("-" for a field the program lacks) and makes the program quit. The
// benchmark times start-up with it without code of its own in the program measured.

#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QWindow>
#include <ctime>
#include <unistd.h>

namespace {

QByteArray fieldText(const char* name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (const auto* field = top->findChild<QLineEdit*>(QLatin1String(name)))
            return field->text().toUtf8();
    }
    return "-";
}

// VmHWM: the peak so far, before whatever the program does on its way out.
QByteArray peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "-";
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0);
    }
    return "-";
}

class ShownProbe : public QObject {
public:
    ShownProbe() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose)
            return false;
        const auto* window = qobject_cast<QWindow*>(watched);
        if (!window || !window->isTopLevel() || !window->isExposed())
            return false;
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued: the window paints its first frame in the handler that runs after this filter.
        QMetaObject::invokeMethod(this, &ShownProbe::report, Qt::QueuedConnection);
        return false;
    }

private:
    void report()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const QByteArray line = "shown " +
                                QByteArray::number(qint64(now.tv_sec) * 1000000000 + now.tv_nsec) +
                                '\t' + peakResidentKb() + '\t' + fieldText("txtStatus") + '\t' +
                                fieldText("txtPosition") + '\n';
        (void)!::write(STDOUT_FILENO, line.constData(), static_cast<size_t>(line.size()));
        QCoreApplication::quit();
    }
};

class ShownProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ShownProbe.json")

public:
    QObject* create(const QString& key, const QString&) override
    {
        return key.compare(QLatin1String("benchshownprobe"), Qt::CaseInsensitive) == 0
                   ? new ShownProbe
                   : nullptr;
    }
};

} // namespace

#include "ShownProbe.moc"
