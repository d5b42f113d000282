/*
 * Applies run-time changes to the emulator's settings and reports the settings as JSON. A change
 * passes name, range and type checks first and is assigned only after those have succeeded, so a
 * refused object leaves the settings as they were. There is no lock here, so callers that share
 * one object between threads must guard it themselves.
 */
#include "EmulatorSettings.h"

#include <QStringList>

bool EmulatorSettings::merge(const QJsonObject &changes, std::string *error)
{
    static const QStringList known{QStringLiteral("maxLoad"),       QStringLiteral("extraLoad"),
                                   QStringLiteral("freeDiskMiB"),   QStringLiteral("rebootSeconds"),
                                   QStringLiteral("version"),       QStringLiteral("realtime"),
                                   QStringLiteral("keepVersion")};
    // Names are checked before values, so a misspelt member gives an error, and start-up members
    // such as "port" can't be changed this way.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (!known.contains(it.key())) {
            *error = "unknown setting \"" + it.key().toStdString() + "\"";
            return false;
        }
    }
    // Checks without storing, which lets all four numbers be tested before the first one is
    // assigned. An absent member passes, but null is not a number and fails. For example
    // "rebootSeconds": 4000 exceeds 3600 and refuses the whole object.
    const auto number = [&](const char *key, double min, double max) -> bool {
        const QJsonValue v = changes.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        if (!v.isDouble() || v.toDouble() < min || v.toDouble() > max) {
            *error = std::string("\"") + key + "\" must be a number from " + std::to_string(static_cast<long long>(min))
                     + " to " + std::to_string(static_cast<long long>(max));
            return false;
        }
        return true;
    };
    if (!number("maxLoad", -1000, 100000) || !number("extraLoad", -1000, 100000)
        || !number("freeDiskMiB", -1, 2147483647.0) || !number("rebootSeconds", 0, 3600))
        return false;
    const QJsonValue version = changes.value(QLatin1String("version"));
    if (!version.isUndefined() && !version.isString()) {
        *error = "\"version\" must be a text";
        return false;
    }
    if (changes.contains(QLatin1String("maxLoad")))
        maxLoad = changes.value(QLatin1String("maxLoad")).toInt();
    if (changes.contains(QLatin1String("extraLoad")))
        extraLoad = changes.value(QLatin1String("extraLoad")).toInt();
    if (changes.contains(QLatin1String("freeDiskMiB")))
        freeDiskMiB = static_cast<long long>(changes.value(QLatin1String("freeDiskMiB")).toDouble());
    if (changes.contains(QLatin1String("rebootSeconds")))
        rebootSeconds = changes.value(QLatin1String("rebootSeconds")).toInt();
    if (version.isString())
        this->version = version.toString().toStdString();
    if (changes.contains(QLatin1String("realtime")))
        realtime = changes.value(QLatin1String("realtime")).toBool();
    if (changes.contains(QLatin1String("keepVersion")))
        keepVersion = changes.value(QLatin1String("keepVersion")).toBool();
    return true;
}

// Gives start-up members as well as run-time ones, so the result can't be passed back to merge(),
// which would refuse "address". A freeDiskMiB of -1 is reported as -1, not as the measured space.
QJsonObject EmulatorSettings::toJson() const
{
    return QJsonObject{
        {QStringLiteral("address"), QString::fromStdString(address)},
        {QStringLiteral("port"), port},
        {QStringLiteral("fixedPort"), fixedPort},
        {QStringLiteral("controlPort"), controlPort},
        {QStringLiteral("workDir"), QString::fromStdString(workDir)},
        {QStringLiteral("maxLoad"), maxLoad},
        {QStringLiteral("extraLoad"), extraLoad},
        {QStringLiteral("freeDiskMiB"), static_cast<double>(freeDiskMiB)},
        {QStringLiteral("rebootSeconds"), rebootSeconds},
        {QStringLiteral("version"), QString::fromStdString(version)},
        {QStringLiteral("realtime"), realtime},
        {QStringLiteral("keepVersion"), keepVersion},
    };
}
