#pragma once

#include "Logger.h"
#include "TestSupport.h"

#include <QString>
#include <QTest>

// Sends the client's log, at its most detailed, to a file for as long as it
// lives, and shows the end of that file when the test function has failed.
struct LogShown
{
    QString path;
    explicit LogShown(const QString &file) : path(file)
    {
        LogConfig config;
        config.level = Logger::Debug;
        config.path = file.toStdString();
        Logger::setConfig(config);
    }
    ~LogShown()
    {
        Logger::setConfig(LogConfig());
        if (QTest::currentTestFailed())
            qWarning("%s", TestSupport::readFile(path).right(3000).constData());
    }
};
