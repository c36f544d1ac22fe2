// A program that ends in the way its argument names, with an AbruptEndAction that prints
// "action" when it runs: exit, fatal, exit after disarm, return.

#include "AbruptEndAction.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const char* how = argc > 1 ? argv[1] : "";
    {
        const vantik::AbruptEndAction action([] {
            std::fputs("action\n", stdout);
            std::fflush(stdout);
        });
        if (std::strcmp(how, "exit") == 0)
            std::exit(1);
        if (std::strcmp(how, "fatal") == 0)
            qFatal("a fatal message");
    }
    if (std::strcmp(how, "exit after disarm") == 0)
        std::exit(1);
    return 0;
}
