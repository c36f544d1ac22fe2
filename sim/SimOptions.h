#pragma once

#include "SimulatedController.h"

#include <QList>
#include <QString>

class QCommandLineParser;

namespace vantik::sim {

// What vantik-sim was asked for on its command line.
struct SimOptions {
    int port = 0;
    bool paced = false;
    QList<int> absentAxes;
    QList<int> busyAxes; // report busy whatever they do
    Faults faults;
    QString recordPath; // empty: no record
    bool control = false; // fault switches from standard input
};

// Adds vantik-sim's options, the fault switches among them, to parser.
void AddSimOptions(QCommandLineParser& parser);

// Reads the options of a parser that has processed the command line; false, with the reason
// in *error, when a value is not one the option takes.
bool ReadSimOptions(const QCommandLineParser& parser, SimOptions* options, QString* error);

} // namespace vantik::sim
