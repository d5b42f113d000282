// Takes the client's three locks as a client does, then stays without ever
// answering a later start. Arguments: <appDir> <mode>. Mode "child" starts
// a conversion child that is forked but never gets to start its program
// (nor to ask to die with its parent); "fork" forks a child that does
// nothing; "hold" makes no child. Prints "ready <child pid>" (0 without a
// child) once it holds the locks, "held" (and the notice's text, on one
// line) and ends with 1 when it cannot have them. The tests kill or stop it.
#include "AppPaths.h"
#include "ChildProcess.h"
#include "SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace {

// A child that stays between its fork and its program.
class StuckChild : public ChildProcess
{
protected:
    void setupChildProcess() override
    {
        for (;;)
            ::pause();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    AppPaths::setAppDirOverride(args.at(1));
    if (SingleInstance::isAnotherInstanceRunning(QStringLiteral("vintrel.exe"))) {
        const QString text = SingleInstance::heldText() + SingleInstance::refusalText();
        printf("held %s\n", text.simplified().toUtf8().constData());
        fflush(stdout);
        return 1;
    }
    qint64 child = 0;
    StuckChild process;
    if (args.at(2) == QLatin1String("child")) {
        process.setProgram(QStringLiteral("/bin/true"));
        process.start(QIODevice::ReadOnly);
        child = process.processId();
    } else if (args.at(2) == QLatin1String("fork")) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (;;)
                ::pause();
        }
        child = pid;
    }
    printf("ready %lld\n", static_cast<long long>(child));
    fflush(stdout);
    for (;;)
        ::pause();
}
