#pragma once

#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <atomic>

class QFile;
class QNetworkAccessManager;
class QTimer;

// Downloads one file into a local path and blocks its caller (in a local
// event loop on the calling thread) until the transfer has ended, reporting
// the received fraction at most once a second. Deleting the downloader
// removes the file unless the download succeeded.
class OTAUpdateDownloader : public QObject
{
    Q_OBJECT

public:
    OTAUpdateDownloader(QString url, QString saveFilePath);
    ~OTAUpdateDownloader() override;

    void startDownload();
    // HTTP 200, every announced byte received and written.
    bool isDownloadSuccess() const { return success; }

    // Bounds of one transfer: the whole of it, and the longest time without
    // a byte arriving. Either ends the download as failed.
    void setTimeLimits(int totalSeconds, int stallSeconds);

    // The most a package may have: a reply that announces more, or sends
    // more, ends the download as failed before it is written past it.
    static constexpr qint64 MaxPackageBytes = qint64(2) << 30;
    void setMaxBytes(qint64 bytes) { maxBytes = bytes; }

signals:
    void sig_downloadProgress(float f);

private slots:
    void handleHttpFileReadyRead();
    void handleHttpFileFinished();
    void handleHttpFileProgress(qlonglong received, qlonglong total);
    void handleErrorOccured(QNetworkReply::NetworkError error);

private:
    QString url;
    QString saveFilePath;
    QFile *file = nullptr;
    QNetworkAccessManager *manager = nullptr;
    QNetworkReply *reply = nullptr;
    std::atomic<bool> success{false};
    std::atomic<qint64> bytesTotal{0};
    std::atomic<qint64> bytesReceived{0};
    QDateTime lastProgressTime;
    bool writeFailed = false;
    bool tooLarge = false;
    qint64 bytesWritten = 0;
    qint64 maxBytes = MaxPackageBytes;
    int totalSeconds = 30 * 60;
    int stallSeconds = 60;
    QTimer *stallTimer = nullptr;
};
