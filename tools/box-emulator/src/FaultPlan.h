#pragma once

#include "EndpointFault.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

// The faults the emulator plays, shared by every request thread. Changed as
// a whole or in parts by a JSON object (command line and control API):
//   {"clear": true,                        reset everything first
//    "refuse": "refuse"|"close"|"hang"|"off", "refuseMs": 3000,
//    "endpoints": {"/State": {...EndpointFault...}, "POST /version": null},
//    "cutUploadAfterBytes": 4096, "cutDownloadAfterBytes": 4096,
//    "failTaskAtPercent": 50, "stallTaskAtPercent": 30,
//    "downloadBytesPerSecond": 8192,
//    "noFileSize": true, "endlessDownload": true, "audioTracks": 1}
// Members that are absent stay as they were; -1 (or null) switches a number
// fault off, null removes an endpoint's fault.
class FaultPlan
{
public:
    enum class Refuse { Off, Refuse, Close, Hang };

    // Endpoint keys the plan accepts: a path, or a method and a path.
    static bool isKnownEndpoint(const QString &key);

    bool merge(const QJsonObject &changes, QString *error);
    void clear();
    QJsonObject toJson() const;

    // The fault for one request; counts it against the fault's "times".
    EndpointFault take(const std::string &method, const std::string &path);

    Refuse refuse() const;
    long long cutUploadAfterBytes() const;
    long long cutDownloadAfterBytes() const;
    int failTaskAtPercent() const;
    int stallTaskAtPercent() const;
    // Pace of /FileDownload bodies in bytes per second; -1 unlimited.
    long long downloadBytesPerSecond() const;
    // /TaskStatus leaves "FileSize" out of its replies.
    bool noFileSize() const;
    // /FileDownload sends the result with its length unannounced, then
    // filler without end, until the client goes.
    bool endlessDownload() const;
    // How many audio tracks of the source a result keeps, the first ones
    // (a box that drops the others); -1 all of them.
    int audioTracks() const;

private:
    Refuse refuseLocked() const;

    mutable std::mutex m_mutex;
    std::map<QString, EndpointFault> m_endpoints;
    Refuse m_refuse = Refuse::Off;
    bool m_refuseTimed = false;
    std::chrono::steady_clock::time_point m_refuseUntil;
    long long m_cutUploadAfter = -1;
    long long m_cutDownloadAfter = -1;
    int m_failTaskAt = -1;
    int m_stallTaskAt = -1;
    long long m_downloadRate = -1;
    bool m_noFileSize = false;
    bool m_endlessDownload = false;
    int m_audioTracks = -1;
};
