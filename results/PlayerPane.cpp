/*
 * Builds a video pane and the texts that player windows share, through static functions that keep
 * no state. Slow probes are split in two by probeLater: the work runs on a pool thread and its
 * QVariant is posted back to the GUI thread, where the second function may touch widgets.
 */
#include "PlayerPane.h"

#include "MainWindow.h"
#include "VideoPlayer.h"
#include "VideoView.h"
#include "ZNUtil.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

VideoPlayer *PlayerPane::build(QWidget *pictureArea, MainWindow *&host)
{
    host = new MainWindow;
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host);
    pictureArea->setLayout(layout);
    VideoPlayer *player = VideoPlayer::create(host);
    auto *view = new VideoView;
    player->setRenderer(view);
    host->setCentralWidget(view);
    return player;
}

bool PlayerPane::toggleMaximized(QWidget *window, QPushButton *maxButton)
{
    if (window->isMaximized()) {
        window->showNormal();
        maxButton->setStyleSheet(imageStyle(QStringLiteral("icon_max.png")));
        return false;
    }
    window->showMaximized();
    maxButton->setStyleSheet(imageStyle(QStringLiteral("icon_recover.png")));
    return true;
}

QString PlayerPane::imageStyle(const QString &image)
{
    return QStringLiteral("border-image: url(:/vintrel/Resources/%1);").arg(image);
}

QString PlayerPane::mediaFacts(const QString &file)
{
    QString codec, width, height, frameRate;
    float bitRate = 0;
    ZNUtil::getVideoStreamInfo(file, codec, width, height, bitRate, frameRate);
    const qint64 size = QFileInfo(file).size();
    const QString sizeText = size / 1048576 != 0 ? QString::number(size / 1024.0 / 1024.0, 'f', 0) + QStringLiteral("MB")
                                                 : QString::number(size / 1024.0, 'f', 0) + QStringLiteral("KB");
    return QStringLiteral("%1 %2*%3 %4fps").arg(sizeText, width, height, frameRate);
}

void PlayerPane::probeLater(QObject *context, std::function<QVariant()> work,
                            std::function<void(const QVariant &)> apply)
{
    // The pointer turns null when context is destroyed. It is tested inside the posted call, on
    // the GUI thread where widgets are destroyed too, so context cannot vanish between the test
    // and apply.
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, work, apply]() {
        // Runs even if context is gone by now, so work must hold copies of what it needs and touch
        // no widget.
        const QVariant result = work();
        // Posted to the application, which outlives every window.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, apply, result]() {
                if (guard)
                    apply(result);
            },
            Qt::QueuedConnection);
    });
}

QString PlayerPane::clockText(qint64 totalSeconds)
{
    // For example, 3725 seconds give 1, 2 and 5, shown as "01:02:05".
    const qint64 hours = totalSeconds / 3600;
    const qint64 minutes = (totalSeconds % 3600) / 60;
    const qint64 seconds = totalSeconds % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}
