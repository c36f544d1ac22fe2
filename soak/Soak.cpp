// vantik-soak: the real window against the simulated controller for a long run of step moves
// and timer refreshes, counting the exchanges that failed, the moves that ended anywhere but
// where they should, and how much resident memory grew after the first hundred moves.
//
// Moves go through the move buttons with the mouse, plus and minus in turn, mostly short ones
// and every fifth pair long enough for Timer1 to tick during the wait. Refreshes go through
// Timer1 and the window's own handler, the timer run back to back instead of every 300 ms.
// The controller is served unpaced unless --paced is given.

#include "Station.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace vantik;

namespace {

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool isQuery(const QByteArray& command)
{
    return command.endsWith("?IA") || command.endsWith("?IB") || command.endsWith("?S");
}

struct Counts {
    long moves = 0;
    long refreshes = 0;
    long exchanges = 0;
    long linkLost = 0;
    long wrongResults = 0;
};

class Soak {
public:
    Soak(int shortStep, int longStep, bool paced)
        : shortStep_(shortStep)
        , longStep_(longStep)
    {
        s_.controller.setPacedAt9600(paced);
        s_.start();
        s_.window->show();
        const WindowFields& f = s_.fields();
        // Fast moves: the highest speeds the fields allow and the steepest ramp.
        f.txtLSpeed->setText(QStringLiteral("9999"));
        f.txtRate->setText(QStringLiteral("1"));
        f.txtSpeed->setText(QStringLiteral("999999"));
        f.optMoveStyle[1]->click();
        // After the window's own handler, which refreshes.
        QObject::connect(f.Timer1, &QTimer::timeout, &ticks_, [this] {
            ++counts_.refreshes;
            if (ticks_.isRunning() && ++ticksSeen_ >= ticksWanted_)
                ticks_.quit();
        });
    }

    void move()
    {
        const WindowFields& f = s_.fields();
        const int button = counts_.moves % 2;
        const long pair = counts_.moves / 2;
        const int pulses = longStep_ > 0 && pair % 5 == 4 ? longStep_ : shortStep_;
        f.txtStep->setText(QString::number(pulses));
        QTest::mousePress(f.btnMove[button], Qt::LeftButton);
        QTest::mouseRelease(f.btnMove[button], Qt::LeftButton);
        ++counts_.moves;
        ++counts_.refreshes; // the one that ends every move
        position_ += button == 0 ? pulses : -pulses;
        if (f.txtPosition->text() != QString::number(position_) ||
            f.txtStatus->text() != QStringLiteral("Stoppage"))
            ++counts_.wrongResults;
        check();
    }

    void refresh(int times)
    {
        QTimer* timer = s_.fields().Timer1;
        ticksSeen_ = 0;
        ticksWanted_ = times;
        timer->setInterval(0);
        timer->start();
        if (times > 0)
            ticks_.exec();
        timer->stop();
        if (s_.fields().txtPosition->text() != QString::number(position_))
            ++counts_.wrongResults;
        check();
    }

    const Counts& counts() const { return counts_; }
    long failedExchanges() const { return long(s_.boxes.shown.size()); }
    void printBoxes() const
    {
        for (const Message& m : s_.boxes.shown)
            std::printf("  box: %s (%s)\n", qPrintable(m.text), qPrintable(m.title));
    }

private:
    // Counts what went over the line and forgets it, so that the record does not grow; a
    // broken link is counted and mended as an operator would, by choosing the port again.
    void check()
    {
        for (const QByteArray& command : s_.traffic())
            counts_.exchanges += isQuery(command);
        s_.controller.clearReceived();
        if (s_.window->link().bLinkReady())
            return;
        ++counts_.linkLost;
        QComboBox* ports = s_.fields().cmbCommport;
        emit ports->activated(ports->currentIndex());
    }

    test::Station s_;
    int shortStep_;
    int longStep_;
    long position_ = 0;
    Counts counts_;
    QEventLoop ticks_;
    int ticksSeen_ = 0;
    int ticksWanted_ = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Runs the window against the simulated controller for a long while."));
    parser.addHelpOption();
    const QCommandLineOption movesOption(QStringLiteral("moves"),
                                         QStringLiteral("Step moves (default 1000)."),
                                         QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption refreshesOption(
        QStringLiteral("refreshes-per-move"),
        QStringLiteral("Timer refreshes after each move (default 10)."), QStringLiteral("N"),
        QStringLiteral("10"));
    const QCommandLineOption stepOption(QStringLiteral("step"),
                                        QStringLiteral("Pulses of a short move (default 10)."),
                                        QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption longStepOption(
        QStringLiteral("long-step"),
        QStringLiteral("Pulses of a long move, 0 for none (default 50000)."), QStringLiteral("N"),
        QStringLiteral("50000"));
    const QCommandLineOption pacedOption(QStringLiteral("paced"),
                                         QStringLiteral("Pace the line at 9600 baud."));
    parser.addOptions({movesOption, refreshesOption, stepOption, longStepOption, pacedOption});
    parser.process(app);
    const int moves = parser.value(movesOption).toInt();
    const int refreshesPerMove = parser.value(refreshesOption).toInt();
    const int step = parser.value(stepOption).toInt();
    const int longStep = parser.value(longStepOption).toInt();
    if (moves < 100 || refreshesPerMove < 0 || step < 1 || step > 8000000 || longStep < 0 ||
        longStep > 8000000) {
        std::fprintf(stderr, "vantik-soak: --moves needs at least 100, the steps 1 to 8000000\n");
        return 2;
    }

    Soak soak(step, longStep, parser.isSet(pacedOption));
    QElapsedTimer clock;
    clock.start();
    double afterHundred = 0;
    double peak = 0;
    for (int i = 1; i <= moves; ++i) {
        soak.move();
        soak.refresh(refreshesPerMove);
        const double now = residentMiB();
        peak = std::max(peak, now);
        if (i == 100)
            afterHundred = now;
        if (i % 100 == 0) {
            std::printf("%5d moves  %6ld refreshes  %.1f s  %.2f MiB\n", i, soak.counts().refreshes,
                        double(clock.elapsed()) / 1000.0, now);
            std::fflush(stdout);
        }
    }
    const double atEnd = residentMiB();
    const Counts& c = soak.counts();
    const long failed = soak.failedExchanges();
    const double growth = atEnd - afterHundred;

    std::printf("\n%ld step moves, %ld refreshes, %ld exchanges in %.1f s\n", c.moves, c.refreshes,
                c.exchanges, double(clock.elapsed()) / 1000.0);
    std::printf("failed exchanges: %ld\n", failed);
    soak.printBoxes();
    std::printf("link lost: %ld times; wrong position or status after a move: %ld\n", c.linkLost,
                c.wrongResults);
    std::printf("resident memory: %.2f MiB after 100 moves, %.2f MiB at the end, growth %+.3f MiB "
                "(goal under 1 MiB); peak %.2f MiB\n",
                afterHundred, atEnd, growth, peak);
    return failed == 0 && c.linkLost == 0 && c.wrongResults == 0 && growth < 1.0 ? 0 : 1;
}
