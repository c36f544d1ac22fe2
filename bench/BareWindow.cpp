// bench-bare-window: one empty window and nothing else, the start-up and memory baseline.
// With --text the window holds one line of text, which shows what text alone costs.

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    if (QCoreApplication::arguments().contains(QLatin1String("--text")))
        (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("Stoppage")));
    window.show();
    return app.exec();
}
