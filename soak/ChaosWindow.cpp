// vantik-chaos-window: the real window, offscreen, as an operator at a chaos run drives it.
// It opens port 1 as the program does and takes one request a line on standard input,
// "ID step N", "ID jog +|- MS", "ID stop", "ID reconnect" or "ID show", and answers each with
// one JSON line: {"id", "position", "status", "boxes"}, the fields as shown and the boxes
// shown since the last answer. A stop or show that comes while another request runs is served
// at once, from inside that request's wait, as a click there would be; any other is refused.
// SIGTERM, SIGINT, SIGHUP and SIGQUIT end it as they end the program.

#include "MessageBox.h"
#include "TerminationSignals.h"
#include "VantikControl.h"
#include "WindowFields.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace vantik;

namespace {

class ShownBoxes final : public MessageBox {
public:
    void show(const Message& message) override { texts.append(message.text); }
    QJsonArray take()
    {
        QJsonArray shown;
        for (const QString& text : std::exchange(texts, {}))
            shown.append(text);
        return shown;
    }

private:
    QStringList texts;
};

class Operator {
public:
    explicit Operator(VantikControl& window, ShownBoxes& boxes)
        : window_(window)
        , boxes_(boxes)
    {
    }

    void take(const QByteArray& line)
    {
        const QList<QByteArray> words = line.simplified().split(' ');
        const QByteArray id = words.value(0);
        const QByteArray what = words.value(1);
        const WindowFields& f = window_.fields();
        if (what == "stop") {
            f.btnStop->click();
            return answer(id);
        }
        if (what == "show")
            return answer(id);
        if (busy_)
            return answer(id, QStringLiteral("driver-busy"));
        busy_ = true;
        if (what == "step") {
            const int pulses = words.value(2).toInt();
            f.optMoveStyle[1]->click();
            f.txtStep->setText(QString::number(std::abs(pulses)));
            QPushButton* button = f.btnMove[pulses < 0 ? 1 : 0];
            QTest::mousePress(button, Qt::LeftButton);
            QTest::mouseRelease(button, Qt::LeftButton);
        } else if (what == "jog") {
            f.optMoveStyle[0]->click();
            QPushButton* button = f.btnMove[words.value(2) == "-" ? 1 : 0];
            QTest::mousePress(button, Qt::LeftButton);
            QElapsedTimer held;
            held.start();
            while (held.elapsed() < words.value(3).toInt())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QTest::mouseRelease(button, Qt::LeftButton);
        } else if (what == "reconnect") {
            // As the operator mends a broken link: the port chosen again.
            emit f.cmbCommport->activated(f.cmbCommport->currentIndex());
        } else {
            busy_ = false;
            return answer(id, QStringLiteral("unknown-request"));
        }
        busy_ = false;
        answer(id);
    }

private:
    void answer(const QByteArray& id, const QString& refused = {})
    {
        const WindowFields& f = window_.fields();
        QJsonObject a{{"id", QString::fromLatin1(id)},
                      {"position", f.txtPosition->text()},
                      {"status", f.txtStatus->text()},
                      {"boxes", boxes_.take()}};
        if (!refused.isEmpty())
            a.insert("error", refused);
        std::printf("%s\n", QJsonDocument(a).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
    }

    VantikControl& window_;
    ShownBoxes& boxes_;
    bool busy_ = false;
};

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QApplication app(argc, argv);
    QTemporaryDir profiles; // none: the run is in pulses
    ShownBoxes boxes;
    VantikControl window(&boxes, ProfileFiles{profiles.filePath(QStringLiteral("site.conf")),
                                              profiles.filePath(QStringLiteral("user.conf"))});
    TerminationSignals signalsEnd([&window] { window.EndOnRequest(); });
    window.show();
    const WindowFields& f = window.fields();
    // Fast moves, so that many fit into a run.
    f.txtLSpeed->setText(QStringLiteral("500"));
    f.txtRate->setText(QStringLiteral("20"));
    f.txtSpeed->setText(QStringLiteral("20000"));

    Operator op(window, boxes);
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            window.close();
            return;
        }
        pending.append(buffer, int(n));
        for (int end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            op.take(line);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
