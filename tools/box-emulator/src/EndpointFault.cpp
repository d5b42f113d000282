/*
 * Converts one endpoint's fault between its JSON form and the struct. Reading fills a local object
 * and copies it out at the end, so a failed read leaves the caller's object untouched. Writing
 * leaves out members at their defaults, which reading then fills in again. A status given without
 * error, nonJson, body or wrongTypes also sets error, so {"status": 503} is written back with both
 * members.
 */
#include "EndpointFault.h"

#include <QStringList>

// Only members that change a reply or its timing count. A code, message, content type or times
// alone still leaves the fault empty, and so does a default-built object.
bool EndpointFault::isEmpty() const
{
    return delayMs <= 0 && !error && !wrongTypes && !nonJson && !hasBody && status == 0;
}

bool EndpointFault::fromJson(const QJsonObject &o, EndpointFault *out, QString *error)
{
    static const QStringList known{QStringLiteral("delayMs"),   QStringLiteral("error"),
                                   QStringLiteral("code"),      QStringLiteral("message"),
                                   QStringLiteral("status"),    QStringLiteral("wrongTypes"),
                                   QStringLiteral("nonJson"),   QStringLiteral("body"),
                                   QStringLiteral("contentType"), QStringLiteral("times")};
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key())) {
            *error = QStringLiteral("unknown endpoint fault member \"%1\"").arg(it.key());
            return false;
        }
    }
    EndpointFault f;
    // Absent and null both keep the struct's default, so "times": null means no limit. The range
    // is tested on the double, before the conversion to int.
    const auto intOf = [&](const char *key, int *target, int min, int max) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return true;
        if (!v.isDouble() || v.toDouble() < min || v.toDouble() > max) {
            *error = QStringLiteral("\"%1\" must be a number from %2 to %3").arg(QLatin1String(key)).arg(min).arg(max);
            return false;
        }
        *target = v.toInt();
        return true;
    };
    if (!intOf("delayMs", &f.delayMs, 0, 600000) || !intOf("status", &f.status, 0, 599)
        || !intOf("times", &f.times, -1, 1000000))
        return false;
    // The range above has to let 0 through as "the endpoint's own status", so 1 to 99 are turned
    // away here.
    if (f.status != 0 && f.status < 100) {
        *error = QStringLiteral("\"status\" must be an HTTP status");
        return false;
    }
    f.error = o.value(QLatin1String("error")).toBool();
    f.wrongTypes = o.value(QLatin1String("wrongTypes")).toBool();
    f.nonJson = o.value(QLatin1String("nonJson")).toBool();
    f.code = o.value(QLatin1String("code"));
    if (!f.code.isUndefined() && !f.code.isNull() && !f.code.isDouble() && !f.code.isString()) {
        *error = QStringLiteral("\"code\" must be a number or a text");
        return false;
    }
    f.message = o.value(QLatin1String("message")).toString();
    // Presence decides, not content: an empty body still replaces the reply.
    if (o.contains(QLatin1String("body"))) {
        f.hasBody = true;
        f.body = o.value(QLatin1String("body")).toString().toUtf8();
    }
    f.contentType = o.value(QLatin1String("contentType")).toString();
    // A status alone (without another fault) answers with that status and the
    // endpoint's error reply.
    if (f.status != 0 && !f.replacesReply() && !f.wrongTypes)
        f.error = true;
    *out = f;
    return true;
}

QJsonObject EndpointFault::toJson() const
{
    QJsonObject o;
    if (delayMs > 0)
        o.insert(QStringLiteral("delayMs"), delayMs);
    if (error)
        o.insert(QStringLiteral("error"), true);
    if (!code.isUndefined() && !code.isNull())
        o.insert(QStringLiteral("code"), code);
    if (!message.isEmpty())
        o.insert(QStringLiteral("message"), message);
    if (status)
        o.insert(QStringLiteral("status"), status);
    if (wrongTypes)
        o.insert(QStringLiteral("wrongTypes"), true);
    if (nonJson)
        o.insert(QStringLiteral("nonJson"), true);
    if (hasBody)
        o.insert(QStringLiteral("body"), QString::fromUtf8(body));
    if (!contentType.isEmpty())
        o.insert(QStringLiteral("contentType"), contentType);
    // -1 is left out because absence already reads as no limit. Otherwise the number is what
    // remains, since FaultPlan::take() counts down the stored object.
    if (times >= 0)
        o.insert(QStringLiteral("times"), times);
    return o;
}
