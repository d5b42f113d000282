#include "SingleInstance.h"

#include "SystemServices.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QWidget>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <unistd.h>
#endif

QString SingleInstance::instanceKey()
{
    const QString env = qEnvironmentVariable("VINTREL_INSTANCE_KEY");
    if (!env.isEmpty())
        return env;
#ifdef Q_OS_WIN
    return QStringLiteral("vintrel");
#else
    return QStringLiteral("vintrel-%1").arg(static_cast<qulonglong>(getuid()));
#endif
}

#ifndef Q_OS_WIN
namespace {

// Restores, raises and flashes every top-level window with the title.
void raiseOwnWindow(const QString &title)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        if (w->windowTitle() != title)
            continue;
        w->showNormal();
        w->raise();
        w->activateWindow();
        QApplication::alert(w);
    }
}

} // namespace
#endif

bool SingleInstance::isAnotherInstanceRunning(const QString &imageName)
{
#ifdef Q_OS_WIN
    return SystemServices::processCountByImage(imageName) > 1;
#else
    Q_UNUSED(imageName)
    static QLockFile *lock = nullptr; // held for the life of the process
    if (lock)
        return false;
    const QString key = instanceKey();
    auto *candidate = new QLockFile(QDir::temp().filePath(key + QStringLiteral(".lock")));
    candidate->setStaleLockTime(0); // stale only when its holder is gone
    if (!candidate->tryLock(0)) {
        delete candidate;
        return true;
    }
    lock = candidate;
    QLocalServer::removeServer(key);
    auto *server = new QLocalServer(qApp);
    QObject::connect(server, &QLocalServer::newConnection, server, [server]() {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket]() {
                if (!socket->canReadLine())
                    return;
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (line.startsWith(QLatin1String("raise ")))
                    raiseOwnWindow(line.mid(6));
                socket->disconnectFromServer();
            });
        }
    });
    server->listen(key);
    return false;
#endif
}

void SingleInstance::raiseRunningWindow(const QString &title)
{
#ifdef Q_OS_WIN
    const std::wstring wtitle = title.toStdWString();
    HWND hwnd = FindWindowW(nullptr, wtitle.c_str());
    if (!hwnd)
        return;
    WINDOWPLACEMENT placement;
    placement.length = sizeof(placement);
    GetWindowPlacement(hwnd, &placement);
    placement.showCmd = SW_SHOWNORMAL;
    SetWindowPlacement(hwnd, &placement);
    SetForegroundWindow(hwnd);
    FlashWindow(hwnd, TRUE);
#else
    QLocalSocket socket;
    socket.connectToServer(instanceKey());
    if (!socket.waitForConnected(2000))
        return;
    socket.write(QByteArray("raise ") + title.toUtf8() + '\n');
    socket.waitForBytesWritten(2000);
    socket.waitForDisconnected(2000);
#endif
}
