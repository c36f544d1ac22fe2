#include "VantikControl.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    vantik::VantikControl window;
    window.show();
    return app.exec();
}
