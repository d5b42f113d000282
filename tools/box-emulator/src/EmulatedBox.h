#pragma once

#include "ConnectionCutter.h"
#include "EmulatorSettings.h"
#include "FaultPlan.h"
#include "HttpListener.h"
#include "RequestLog.h"
#include "TaskTable.h"

#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The emulated compression box: the box's HTTP API on the main port and on
// the fixed port, the control API, the request log, the compression tasks,
// and the life cycle (refusals, reboots) run by run().
class EmulatedBox
{
public:
    explicit EmulatedBox(EmulatorSettings settings);
    ~EmulatedBox();

    FaultPlan &faults() { return m_faults; }

    // Prepares the work folder and the log and starts listening; false with
    // a message when something is missing or a port is taken.
    bool start(std::string *error);
    // Keeps the listeners in the state the faults and reboots ask for, until
    // quit() is called. Then stops everything.
    void run();
    void quit();

private:
    enum class Convention { ErrCode, CodeText, CodeNumber, Plain };

    void setupBoxPort(httplib::Server &server, bool mainRoutes, bool fixedRoutes);
    void setupControl(httplib::Server &server);
    void setupControlRoutes(httplib::Server &server);
    httplib::Server::HandlerResponse preRoute(const httplib::Request &req, httplib::Response &res);

    void handleState(const httplib::Request &req, httplib::Response &res);
    void handleLoadInfo(const httplib::Request &req, httplib::Response &res);
    void handleUpload(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void handleFormUpload(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void handleTaskStatus(const httplib::Request &req, httplib::Response &res);
    void handleDownload(const httplib::Request &req, httplib::Response &res);
    void handleDelete(const httplib::Request &req, httplib::Response &res);
    void handleNetcard(const httplib::Request &req, httplib::Response &res);
    void handleVersion(const httplib::Request &req, httplib::Response &res);
    void handleFirmware(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader);
    void handleReboot(const httplib::Request &req, httplib::Response &res);

    void handleControlFaults(const httplib::Request &req, httplib::Response &res);
    void handleControlSettings(const httplib::Request &req, httplib::Response &res);
    QJsonObject stateJson() const;

    // Creates the task of a stored upload, or answers why not.
    struct Upload
    {
        std::string id, dir, source;
        long long bytes = 0;
        std::string md5;        // of what arrived
        bool complete = false;  // the whole body arrived
        bool cut = false;       // cut by the fault
        bool writeFailed = false;
    };
    bool receiveBody(const httplib::Request &req, const httplib::ContentReader &reader, Upload *upload);
    bool receiveForm(const httplib::Request &req, const httplib::ContentReader &reader, const std::string &filePart,
                     const std::string &target, Upload *upload, std::map<std::string, std::string> *fields);
    // Checks an upload and starts its task; on refusal *errorText says why.
    std::string startTask(Upload &upload, const TaskParams &params, std::string *errorText);

    // Plays a fault that replaces the reply; true when it did.
    bool playFault(const httplib::Request &req, const EndpointFault &f, Convention convention,
                   httplib::Response &res);
    // Waits the fault's delay; a box going down meanwhile drops the connection.
    void pause(const httplib::Request &req, const EndpointFault &f);
    static void sendJson(httplib::Response &res, const QJsonObject &o, int status = 200);

    // The requests being served on the box ports, so that a box going down
    // can cut them as a real one would.
    void track(const httplib::Request &req, bool add);
    void goDown();

    EmulatorSettings settings() const;
    long long freeDiskMiB() const;
    QJsonObject loadJson() const;
    std::string tasksDir() const;

    mutable std::mutex m_mutex; // settings, netcard, firmware, reboot state
    std::condition_variable m_wake;
    EmulatorSettings m_settings;
    FaultPlan m_faults;
    RequestLog m_log;
    std::unique_ptr<TaskTable> m_tasks;
    std::unique_ptr<HttpListener> m_main, m_fixed, m_control;
    mutable std::mutex m_inflightMutex;
    std::map<std::string, ConnectionCutter::Ends> m_inflight;
    QJsonObject m_netcard;
    std::string m_pendingVersion;
    int m_firmwareImages = 0;
    bool m_rebootRequested = false;
    bool m_rebooting = false;
    std::chrono::steady_clock::time_point m_rebootUntil;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_listening{false};
};
