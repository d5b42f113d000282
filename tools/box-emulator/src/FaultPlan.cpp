/*
 * Holds the current set of faults and hands them to the request threads. Changes arrive as JSON
 * through merge(), which checks the whole object before it takes the lock and then applies it in
 * one go; toJson() reports the plan under the same names. For a request, take() picks an endpoint
 * fault and counts it down, while the getters give the plan-wide faults. One mutex guards the
 * state and is not recursive, so code that already holds it must use refuseLocked() rather than
 * refuse().
 */
#include "FaultPlan.h"

#include <QJsonValue>
#include <QStringList>

namespace {

// Keys must match exactly, case included. Only /version can have a fault per method, so "GET
// /State" is refused.
const QStringList &endpointKeys()
{
    static const QStringList keys{
        QStringLiteral("*"),              QStringLiteral("/State"),         QStringLiteral("/loadinfo"),
        QStringLiteral("/upload/compress"), QStringLiteral("/TaskStatus"),  QStringLiteral("/FileDownload"),
        QStringLiteral("/file"),          QStringLiteral("/netcard"),       QStringLiteral("/version"),
        QStringLiteral("GET /version"),   QStringLiteral("POST /version"),  QStringLiteral("/system/reboot"),
        QStringLiteral("/FileUpload")};
    return keys;
}

// These words must stay the ones merge() accepts for "refuse", since toJson() reports the state
// with them. Without a default label, a compiler can warn when a new enum value is not handled.
const char *refuseName(FaultPlan::Refuse r)
{
    switch (r) {
    case FaultPlan::Refuse::Refuse: return "refuse";
    case FaultPlan::Refuse::Close: return "close";
    case FaultPlan::Refuse::Hang: return "hang";
    case FaultPlan::Refuse::Off: break;
    }
    return "off";
}

// A number member: absent leaves *target alone, null or a negative number
// switches the fault off (-1).
bool numberMember(const QJsonObject &o, const char *key, double max, long long *target, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    if (v.isNull()) {
        *target = -1;
        return true;
    }
    // Only the upper limit needs a check, because negative numbers become -1 below. A fraction is
    // cut off: 50.9 is stored as 50.
    if (!v.isDouble() || v.toDouble() > max) {
        *error = QStringLiteral("\"%1\" must be a number up to %2, or null").arg(QLatin1String(key)).arg(max);
        return false;
    }
    *target = v.toDouble() < 0 ? -1 : static_cast<long long>(v.toDouble());
    return true;
}

// A switch member: absent leaves *target at -1, null or false gives 0,
// true gives 1.
bool switchMember(const QJsonObject &o, const char *key, int *target, QString *error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return true;
    if (!v.isNull() && !v.isBool()) {
        *error = QStringLiteral("\"%1\" must be true, false or null").arg(QLatin1String(key));
        return false;
    }
    *target = v.toBool() ? 1 : 0;
    return true;
}

} // namespace

bool FaultPlan::isKnownEndpoint(const QString &key)
{
    return endpointKeys().contains(key);
}

// An endpoint's new fault replaces the old one whole, not member by member, so its "times" count
// starts afresh. The error pointer must not be null, as each refusal writes to it.
bool FaultPlan::merge(const QJsonObject &changes, QString *error)
{
    static const QStringList known{QStringLiteral("clear"),  QStringLiteral("refuse"),
                                   QStringLiteral("refuseMs"), QStringLiteral("endpoints"),
                                   QStringLiteral("cutUploadAfterBytes"), QStringLiteral("cutDownloadAfterBytes"),
                                   QStringLiteral("failTaskAtPercent"), QStringLiteral("stallTaskAtPercent"),
                                   QStringLiteral("downloadBytesPerSecond"), QStringLiteral("noFileSize"),
                                   QStringLiteral("endlessDownload"), QStringLiteral("audioTracks")};
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (!known.contains(it.key())) {
            *error = QStringLiteral("unknown fault \"%1\"").arg(it.key());
            return false;
        }
    }

    // Validate everything before changing anything.
    std::map<QString, EndpointFault> endpointChanges;
    QStringList endpointRemovals;
    const QJsonValue endpoints = changes.value(QLatin1String("endpoints"));
    if (!endpoints.isUndefined() && !endpoints.isNull()) {
        if (!endpoints.isObject()) {
            *error = QStringLiteral("\"endpoints\" must be an object");
            return false;
        }
        const QJsonObject eo = endpoints.toObject();
        for (auto it = eo.begin(); it != eo.end(); ++it) {
            if (!isKnownEndpoint(it.key())) {
                *error = QStringLiteral("unknown endpoint \"%1\"").arg(it.key());
                return false;
            }
            // Removals are kept apart from changes. A key can't land in both, as a JSON object
            // holds one value per name.
            if (it.value().isNull()) {
                endpointRemovals << it.key();
                continue;
            }
            if (!it.value().isObject()) {
                *error = QStringLiteral("the fault of \"%1\" must be an object or null").arg(it.key());
                return false;
            }
            EndpointFault f;
            // The key in front tells which endpoint was wrong, as in: /State: "delayMs" must be a
            // number from 0 to 600000.
            if (!EndpointFault::fromJson(it.value().toObject(), &f, error)) {
                *error = it.key() + QStringLiteral(": ") + *error;
                return false;
            }
            endpointChanges[it.key()] = f;
        }
    }
    const QJsonValue refuseValue = changes.value(QLatin1String("refuse"));
    Refuse newRefuse = Refuse::Off;
    bool refuseGiven = false;
    if (!refuseValue.isUndefined()) {
        refuseGiven = true;
        // null counts as "off". A value that is not text matches none of the four words and is
        // refused.
        const QString r = refuseValue.isNull() ? QStringLiteral("off") : refuseValue.toString();
        if (r == QLatin1String("refuse"))
            newRefuse = Refuse::Refuse;
        else if (r == QLatin1String("close"))
            newRefuse = Refuse::Close;
        else if (r == QLatin1String("hang"))
            newRefuse = Refuse::Hang;
        else if (r != QLatin1String("off")) {
            *error = QStringLiteral("\"refuse\" must be \"refuse\", \"close\", \"hang\" or \"off\"");
            return false;
        }
    }
    long long refuseMs = -1;
    // -2 marks a member that was not given, since numberMember() stores nothing below -1. That
    // keeps "leave it alone" apart from "switch it off". refuseMs can start at -1, as absent and
    // negative both mean no time limit.
    long long cutUpload = -2, cutDownload = -2, failAt = -2, stallAt = -2, downloadRate = -2, audioTracks = -2;
    // 9e15 lies below 2^53, so whole byte counts in this range fit a double exactly.
    if (!numberMember(changes, "refuseMs", 3600000, &refuseMs, error)
        || !numberMember(changes, "cutUploadAfterBytes", 9e15, &cutUpload, error)
        || !numberMember(changes, "cutDownloadAfterBytes", 9e15, &cutDownload, error)
        || !numberMember(changes, "failTaskAtPercent", 100, &failAt, error)
        || !numberMember(changes, "stallTaskAtPercent", 100, &stallAt, error)
        || !numberMember(changes, "downloadBytesPerSecond", 9e15, &downloadRate, error)
        || !numberMember(changes, "audioTracks", 1000, &audioTracks, error))
        return false;
    // Here -1 can mark "not given", as switchMember() stores only 0 or 1.
    int noFileSize = -1, endlessDownload = -1;
    if (!switchMember(changes, "noFileSize", &noFileSize, error)
        || !switchMember(changes, "endlessDownload", &endlessDownload, error))
        return false;

    std::lock_guard<std::mutex> lock(m_mutex);
    // The reset comes first so that the rest of the same object builds on an empty plan: {"clear":
    // true, "failTaskAtPercent": 50} ends with just that one fault.
    if (changes.value(QLatin1String("clear")).toBool()) {
        m_endpoints.clear();
        m_refuse = Refuse::Off;
        m_refuseTimed = false;
        m_cutUploadAfter = m_cutDownloadAfter = -1;
        m_failTaskAt = m_stallTaskAt = -1;
        m_downloadRate = -1;
        m_noFileSize = m_endlessDownload = false;
        m_audioTracks = -1;
    }
    for (const QString &key : endpointRemovals)
        m_endpoints.erase(key);
    for (const auto &change : endpointChanges)
        m_endpoints[change.first] = change.second;
    // refuseMs works only together with "refuse"; alone it has no effect. A new "refuse" without
    // it drops an earlier time limit.
    if (refuseGiven) {
        m_refuse = newRefuse;
        m_refuseTimed = newRefuse != Refuse::Off && refuseMs > 0;
        if (m_refuseTimed)
            m_refuseUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(refuseMs);
    }
    if (cutUpload != -2)
        m_cutUploadAfter = cutUpload;
    if (cutDownload != -2)
        m_cutDownloadAfter = cutDownload;
    if (failAt != -2)
        m_failTaskAt = static_cast<int>(failAt);
    if (stallAt != -2)
        m_stallTaskAt = static_cast<int>(stallAt);
    // 0 is folded into -1 and so means unlimited, while for the percentages and cut sizes 0 stays
    // a value of its own.
    if (downloadRate != -2)
        m_downloadRate = downloadRate == 0 ? -1 : downloadRate;
    if (noFileSize != -1)
        m_noFileSize = noFileSize == 1;
    if (endlessDownload != -1)
        m_endlessDownload = endlessDownload == 1;
    if (audioTracks != -2)
        m_audioTracks = static_cast<int>(audioTracks);
    return true;
}

// Goes through merge() so that the list of things to reset exists once. merge() takes the lock, so
// it must not be held here. The object has one known name and passes the checks, so no message is
// written.
void FaultPlan::clear()
{
    QString unused;
    merge(QJsonObject{{QStringLiteral("clear"), true}}, &unused);
}

QJsonObject FaultPlan::toJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonObject endpoints;
    for (const auto &e : m_endpoints)
        endpoints.insert(e.first, e.second.toJson());
    QJsonObject o;
    // Read once, so that the name and the choice to report a remaining time rest on the same state
    // even if the deadline passes in between.
    const Refuse r = refuseLocked();
    o.insert(QStringLiteral("refuse"), QLatin1String(refuseName(r)));
    if (r != Refuse::Off && m_refuseTimed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_refuseUntil
                                                                                - std::chrono::steady_clock::now());
        // The clock has moved on since refuseLocked() looked, so the difference may already be
        // negative; it is then reported as 0.
        o.insert(QStringLiteral("refuseMs"), static_cast<double>(std::max<long long>(0, left.count())));
    }
    o.insert(QStringLiteral("endpoints"), endpoints);
    o.insert(QStringLiteral("cutUploadAfterBytes"), static_cast<double>(m_cutUploadAfter));
    o.insert(QStringLiteral("cutDownloadAfterBytes"), static_cast<double>(m_cutDownloadAfter));
    o.insert(QStringLiteral("failTaskAtPercent"), m_failTaskAt);
    o.insert(QStringLiteral("stallTaskAtPercent"), m_stallTaskAt);
    o.insert(QStringLiteral("downloadBytesPerSecond"), static_cast<double>(m_downloadRate));
    o.insert(QStringLiteral("noFileSize"), m_noFileSize);
    o.insert(QStringLiteral("endlessDownload"), m_endlessDownload);
    o.insert(QStringLiteral("audioTracks"), m_audioTracks);
    return o;
}

// Lookup and countdown happen under one lock, so two threads can't both use a fault's last turn.
// Call it once per request, as a call spends a turn of a limited fault.
EndpointFault FaultPlan::take(const std::string &method, const std::string &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString p = QString::fromStdString(path);
    // Goes from the most specific key to the least: a GET of /version tries "GET /version", then
    // "/version", then "*". The first entry with turns left wins; faults are not combined.
    for (const QString &key : {QString::fromStdString(method) + QLatin1Char(' ') + p, p, QStringLiteral("*")}) {
        auto it = m_endpoints.find(key);
        if (it == m_endpoints.end())
            continue;
        // An entry given with "times": 0 has no turns, so it is dropped and the next key gets its
        // chance.
        if (it->second.times == 0) {
            m_endpoints.erase(it);
            continue;
        }
        // Copied before the countdown, since erase() destroys the entry. With "times": 2 the first
        // call leaves 1, the second removes the entry, and a third moves on to the next key. -1 is
        // not counted down.
        EndpointFault f = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            m_endpoints.erase(it);
        return f;
    }
    return EndpointFault();
}

// The caller must hold m_mutex. Expiry is worked out on reading, without a timer: m_refuse keeps
// its value after the deadline and is merely reported as Off. The steady clock keeps changes of
// the system time from moving the deadline.
FaultPlan::Refuse FaultPlan::refuseLocked() const
{
    if (m_refuse != Refuse::Off && m_refuseTimed && std::chrono::steady_clock::now() >= m_refuseUntil)
        return Refuse::Off;
    return m_refuse;
}

FaultPlan::Refuse FaultPlan::refuse() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return refuseLocked();
}

// Here and in the getters below, the lock covers a single read. Two calls in a row may see the
// plan before and after a merge(), so keep the value in a local when it is needed twice.
long long FaultPlan::cutUploadAfterBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cutUploadAfter;
}

long long FaultPlan::cutDownloadAfterBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cutDownloadAfter;
}

// Off is -1, otherwise 0 to 100. Test for a negative number, as 0 is a percentage that can be set.
int FaultPlan::failTaskAtPercent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failTaskAt;
}

int FaultPlan::stallTaskAtPercent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stallTaskAt;
}

long long FaultPlan::downloadBytesPerSecond() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_downloadRate;
}

bool FaultPlan::noFileSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_noFileSize;
}

bool FaultPlan::endlessDownload() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endlessDownload;
}

// 0 can be set and differs from -1, so only a negative value stands for all tracks.
int FaultPlan::audioTracks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioTracks;
}
