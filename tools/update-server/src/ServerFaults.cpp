/*
 * Keeps the fault settings as one value that is copied out and replaced whole under a mutex. An
 * update is built in a copy and stored only once its last key has been accepted, so a reader sees
 * the old set or the new one, not a mixture. Reading and writing use the same key names, so the
 * reported JSON can be posted back as an update.
 */
#include "ServerFaults.h"

#include <QJsonValue>

// Returns a copy, which the caller may use for a whole request without holding the lock.
ServerFaults::Values ServerFaults::values() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

// All or nothing: one refused key returns false and leaves the stored faults as they were. error
// is written on failure only and must not be null.
bool ServerFaults::apply(const QJsonObject &json, QString *error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Decided before the loop because QJsonObject iterates in key order: "badSignature" comes
    // before "clear", and a reset inside the loop would wipe it. {"clear": true, "dripMs": 50}
    // gives the defaults with dripMs 50.
    Values v = json.value(QLatin1String("clear")).toBool() ? Values() : m_values;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const auto needNumber = [&]() {
            if (value.isDouble())
                return true;
            *error = key + QStringLiteral(" takes a number");
            return false;
        };
        if (key == QLatin1String("clear")) {
            continue;
        } else if (key == QLatin1String("configStatus")) {
            if (!needNumber())
                return false;
            v.configStatus = value.toInt();
        } else if (key == QLatin1String("configBody")) {
            if (!value.isString()) {
                *error = key + QStringLiteral(" takes a string");
                return false;
            }
            v.configBody = value.toString().toUtf8();
        } else if (key == QLatin1String("packageStatus")) {
            if (!needNumber())
                return false;
            v.packageStatus = value.toInt();
        } else if (key == QLatin1String("truncateAfter")) {
            if (!needNumber())
                return false;
            // Byte counts are read as doubles since they may exceed an int, such as 5000000000. A
            // negative number turns the fault off.
            v.truncateAfter = static_cast<long long>(value.toDouble());
        } else if (key == QLatin1String("stallAfter")) {
            if (!needNumber())
                return false;
            v.stallAfter = static_cast<long long>(value.toDouble());
        } else if (key == QLatin1String("stallMs")) {
            if (!needNumber())
                return false;
            v.stallMs = value.toInt();
        } else if (key == QLatin1String("dripMs")) {
            if (!needNumber())
                return false;
            v.dripMs = value.toInt();
        } else if (key == QLatin1String("noLength")) {
            v.noLength = value.toBool();
        } else if (key == QLatin1String("endless")) {
            v.endless = value.toBool();
        } else if (key == QLatin1String("claimLength")) {
            if (!needNumber())
                return false;
            v.claimLength = static_cast<long long>(value.toDouble());
        } else if (key == QLatin1String("badSignature")) {
            v.badSignature = value.toBool();
        } else {
            *error = QStringLiteral("unknown fault ") + key;
            return false;
        }
    }
    m_values = v;
    return true;
}

QJsonObject ServerFaults::toJson() const
{
    // The mutex is not recursive, so this function must not hold it while values() takes it.
    const Values v = values();
    return QJsonObject{{"configStatus", v.configStatus},
                       {"configBody", QString::fromUtf8(v.configBody)},
                       {"packageStatus", v.packageStatus},
                       {"truncateAfter", double(v.truncateAfter)},
                       {"stallAfter", double(v.stallAfter)},
                       {"stallMs", v.stallMs},
                       {"dripMs", v.dripMs},
                       {"noLength", v.noLength},
                       {"endless", v.endless},
                       {"claimLength", double(v.claimLength)},
                       {"badSignature", v.badSignature}};
}
