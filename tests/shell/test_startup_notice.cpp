// A task database that cannot be opened at start: the user is told once,
// plainly, which file could not be used, and the file stays as it was. Its
// own process: the database object is made once per process.
#include "ExitTestSupport.h"
#include "TestSupport.h"
#include "ZNMainWindowTestAccess.h"

#include "SqlOperate.h"

#include <QDir>
#include <QtTest>

#include <memory>

using Access = ZNMainWindowTestAccess;
using namespace exittest;

class TestStartupNotice : public QObject
{
    Q_OBJECT

private slots:
    void unusableDatabaseIsToldOnce()
    {
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        QVERIFY(TestSupport::writeFile(ws.filePath(QStringLiteral("config.ini")), Access::loopbackConfig()));
        // A folder where the database should be.
        QVERIFY(QDir().mkpath(ws.filePath(QStringLiteral("mydatabase.db"))));

        QuestionAnswerer answerer(QuestionAnswerer::Accept);
        auto w = std::make_unique<ZNMainWindow>();
        w->show();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.asked, 1, 10000);
        const QString path = QDir::toNativeSeparators(ws.filePath(QStringLiteral("mydatabase.db")));
        QVERIFY2(answerer.text.contains(path), qPrintable(answerer.text));
        QVERIFY2(answerer.text.contains(SqlOperate::getInstance()->openError()), qPrintable(answerer.text));
        QVERIFY(!SqlOperate::getInstance()->openError().isEmpty());
        QVERIFY(!answerer.cancelVisible); // a notice, not a question

        // Once: neither a list refresh nor time brings it back.
        QTest::qWait(1500);
        QCOMPARE(answerer.asked, 1);
        QVERIFY(w->isVisible());
        // The folder is left as it was.
        QVERIFY(QFileInfo(ws.filePath(QStringLiteral("mydatabase.db"))).isDir());
        QVERIFY(QDir(ws.filePath(QStringLiteral("mydatabase.db"))).isEmpty());
        w.reset();
    }
};

QTEST_MAIN(TestStartupNotice)
#include "test_startup_notice.moc"
