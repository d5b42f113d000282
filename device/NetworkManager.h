#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class QTimer;
struct CompressParams;
struct pcap_pkthdr;

// The process-wide client of the compression box. Every request is
// synchronous: it blocks the calling thread until the reply has arrived, a
// time-out has passed or the transfer has failed. Callable from any thread.
// Every request has a total deadline (10 s for the cpp-httplib ones but the
// load and version queries, 3 s and 2 s, the endpoint's own total for the
// libcurl ones), a reply body beyond 4 MiB fails it (the downloaded video
// excepted: it goes to its file), neither library follows the proxy
// variables of the environment, and the texts of the box's
// replies are passed on as sent (UTF-8). getTaskStatus, downloadFile and
// deleteFile with a task id that is empty or blank fail without a request.
// The replies of /TaskStatus and /FileUpload succeed only as a JSON object
// whose "errCode" reads as 0: without it they fail. /State succeeds as a
// JSON object whose "errCode" reads as 0 or that has none ({}).
class NetworkManager : public QObject
{
    Q_OBJECT

public:
    static NetworkManager *getInstance();

    // Stores the box's address and main port (when either changed).
    void setServer(const QString &ip, int port);
    QString serverAddress() const;
    int serverPortNumber() const;

    // Aborts every running upload whose key starts with prefix.
    void cancelUploads(const QString &prefix);
    // Aborts every running download whose progress key starts with prefix:
    // its transfer stops, downloadFile returns false and removes its file.
    void cancelDownloads(const QString &prefix);

    // Requests to the box.
    bool getState();
    bool uploadCompress(const QString &key, const QString &filePath, const CompressParams &params, QString &result);
    bool getTaskStatus(const QString &deviceTaskId, QString &message, int &progress, qint64 &outputSize);
    // What a download does with a file that already holds its name:
    // ReplaceFile removes a plain file there first
    // (PlatformFiles::openNewFile); KeepFile leaves anything there as it
    // is and fails (PlatformFiles::createNewFile).
    enum ExistingFile { ReplaceFile, KeepFile };
    // The result goes to a file made new at savePath (see existing). A body that passes expectedSize (when it
    // is above 0) stops the transfer at once and fails it, with *overran set.
    // A write that finds the disk full fails it with *diskFull set. A failed
    // download removes the file it made, never another one at its name.
    // *madeIdentity gets the identity of the file made new
    // (PlatformFiles::fileIdentity), empty when none was made or it is unknown.
    bool downloadFile(const QString &deviceTaskId, const QString &savePath, qint64 expectedSize, const QString &key,
                      bool *overran = nullptr, bool *diskFull = nullptr, QString *madeIdentity = nullptr,
                      ExistingFile existing = ReplaceFile);
    bool deleteFile(const QString &deviceTaskId, bool originFile, bool compressFile, bool cleanUploadDir);
    // The same request to a given box rather than the current one (the old
    // box's files after the address has changed).
    bool deleteFileAt(const QString &ip, int port, const QString &deviceTaskId, bool originFile, bool compressFile,
                      bool cleanUploadDir);
    bool getLoadInfo(int &currentLoad, int &maxLoad, int &freeDiskSpace);
    bool setNetcard(const QString &ip, const QString &mask, const QString &gateway);
    // *askedIp gets the address of the box that was asked.
    bool getDeviceVersion(QString &version, QString *askedIp = nullptr);
    bool rebootDevice();
    bool uploadFirmware(const QString &imagePath);
    bool uploadFile(const QString &filePath, const CompressParams &params, QString &result);

    // Discovery of devices by the ARP frames they send, on every adapter.
    void startDiscovery();
    void stopDiscovery();
    bool isDiscoveryRunning() const;
    // Capture threads that have not ended yet.
    int runningCaptureThreads() const;
    // The sender IPv4 address of an Ethernet ARP frame, or false when the
    // frame is too short or not ARP.
    static bool arpSenderAddress(const unsigned char *frame, std::size_t length, QString *address);

    // One tick of the one-second timer: download reports, then discovery.
    void onTimerTick();

    // Transfer-library callbacks.
    static std::size_t readFileCallback(char *buffer, std::size_t size, std::size_t count, void *file);
    static std::size_t writeCallback(char *data, std::size_t size, std::size_t count, void *reply);
    static int onUploadProgress(void *key, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                                std::int64_t ulNow);
    static int onDownloadProgress(void *key, std::int64_t dlTotal, std::int64_t dlNow, std::int64_t ulTotal,
                                  std::int64_t ulNow);
    // Called by the capture library for every frame that passes the filter.
    static void arpPacketHandler(unsigned char *user, const pcap_pkthdr *header, const unsigned char *bytes);

signals:
    void sig_downloadProgress(const QString &key, int percent);
    void sig_msgText(const QString &text);
    void sig_foundNewBoardCardIp(const QString &ip);

private:
    NetworkManager();
    ~NetworkManager() override;

    struct Server
    {
        QString ip;
        int port = 0;
    };
    Server server() const;

    void reportDownloads();
    void discoveryTick();
    void endDiscovery();
    static void captureThread(std::string device, NetworkManager *manager, quint64 generation);

    QString serverIp;
    int serverPort = 0;
    QTimer *tickTimer = nullptr;
    std::atomic<bool> discoveryRunning{false};
    std::atomic<int> discoveryTicks{0};
    std::atomic<bool> discoveryStarted{false};
    std::atomic<quint64> discoveryGeneration{0};
    std::atomic<int> captureThreads{0};
};
