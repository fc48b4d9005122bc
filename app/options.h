// The window programs' command line: --com, --list-ports, --log, --help, --version.
#pragma once

#include "link/adapteroptions.h"
#include "text/edition.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// What the command line asks for.
struct Options {
    bool listPorts = false;
    QMap<int, QString> ports; // --com N=DEVICE
    QString log;              // --log FILE
    AdapterOptions adapter;   // --echo, --rs485[=BEFORE,AFTER], --timeout MS
    bool reconnect = false;   // --reconnect
    // Set when the program is to end at once with this status, after printing out and err.
    std::optional<int> exitCode;
    QString out;
    QString err;
};

// arguments as QCoreApplication::arguments() gives them, the program's name first; the
// help and the messages in words.
Options parseOptions(const QStringList &arguments, const QString &program,
                     const Texts &words = english().text);

} // namespace corvane
