#include "ProgramSide.h"
#include "PublishedController.h"

#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using vantik::test::ProgramSide;

class PublishedControllerTest : public QObject {
    Q_OBJECT

private slots:
    // A program that opened the port the moment its link appeared lost its first commands
    // from the log when the log was switched on after the link: a test that compares
    // traffic then saw it begin half-way, on a loaded machine.
    void logsTheFirstCommandOfAProgramThatOpensAtOnce()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("port1"));
        vantik::sim::SimOptions options;
        options.port = 1;
        // Said from the serving thread too.
        std::mutex saying;
        QList<QByteArray> said;
        const auto saidSoFar = [&] {
            std::lock_guard<std::mutex> lock(saying);
            return said;
        };
        QByteArray reply;
        vantik::sim::PublishedController published(options, link, [&](const QByteArray& line) {
            {
                std::lock_guard<std::mutex> lock(saying);
                said << line;
            }
            // Inside the announcement: nothing else of the start-up has run yet.
            if (line.startsWith("link ")) {
                ProgramSide program(link);
                program.send("A1?S\r");
                reply = program.read(2);
            }
        });
        QString error;
        QVERIFY2(published.start(&error), qPrintable(error));
        QCOMPARE(reply, QByteArray("0\r"));
        QTRY_VERIFY_WITH_TIMEOUT(saidSoFar().contains("A1?S -> \"0\" CR"), 5000);
    }
};

QTEST_GUILESS_MAIN(PublishedControllerTest)
#include "PublishedControllerTest.moc"
