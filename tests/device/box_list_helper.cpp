// Lists box tasks one after the other until it is killed, for the test that
// kills it in the middle of a rewrite of the list.
//   box_list_helper <appDir>
// Prints the number of each entry once it is listed.
#include "AppPaths.h"
#include "BoxTaskList.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2)
        return 2;
    AppPaths::setAppDirOverride(app.arguments().at(1));
    for (int i = 0;; ++i) {
        BoxTaskList::record(QStringLiteral("127.0.0.1"), 10048, QString::number(i), QStringLiteral("key%1").arg(i));
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}
