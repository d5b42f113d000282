/*
 * Fetches one URL into a new file while a local event loop keeps the calling thread waiting. The
 * reply's signals drive the work: arriving data is written, progress is noted, and the finish
 * handler alone decides on success. Time limits, the size limit and write errors all end the
 * transfer through abort, which leads to the same finish handler. The file stays open for the
 * handlers until then, and the destructor removes it if success was never set.
 */
#include "OTAUpdateDownloader.h"

#include "Logger.h"
#include "PlatformFiles.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

OTAUpdateDownloader::OTAUpdateDownloader(QString url, QString saveFilePath)
    : url(std::move(url))
    , saveFilePath(std::move(saveFilePath))
    , lastProgressTime(QDateTime::currentDateTime())
{
}

OTAUpdateDownloader::~OTAUpdateDownloader()
{
    // The reply goes before its manager, which is its parent: the other way round it would be
    // deleted twice.
    delete reply;
    delete manager;
    if (file) {
        file->close();
        if (!success)
            QFile::remove(saveFilePath);
        delete file;
    }
}

// Both values are in seconds and are read when startDownload sets its timers, so a later call does
// not affect a running transfer.
void OTAUpdateDownloader::setTimeLimits(int total, int stall)
{
    totalSeconds = total;
    stallSeconds = stall;
}

void OTAUpdateDownloader::startDownload()
{
    if (url.isEmpty())
        return;
    // A package is a new file of the client's own, never what a link at
    // its name points at.
    file = new QFile(saveFilePath);
    if (!PlatformFiles::openNewFile(*file, saveFilePath))
        return;
    QEventLoop loop;
    manager = new QNetworkAccessManager(this);
    QNetworkRequest request{QUrl(url)};
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    connect(manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    reply = manager->get(request);
    connect(reply, &QNetworkReply::readyRead, this, &OTAUpdateDownloader::handleHttpFileReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &OTAUpdateDownloader::handleErrorOccured);
    connect(reply, &QNetworkReply::downloadProgress, this, &OTAUpdateDownloader::handleHttpFileProgress);
    connect(reply, &QNetworkReply::finished, this, &OTAUpdateDownloader::handleHttpFileFinished);

    // A server that stops sending, or a transfer that takes too long, ends
    // the download instead of blocking the caller without end.
    QTimer total;
    total.setSingleShot(true);
    connect(&total, &QTimer::timeout, reply, &QNetworkReply::abort);
    total.start(totalSeconds * 1000);
    stallTimer = new QTimer(this);
    stallTimer->setSingleShot(true);
    connect(stallTimer, &QTimer::timeout, reply, &QNetworkReply::abort);
    stallTimer->start(stallSeconds * 1000);

    Logger::write(Logger::Debug, "[OTAUpdateDownloader] startDownload url %s", url.toUtf8().constData());
    QElapsedTimer elapsed;
    elapsed.start();
    // A quit sent before exec has no effect, so entering the loop with a finished reply would wait
    // without end.
    if (!reply->isFinished())
        loop.exec();
    // The finish handler's last read restarts this timer, so it has to be stopped once the loop is
    // over.
    stallTimer->stop();
    file->close();
    Logger::write(Logger::Debug, "[OTAUpdateDownloader] startDownload end url %s, %d", url.toUtf8().constData(),
                  static_cast<int>(elapsed.elapsed()));
}

void OTAUpdateDownloader::handleHttpFileReadyRead()
{
    if (stallTimer)
        stallTimer->start();
    if (writeFailed || tooLarge)
        return;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // A missing length header counts as 0, so the second test covers such replies. With a limit of
    // 100, 60 bytes written and 50 waiting make 110, and the transfer stops with 60 on disk.
    if (announced > maxBytes || bytesWritten + reply->bytesAvailable() > maxBytes) {
        // More than any package of ours: not one byte past the limit goes
        // to disk.
        tooLarge = true;
        Logger::write(Logger::Warn, "[OTAUpdateDownloader] %s is larger than %lld bytes, stopped",
                      url.toUtf8().constData(), static_cast<long long>(maxBytes));
        reply->abort();
        return;
    }
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return;
    bytesWritten += data.size();
    if (file->write(data) != data.size()) {
        // A full disk or a lost folder: the download cannot succeed.
        writeFailed = true;
        reply->abort();
    }
}

void OTAUpdateDownloader::handleHttpFileProgress(qlonglong received, qlonglong total)
{
    // Stored on every signal, even when none is sent on, because the finish handler compares the
    // two counts.
    bytesTotal = total;
    bytesReceived = received;
    const QDateTime now = QDateTime::currentDateTime();
    if (lastProgressTime.msecsTo(now) > 1000) {
        lastProgressTime = now;
        // 50 of 200 bytes gives 0.25; an unknown or zero total is reported as 0.
        emit sig_downloadProgress(bytesTotal > 0 ? static_cast<float>(double(received) / double(total)) : 0.0f);
    }
}

void OTAUpdateDownloader::handleHttpFileFinished()
{
    // Takes what is still buffered in the reply, before the file is flushed and judged.
    handleHttpFileReadyRead();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Written data may still sit in QFile's buffer, so a full disk can show up only here.
    const bool flushed = file->flush();
    success = status == 200 && reply->error() == QNetworkReply::NoError && !writeFailed && !tooLarge && flushed
              && bytesReceived == bytesTotal && bytesReceived > 0;
    file->close();
    Logger::write(Logger::Debug, "[OTAUpdateDownloader] handleHttpFileFinished saveFilePath %s, %d",
                  saveFilePath.toUtf8().constData(), success ? 1 : 0);
}

void OTAUpdateDownloader::handleErrorOccured(QNetworkReply::NetworkError error)
{
    Logger::write(Logger::Debug, "[OTAUpdateDownloader] handleErrorOccured %d", static_cast<int>(error));
}
