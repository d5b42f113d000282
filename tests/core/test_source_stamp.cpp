// What a source file was when its task took it, and whether the file at its
// name is still that one: a file written in place, with its size and
// modification time set back, is another file all the same.
#include "SourceStamp.h"
#include "TestSupport.h"

#include <QFile>
#include <QtTest>

#include <time.h>

namespace {

qint64 coarseNowNs()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

class TestSourceStamp : public QObject
{
    Q_OBJECT

    TestWorkspace m_ws;

private slots:
    void matches_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("earlierRecord"); // a stamp of a record without a change time
        QTest::addColumn<bool>("matches");
        QTest::newRow("unchanged") << "none" << false << true;
        QTest::newRow("read whole") << "read" << false << true;
        QTest::newRow("written in place, size and time set back") << "in place" << false << false;
        QTest::newRow("saved again under its name") << "saved again" << false << false;
        QTest::newRow("modification time changed") << "touched" << false << false;
        QTest::newRow("grown") << "grown" << false << false;
        QTest::newRow("removed") << "removed" << false << false;
        // An earlier version's record compares size, time and identity as
        // before.
        QTest::newRow("earlier record: unchanged") << "none" << true << true;
        QTest::newRow("earlier record: written in place") << "in place" << true << true;
        QTest::newRow("earlier record: saved again under its name") << "saved again" << true << false;
    }

    void matches()
    {
        QFETCH(QString, change);
        QFETCH(bool, earlierRecord);
        QFETCH(bool, matches);
        const QString path = m_ws.filePath(QStringLiteral("stamp/%1.mp4").arg(QTest::currentDataTag()));
        QVERIFY(TestSupport::writeFile(path, QByteArray(4096, 's')));
        SourceStamp stamp = SourceStamp::of(path);
        QVERIFY(stamp.isSet());
        QVERIFY(stamp.changed > 0);
        QVERIFY(!stamp.identity.isEmpty());
        if (earlierRecord)
            stamp.changed = -1;
        // Whatever follows happens at a later tick of the clock the file
        // system takes its times from.
        QTRY_VERIFY(coarseNowNs() > SourceStamp::of(path).changed);

        if (change == QLatin1String("read")) {
            QCOMPARE(TestSupport::readFile(path).size(), 4096);
        } else if (change == QLatin1String("in place")) {
            const SourceStamp before = SourceStamp::of(path);
            QVERIFY(TestSupport::rewriteInPlace(path));
            // Only the change time tells.
            const SourceStamp after = SourceStamp::of(path);
            QCOMPARE(after.size, before.size);
            QCOMPARE(after.modified, before.modified);
            QCOMPARE(after.identity, before.identity);
            QVERIFY(after.changed != before.changed);
        } else if (change == QLatin1String("saved again")) {
            const QString fresh = path + QStringLiteral(".new");
            QVERIFY(TestSupport::writeFile(fresh, QByteArray(4096, 's')));
            QVERIFY(QFile::remove(path) && QFile::rename(fresh, path));
        } else if (change == QLatin1String("touched")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        } else if (change == QLatin1String("grown")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write("more"), qint64(4));
        } else if (change == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        }
        QCOMPARE(stamp.matches(path), matches);
    }
};

QTEST_MAIN(TestSourceStamp)
#include "test_source_stamp.moc"
