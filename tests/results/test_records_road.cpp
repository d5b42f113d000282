// A task compressed by the box emulator through the real main window shows
// on the records page with its media facts and thumbnail, and can be
// played, downloaded and deleted from there.
#include "EngineRoadTestAccess.h"
#include "RecordsTestSupport.h"
#include "WorkspaceActionsTestAccess.h"

#include "FakeVideoPlayer.h"
#include "SameScreenPlay.h"
#include "WorkspaceFileDialogs.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <QtTest>

using namespace RecordsTest;

// Carries one task from compression to deletion in a single slot, with the workspace, the emulator
// and the window as shared state. initTestCase installs the fake player first, then starts the
// road, and builds the window after both. The test creates a task, waits until it leaves the
// engine and its row appears, then works through that row's buttons, finding the row by task id.
// Deletion comes last because playing and downloading need the output file.
class TestRecordsRoad : public QObject
{
    Q_OBJECT

private:
    TestWorkspace m_ws;
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<ZNMainWindow> m_window;

    // Compares the id kept in each item's Qt::UserRole + 1 data. Gives nullptr when no item
    // matches; the pointer holds only until the list is rebuilt.
    OutFileItemWidget *row(const QString &id)
    {
        QListWidget *list = ResultsTestAccess::ui(*m_window).listWidget_output;
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole + 1).toString() == id)
                return qobject_cast<OutFileItemWidget *>(list->itemWidget(list->item(i)));
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        FakeVideoPlayer::install();
        const QString failure = road::startRoad(m_ws, m_box);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_window.reset(new ZNMainWindow);
        ResultsTestAccess::detachNotices(*m_window);
        m_window->show();
        m_window->switchPage(3);
    }

    void cleanupTestCase()
    {
        WorkspaceFileDialogs::setExistingDirFunction(nullptr);
        SameScreenPlay::getInstance()->stopAll();
        // The window goes while the workspace and emulator still exist, and the pool is drained
        // before those members are destroyed.
        m_window.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void finishedTaskOnTheRecordsPage()
    {
        const QString source = m_ws.filePath(QStringLiteral("input/road.mp4"));
        QVERIFY(TestClips::make(source, road::busyClip()));
        const NetworkTaskStruct t =
            EngineRoadTestAccess::createTask(*m_window, source, QStringLiteral("mp4"), road::smallParams());
        QTRY_VERIFY_WITH_TIMEOUT(!EngineRoadTestAccess::hasTask(*m_window, t.selfTaskId), 60000);
        QTRY_VERIFY(row(t.selfTaskId));

        // A later refresh may rebuild the rows: each look finds the row anew.
        const QString id = t.selfTaskId;
        // A missing row reads as an empty text, so the waits below try again instead of following
        // a null pointer.
        const auto text = [this, id](const char *label) {
            OutFileItemWidget *r = row(id);
            return r ? labelText(r, label) : QString();
        };
        QCOMPARE(row(id)->getOutPath(), t.outPath);
        QCOMPARE(row(id)->getInPath(), source);
        QVERIFY(!text("label_ComRate").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!text("label_rr_new").isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!text("label_rr").isEmpty(), 30000);
        // Matches width*height@rate, such as 320*240@30f; the anchors refuse any extra text.
        const QRegularExpression resolution(QStringLiteral("^\\d+\\*\\d+@\\d+f$"));
        QVERIFY2(resolution.match(text("label_rr_new")).hasMatch(), qPrintable(text("label_rr_new")));
        QTRY_VERIFY_WITH_TIMEOUT(row(id) && !row(id)->findChild<QLabel *>(QStringLiteral("label_newPic"))
                                                   ->pixmap(Qt::ReturnByValue)
                                                   .isNull(),
                                 30000);

        rowButton(row(id), "btn_play")->click();
        QCOMPARE(SameScreenPlay::getInstance()->oldFile, source);
        QCOMPARE(SameScreenPlay::getInstance()->comparedFile(), t.outPath);

        const QString dest = m_ws.filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(dest));
        // Captures dest by value because the function stays installed after this slot returns,
        // until cleanupTestCase resets it.
        WorkspaceFileDialogs::setExistingDirFunction([dest](QWidget *, const QString &, const QString &) { return dest; });
        rowButton(row(id), "btn_download")->click();
        QCoreApplication::processEvents();
        const QString copy = dest + QLatin1Char('/') + QFileInfo(t.outPath).fileName();
        QTRY_VERIFY(QFileInfo::exists(copy));
        // The copy may exist before it is complete, so the hashes are compared until they agree.
        QTRY_COMPARE(road::md5Of(copy), road::md5Of(t.outPath));

        ModalAnswer answer(true);
        rowButton(row(id), "btn_delete")->click();
        QCoreApplication::processEvents();
        // Deleting removes the output, its row and its record and ends the playback started above,
        // but the user's source file must survive.
        QVERIFY(!QFileInfo::exists(t.outPath));
        QVERIFY(QFileInfo::exists(source));
        QVERIFY(SameScreenPlay::getInstance()->oldFile.isEmpty());
        QVERIFY(!row(id));
        QCOMPARE(road::record(t.selfTaskId).selfTaskId, QString());
    }
};

QTEST_MAIN(TestRecordsRoad)
#include "test_records_road.moc"
