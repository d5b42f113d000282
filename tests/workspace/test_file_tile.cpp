// One tile of the "My files" grid: the size text, names shown as written,
// selection clicks, the in-place rename and new-folder commit on real
// folders, and a real thumbnail made by ffmpeg from a generated clip.
#include "TestSupport.h"

#include "FakeToolDir.h"
#include "FileManagerItem.h"
#include "MediaRunLimits.h"
#include "TileNameCheck.h"
#include "ZNUtil.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {

QString plain(const QString &richText)
{
    QTextDocument doc;
    doc.setHtml(richText);
    return doc.toPlainText();
}

} // namespace

class TestFileTile : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestWorkspace> m_ws;
    QString m_dir;

    QLineEdit *editor(FileManagerItem &tile) { return tile.findChild<QLineEdit *>(QStringLiteral("lineEdit")); }
    QLabel *nameLabel(FileManagerItem &tile) { return tile.findChild<QLabel *>(QStringLiteral("label_name")); }

    // Shows the tile as an active window so that its editor can hold focus.
    void showActive(FileManagerItem &tile)
    {
        tile.show();
        QApplication::setActiveWindow(&tile);
        QVERIFY(QTest::qWaitForWindowActive(&tile));
    }

private slots:
    // The thumbnails here are about their result: ffmpeg gets the time a
    // busy machine needs (the 3 s limit itself is tested with the tools).
    void initTestCase() { MediaRunLimits::setFloor(60000); }
    void cleanupTestCase() { MediaRunLimits::setFloor(0); }
    void init()
    {
        m_ws.reset(new TestWorkspace);
        QVERIFY(m_ws->isValid());
        m_dir = m_ws->filePath(QStringLiteral("input"));
        QVERIFY(QDir().mkpath(m_dir));
    }
    void cleanup() { m_ws.reset(); }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1MB";
        QTest::newRow("512 KiB") << qint64(524288) << "512KB";
        QTest::newRow("100 bytes") << qint64(100) << "0KB";
        QTest::newRow("empty") << qint64(0) << "0KB";
        QTest::newRow("just under 1 MiB") << qint64(1048575) << "1023KB";
        QTest::newRow("largest import") << qint64(2147483647) << "2047MB";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(FileManagerItem::sizeText(bytes), text);
        FileManagerItem tile(0);
        tile.setFileSize(bytes);
        tile.setName(QStringLiteral("a.mp4"));
        QCOMPARE(plain(nameLabel(tile)->text()).simplified(), QStringLiteral("[%1] a.mp4").arg(text));
    }

    // Names are the user's text: shown as written, never as markup.
    void namesShownAsWritten_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("folder with &") << 1 << "Tom&Jerry";
        QTest::newRow("folder with markup") << 1 << "<b>bold</b>";
        QTest::newRow("file with &") << 0 << "Tom&Jerry.mp4";
        QTest::newRow("file with markup") << 0 << "<i>x</i>&amp;.mp4";
    }
    void namesShownAsWritten()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        FileManagerItem tile(type);
        tile.setFileSize(2048);
        tile.setName(name);
        QLabel *label = nameLabel(tile);
        const QString shown = label->textFormat() == Qt::PlainText ? label->text() : plain(label->text());
        QVERIFY2(shown.endsWith(name), qPrintable(shown));
        QCOMPARE(plain(tile.toolTip()), name);
    }

    // Long names are fitted to label_name in the font it paints with,
    // whichever typeface the machine gives for the style sheet's "宋体":
    // every line within the label, the last one ending in "…" when cut.
    void longNamesFitTheLabel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("mustCut"); // 1 cut, 0 whole, -1 either (depends on the font)
        const QString longWord = QString(80, QLatin1Char('W'));
        QTest::newRow("folder W x80") << 1 << longWord << qint64(0) << 1;
        QTest::newRow("folder from the field") << 1 << "Delivery_2026_Client_Wedding_Final_Masters_and_Proxies"
                                               << qint64(0) << -1;
        QTest::newRow("folder twice as long")
            << 1 << "Delivery_2026_Client_Wedding_Final_Masters_and_Proxies_Delivery_2026_Client_Wedding_Final"
            << qint64(0) << 1;
        QTest::newRow("folder with spaces") << 1 << "Summer holiday in the mountains with the whole family 2026"
                                            << qint64(0) << -1;
        QTest::newRow("folder chinese") << 1
                                        << QString::fromUtf8("婚礼视频客户交付二零二六年十二月一日仪式机位完整版本母版文件夹"
                                                             "另外一份备份副本用于客户审阅和归档保存以及后期调色剪辑参考文件")
                                        << qint64(0) << 1;
        QTest::newRow("folder short") << 1 << "clips" << qint64(0) << 0;
        QTest::newRow("file from the field") << 0 << "Client_Wedding_2026-12-01_Ceremony_Camera_A_Full_Length.mp4"
                                             << qint64(1572864000) << -1;
        QTest::newRow("file W x80") << 0 << longWord + ".mp4" << qint64(2147483647) << 1;
        QTest::newRow("file chinese") << 0
                                      << QString::fromUtf8("婚礼视频客户交付二零二六年十二月一日仪式机位完整版本母版"
                                                           "另外一份备份副本用于客户审阅和归档保存以及后期调色剪辑参考.mp4")
                                      << qint64(2048) << 1;
        QTest::newRow("file with spaces") << 0 << "Summer holiday in the mountains with the whole family.mp4"
                                          << qint64(524288) << -1;
        QTest::newRow("file markup") << 0 << QString("<b>x</b>&amp;").repeated(8) + ".mp4" << qint64(2048) << 1;
        QTest::newRow("file short") << 0 << "a.mp4" << qint64(2048) << 0;
    }
    void longNamesFitTheLabel()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        QFETCH(int, mustCut);
        FileManagerItem tile(type);
        tile.setFileSize(bytes);
        tile.setName(name);
        QLabel *label = nameLabel(tile);
        const QString full =
            type == 1 ? name : QStringLiteral("[%1] %2").arg(FileManagerItem::sizeText(bytes), name);
        TileNameCheck::Result r = TileNameCheck::check(label, full);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        if (mustCut >= 0)
            QVERIFY2(r.cut == (mustCut == 1), qPrintable(r.lines.join(QLatin1Char('|'))));
        // The whole name, its lines broken to lie across the screen.
        const QRegularExpression blanks(QStringLiteral("\\s"));
        QCOMPARE(plain(tile.toolTip()).remove(blanks), QString(name).remove(blanks));
        QCOMPARE(tile.getName(), name);

        // The same once the tile is shown (its layout done by Qt itself).
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        r = TileNameCheck::check(label, full);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        if (mustCut >= 0)
            QCOMPARE(r.cut, mustCut == 1);
    }

    // A font that reaches the label later (a style sheet of the grid, a
    // changed font) fits the name again.
    void nameFollowsTheLabelsFont()
    {
        QWidget host;
        auto *tile = new FileManagerItem(0, &host);
        const QString name =
            QStringLiteral("Client_Wedding_2026-12-01_Ceremony_Camera_A_Full_Length_Master_Copy_Two_Final.mp4");
        tile->setFileSize(1048576);
        tile->setName(name);
        QLabel *label = nameLabel(*tile);
        const QString full = QStringLiteral("[1MB] %1").arg(name);
        const QString before = label->text();
        // The label's own sheet names family and size; the weight comes from above.
        host.setStyleSheet(QStringLiteral("QLabel#label_name { font-weight: bold; }"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(label->font().bold());
        TileNameCheck::Result r = TileNameCheck::check(label, full);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        QVERIFY(r.cut);
        // A larger size in the label's own sheet: less of the name shows.
        label->setStyleSheet(label->styleSheet().replace(QStringLiteral("12px"), QStringLiteral("15px")));
        QCOMPARE(label->font().pixelSize(), 15);
        r = TileNameCheck::check(label, full);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        QVERIFY(r.cut);
        QVERIFY(label->text() != before);
    }

    void idsAreDistinct()
    {
        FileManagerItem a(0), b(0), c(1);
        QVERIFY(a.id() != b.id() && b.id() != c.id() && a.id() != c.id());
        QCOMPARE(b.id(), a.id() + 1); // from a counter, not from an address
    }

    void clicks()
    {
        QWidget host;
        FileManagerItem a(0, &host), b(0, &host), c(0, &host);
        b.move(0, 150);
        c.move(0, 300);
        QSignalSpy single(&a, &FileManagerItem::sig_singleOneClicked);
        QSignalSpy toggled(&b, &FileManagerItem::sig_selectStatusChanged);

        QTest::mouseClick(&a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(a.isSelected());
        QCOMPARE(single.size(), 1);
        QCOMPARE(single.at(0).at(0).toInt(), a.id());

        QTest::mouseClick(&b, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
        QVERIFY(b.isSelected());
        QCOMPARE(toggled.size(), 1);
        QTest::mouseClick(&b, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
        QVERIFY(!b.isSelected());

        // Ctrl+Shift counts as a plain click.
        QSignalSpy singleC(&c, &FileManagerItem::sig_singleOneClicked);
        QTest::mouseClick(&c, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, QPoint(5, 5));
        QVERIFY(c.isSelected());
        QCOMPARE(singleC.size(), 1);

        // A right press on a selected tile keeps a multiple selection.
        QTest::mousePress(&a, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(single.size(), 1);
        // Another tile's single click deselects this one, its own does not.
        a.slot_otherSingleOneClicked(a.id());
        QVERIFY(a.isSelected());
        a.slot_otherSingleOneClicked(c.id());
        QVERIFY(!a.isSelected());
        // A right press on an unselected tile selects it alone.
        QTest::mousePress(&a, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(a.isSelected());
        QCOMPARE(single.size(), 2);
    }

    void usableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << "clip.mp4" << true;
        QTest::newRow("chinese") << QString::fromUtf8("假期.mp4") << true;
        QTest::newRow("console-like but longer") << "console.mp4" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("CON") << "CON" << false;
        QTest::newRow("con lower case") << "con" << false;
        QTest::newRow("nul with suffix") << "nul.mp4" << false;
        QTest::newRow("Lpt9") << "Lpt9" << false;
        QTest::newRow("COM0 is not reserved") << "COM0" << true;
    }
    void usableNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QCOMPARE(FileManagerItem::isUsableName(name), usable);
    }

    // Renaming a file tile: what is on disk after the commit, the notice,
    // and whether the editor stays open.
    void renameFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed"); // null: commit the editor as it opened
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QStringList>("filesAfter");
        QTest::addColumn<bool>("editorOpen");

        const QString longBase(60, QLatin1Char('L'));
        QTest::newRow("renamed with its converted copy")
            << "movie.final.mp4" << "clip" << "" << QStringList{"clip.mp4", "convertMp4/mp4_clip.mp4.mp4", "other.mp4"}
            << false;
        QTest::newRow("unchanged") << "movie.final.mp4" << QString() << ""
                                   << QStringList{"convertMp4/mp4_movie.final.mp4.mp4", "movie.final.mp4", "other.mp4"}
                                   << false;
        QTest::newRow("long name kept on a plain Enter")
            << longBase + ".mp4" << QString() << "" << QStringList{longBase + ".mp4", "other.mp4"} << false;
        QTest::newRow("onto an existing file")
            << "movie.final.mp4" << "other" << "Modification failed, Please check if the file is occupied"
            << QStringList{"convertMp4/mp4_movie.final.mp4.mp4", "movie.final.mp4", "other.mp4"} << false;
        QTest::newRow("space in a name set before") << "my clip.mp4" << QString() << "Path name cannot contain spaces"
                                                    << QStringList{"my clip.mp4", "other.mp4"} << true;
        QTest::newRow("empty") << "movie.final.mp4" << "" << "File name cannot be empty"
                               << QStringList{"convertMp4/mp4_movie.final.mp4.mp4", "movie.final.mp4", "other.mp4"}
                               << false;
        QTest::newRow("reserved by Windows") << "movie.final.mp4" << "con" << "This name cannot be used"
                                             << QStringList{"convertMp4/mp4_movie.final.mp4.mp4", "movie.final.mp4",
                                                            "other.mp4"}
                                             << true;
        QTest::newRow("dot dot") << "movie.final.mp4" << ".." << "This name cannot be used"
                                 << QStringList{"convertMp4/mp4_movie.final.mp4.mp4", "movie.final.mp4", "other.mp4"}
                                 << true;
        QTest::newRow("separator") << "movie.final.mp4" << "a/b" << "This name cannot be used"
                                   << QStringList{"convertMp4/mp4_movie.final.mp4.mp4", "movie.final.mp4", "other.mp4"}
                                   << true;
    }
    void renameFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QString, notice);
        QFETCH(QStringList, filesAfter);
        QFETCH(bool, editorOpen);

        QVERIFY(TestSupport::writeFile(m_dir + "/" + name, "video"));
        QVERIFY(TestSupport::writeFile(m_dir + "/other.mp4", "other"));
        const QString thumbnail = FileManagerItem::thumbnailPathFor(m_dir + "/" + name);
        if (name.startsWith(QLatin1String("movie"))) {
            QVERIFY(TestSupport::writeFile(ZNUtil::getConvertMp4Path(m_dir + "/" + name), "copy"));
            QVERIFY(QDir().mkpath(QFileInfo(thumbnail).absolutePath()));
            QVERIFY(TestSupport::writeFile(thumbnail, "png"));
        }

        FileManagerItem tile(0);
        tile.setFileSize(5);
        tile.setName(name);
        tile.setDirPath(m_dir);
        showActive(tile);
        QSignalSpy notices(&tile, &FileManagerItem::sig_msgNotice);
        tile.startRename();
        QVERIFY(tile.isEditing());
        QVERIFY(editor(tile)->hasFocus());
        if (!typed.isNull())
            editor(tile)->setText(typed); // bypasses the validator, as a name set before would
        QTest::keyClick(editor(tile), Qt::Key_Return);
        QCoreApplication::processEvents(); // notices arrive on the next turn

        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QCOMPARE(notices.at(0).at(0).toString(), notice);
        QCOMPARE(tile.isEditing(), editorOpen);

        QStringList found;
        QDirIterator it(m_dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path != thumbnail)
                found << QDir(m_dir).relativeFilePath(path);
        }
        found.sort();
        QCOMPARE(found, filesAfter);
        // A video's thumbnail keeps its name through a rename.
        if (name.startsWith(QLatin1String("movie")))
            QVERIFY(QFile::exists(thumbnail));
        if (!editorOpen) {
            // The editor closing (focus moves on) is no second commit.
            QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
            QVERIFY(filesAfter.contains(tile.getName()));
        }
    }

    // A tile that goes while its name is being edited changes nothing on
    // disk: the focus leaving the editor as the tile is destroyed is no
    // commit (the tile is half gone by then).
    void tileGoneWhileEditing_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::newRow("file being renamed") << 0 << "renamed";
        QTest::newRow("new folder being named") << 1 << QString();
    }
    void tileGoneWhileEditing()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QVERIFY(TestSupport::writeFile(m_dir + "/movie.mp4", "video"));
        auto tile = std::make_unique<FileManagerItem>(type);
        tile->setDirPath(m_dir);
        if (type == 0) {
            tile->setFileSize(5);
            tile->setName(QStringLiteral("movie.mp4"));
        }
        showActive(*tile);
        if (type == 0)
            tile->startRename();
        else
            tile->startRename(QStringLiteral("Folder1409110712"));
        QVERIFY(editor(*tile)->hasFocus());
        if (!typed.isNull())
            editor(*tile)->setText(typed);
        tile.reset();
        QCoreApplication::processEvents();
        QCOMPARE(QDir(m_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"movie.mp4"});
    }

    // Focus moving away commits as Return does, also a text the validator
    // refuses (which the editor's own editing-finished signal skips).
    void refusedTextCommittedOnFocusOut()
    {
        QVERIFY(TestSupport::writeFile(m_dir + "/my clip.mp4", "v"));
        QWidget host;
        auto *tile = new FileManagerItem(0, &host);
        auto *other = new QLineEdit(&host);
        other->move(0, 200);
        tile->setFileSize(1);
        tile->setName(QStringLiteral("my clip.mp4"));
        tile->setDirPath(m_dir);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QSignalSpy notices(tile, &FileManagerItem::sig_msgNotice);
        tile->startRename();
        editor(*tile)->setText(QStringLiteral("my clip2"));
        QVERIFY(!editor(*tile)->hasAcceptableInput());
        other->setFocus();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Path name cannot contain spaces"));
        QVERIFY(tile->isEditing());
        QVERIFY(QFileInfo::exists(m_dir + "/my clip.mp4"));
    }

    void openEditorOnNameWithoutDot()
    {
        FileManagerItem tile(0);
        tile.setName(QStringLiteral("README"));
        QSignalSpy notices(&tile, &FileManagerItem::sig_msgNotice);
        tile.startRename();
        QVERIFY(notices.isEmpty());
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("File format error"));
        QVERIFY(!tile.isEditing());
    }

    void editorShowsNameWithoutSuffix()
    {
        FileManagerItem tile(0);
        tile.setName(QStringLiteral("movie.final.mp4"));
        tile.startRename();
        QCOMPARE(editor(tile)->text(), QStringLiteral("movie.final"));
        // Typing a space or "/" is not accepted in the first place.
        QTest::keyClicks(editor(tile), QStringLiteral(" /x"));
        QVERIFY(!editor(tile)->text().contains(QLatin1Char(' ')));
        QVERIFY(!editor(tile)->text().contains(QLatin1Char('/')));
    }

    // A new folder is made once, on Return or when the editor loses focus.
    void newFolderCommittedOnce_data()
    {
        QTest::addColumn<bool>("byFocusOut");
        QTest::newRow("return") << false;
        QTest::newRow("focus out") << true;
    }
    void newFolderCommittedOnce()
    {
        QFETCH(bool, byFocusOut);
        QWidget host;
        auto *tile = new FileManagerItem(1, &host);
        auto *other = new QLineEdit(&host);
        other->move(0, 200);
        tile->setDirPath(m_dir);
        host.show();
        QApplication::setActiveWindow(&host);
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QSignalSpy created(tile, &FileManagerItem::sig_createFinish);
        tile->startRename(QStringLiteral("Folder1409110712"));
        QVERIFY(!QFileInfo::exists(m_dir + "/Folder1409110712"));
        if (byFocusOut)
            other->setFocus();
        else
            QTest::keyClick(editor(*tile), Qt::Key_Return);
        QCOMPARE(created.size(), 1);
        QVERIFY(QFileInfo(m_dir + "/Folder1409110712/screen").isDir());
        QVERIFY(!tile->isEditing());
        other->setFocus();
        tile->setFocus();
        QCoreApplication::processEvents();
        QCOMPARE(created.size(), 1);
    }

    void newFolderNamedLikeAnExistingOne()
    {
        QVERIFY(QDir(m_dir).mkdir("Trips"));
        FileManagerItem tile(1);
        tile.setDirPath(m_dir);
        showActive(tile);
        QSignalSpy created(&tile, &FileManagerItem::sig_createFinish);
        QSignalSpy notices(&tile, &FileManagerItem::sig_msgNotice);
        tile.startRename(QStringLiteral("Folder1409110712"));
        editor(tile)->setText(QStringLiteral("Trips"));
        QTest::keyClick(editor(tile), Qt::Key_Return);
        QCOMPARE(created.size(), 0);
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(),
                 QStringLiteral("Failed to create, Please check if the folder or files inside the folder are occupied"));
    }

    void renameFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("folderAfter");
        QTest::newRow("new name") << "Travel" << "" << "Travel";
        QTest::newRow("onto an empty folder")
            << "Empty" << "Modification failed, Please check if the folder or files inside the folder are occupied"
            << "Trips";
        QTest::newRow("reserved by Windows") << "AUX" << "This name cannot be used" << "Trips";
    }
    void renameFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, notice);
        QFETCH(QString, folderAfter);
        QVERIFY(TestSupport::writeFile(m_dir + "/Trips/a.mp4", "a"));
        QVERIFY(QDir(m_dir).mkdir("Empty"));
        FileManagerItem tile(1);
        tile.setName(QStringLiteral("Trips"));
        tile.setDirPath(m_dir);
        showActive(tile);
        QSignalSpy notices(&tile, &FileManagerItem::sig_msgNotice);
        tile.startRename();
        editor(tile)->setText(typed);
        QTest::keyClick(editor(tile), Qt::Key_Return);
        QCoreApplication::processEvents(); // notices arrive on the next turn
        QCOMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QCOMPARE(notices.at(0).at(0).toString(), notice);
        QVERIFY(QFileInfo::exists(m_dir + "/" + folderAfter + "/a.mp4"));
        QVERIFY(QFileInfo(m_dir + "/Empty").isDir());
        if (notice.isEmpty()) {
            QVERIFY(QFileInfo(m_dir + "/Travel/screen").isDir());
            QCOMPARE(tile.getName(), QStringLiteral("Travel"));
        }
    }

    void thumbnailMadeForVideo()
    {
        const QString clip = m_dir + "/clip.mp4";
        ClipOptions options;
        options.seconds = 2.0;
        options.audio = false;
        QVERIFY(TestClips::make(clip, options));
        QVERIFY(TestSupport::writeFile(m_dir + "/notes.mp4", "not a video"));

        FileManagerItem video(0), junk(0);
        QLabel *videoPic = video.findChild<QLabel *>(QStringLiteral("label_pic"));
        QLabel *junkPic = junk.findChild<QLabel *>(QStringLiteral("label_pic"));
        const QString defaultStyle = junkPic->styleSheet();
        video.loadThumbnail(clip);
        junk.loadThumbnail(m_dir + "/notes.mp4");
        // The job reports on a later turn of the event loop.
        QSignalSpy junkDone(junk.findChild<QFutureWatcherBase *>(), &QFutureWatcherBase::finished);
        const QString image = m_dir + "/screen/screen_clip.png";
        QTRY_COMPARE_WITH_TIMEOUT(video.thumbnail(), image, 60000);
        QVERIFY(QImage(image).width() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(junkDone.size(), 1, 60000);
        QCOMPARE(junk.thumbnail(), QString());
        QCOMPARE(junkPic->styleSheet(), defaultStyle);
        Q_UNUSED(videoPic)
        QCOMPARE(FileManagerItem::getThumbnailPath(m_dir), QString()); // not a regular file
        QCOMPARE(FileManagerItem::getThumbnailPath(clip), image);      // made once, then read
    }

    // A link at a thumbnail's name is never followed: it may lead to any
    // file (the client's own lock files among them). The tile has no
    // picture, nothing is made over the link, and it stays as it is. A hard
    // link is a plain file of the folder's, shown as any thumbnail.
    void thumbnailLinkNotFollowed_data()
    {
        QTest::addColumn<bool>("hardLink");
        QTest::newRow("symbolic link to a picture") << false;
        QTest::newRow("hard link to a picture") << true;
    }
    void thumbnailLinkNotFollowed()
    {
        QFETCH(bool, hardLink);
        const QString video = m_dir + "/clip.mp4";
        QVERIFY(TestSupport::writeFile(video, "video"));
        const QString image = FileManagerItem::thumbnailPathFor(video);
        QVERIFY(QDir().mkpath(QFileInfo(image).absolutePath()));
        const QString elsewhere = m_ws->filePath(QStringLiteral("elsewhere.png"));
        QImage picture(20, 12, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(elsewhere));
        if (hardLink)
            QVERIFY(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(image).constData()) == 0);
        else
            QVERIFY(QFile::link(elsewhere, image));

        const FileManagerItem::Thumbnail made = FileManagerItem::readThumbnail(video);
        if (hardLink) {
            QCOMPARE(made.path, image);
            QCOMPARE(made.image.size(), QSize(20, 12));
            return;
        }
        QCOMPARE(made.path, QString());
        QVERIFY(made.image.isNull());
        QCOMPARE(QFileInfo(image).symLinkTarget(), elsewhere);
        QCOMPARE(QImage(elsewhere).size(), QSize(20, 12));
    }

    // A thumbnail read in the background shows exactly as the same image
    // file set as the picture's style sheet: opaque ones are drawn by the
    // tile, translucent ones go through the sheet (the tile's background,
    // as when selected, shows through them).
    void thumbnailShownAsItsStyleSheetShowsIt_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::addColumn<bool>("selected");
        QTest::newRow("opaque") << false << false;
        QTest::newRow("opaque, tile selected") << false << true;
        QTest::newRow("translucent, tile selected") << true << true;
    }
    void thumbnailShownAsItsStyleSheetShowsIt()
    {
        QFETCH(bool, translucent);
        QFETCH(bool, selected);
        const QString video = m_dir + "/clip.mp4";
        QVERIFY(TestSupport::writeFile(video, "video"));
        const QString image = FileManagerItem::thumbnailPathFor(video);
        QVERIFY(QDir().mkpath(QFileInfo(image).absolutePath()));
        // Gradients, so that any other scaling shows in the pixels.
        QImage picture(200, 120, translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(x, y * 2, (x * y) % 256, translucent ? 120 : 255));
        }
        QVERIFY(picture.save(image));

        QWidget host;
        host.setStyleSheet(QStringLiteral("QListWidget { border: none; }"));
        auto *read = new FileManagerItem(0, &host);
        auto *sheet = new FileManagerItem(0, &host);
        sheet->move(200, 0);
        for (FileManagerItem *tile : {read, sheet}) {
            tile->setFileSize(2048);
            tile->setName(QStringLiteral("clip.mp4"));
            tile->setSelected(selected);
        }
        read->loadThumbnail(video);
        sheet->setThumbnail(image);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_COMPARE_WITH_TIMEOUT(read->thumbnail(), image, 10000);
        QCOMPARE(sheet->thumbnail(), image);
        const QImage readShown = read->grab().toImage();
        const QImage sheetShown = sheet->grab().toImage();
        QCOMPARE(readShown.size(), sheetShown.size());
        QVERIFY(readShown == sheetShown);
    }

    // A file's name, its size text in blue, is drawn by the tile as a
    // rich-text label draws the same lines: the same pixels, on the tile's
    // own background, in the font and colour the label gets from above.
    void nameDrawnAsRichTextDrawsIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("hostSheet");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("alignment"); // 0: the form's
        const QString none;
        QTest::newRow("short") << "a.mp4" << qint64(1572864) << none << false << true << 0;
        QTest::newRow("two lines, cut") << "Client_Wedding_2026-12-01_Ceremony_Camera_A_Full_Length.mp4"
                                        << qint64(1572864000) << none << false << true << 0;
        QTest::newRow("long word") << QString(80, QLatin1Char('W')) + ".mp4" << qint64(2147483647) << none << true
                                   << true << 0;
        QTest::newRow("chinese") << QString::fromUtf8("婚礼视频客户交付二零二六年十二月一日仪式机位完整版本母版.mp4")
                                 << qint64(2048) << none << false << true << 0;
        QTest::newRow("spaces kept") << "  Summer   holiday in the mountains with the family.mp4" << qint64(524288)
                                     << none << true << true << 0;
        QTest::newRow("markup and tab") << "<b>x</b>&amp;\tend.mp4" << qint64(2048) << none << false << true << 0;
        QTest::newRow("right to left") << QString::fromUtf8("שלום עולם.mp4") << qint64(4096) << none << false << true
                                       << 0;
        QTest::newRow("bold from above") << "Client_Wedding_2026-12-01_Ceremony.mp4" << qint64(1048576)
                                         << "QLabel#label_name { font-weight: bold; }" << false << true << 0;
        QTest::newRow("disabled") << "Client_Wedding_2026-12-01_Ceremony.mp4" << qint64(1048576) << none << false
                                  << false << 0;
        QTest::newRow("top left") << "Client_Wedding_2026-12-01_Ceremony.mp4" << qint64(1048576) << none << false
                                  << true << int(Qt::AlignLeft | Qt::AlignTop);
        QTest::newRow("bottom right") << "a.mp4" << qint64(1048576) << none << false << true
                                      << int(Qt::AlignRight | Qt::AlignBottom);
    }
    void nameDrawnAsRichTextDrawsIt()
    {
        QFETCH(QString, name);
        QFETCH(qint64, bytes);
        QFETCH(QString, hostSheet);
        QFETCH(bool, selected);
        QFETCH(bool, enabled);
        QFETCH(int, alignment);
        QWidget host;
        host.setStyleSheet(hostSheet);
        auto *tile = new FileManagerItem(0, &host);
        if (alignment != 0)
            nameLabel(*tile)->setAlignment(Qt::Alignment(alignment));
        tile->setFileSize(bytes);
        tile->setName(name);
        tile->setSelected(selected);
        host.setEnabled(enabled);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QLabel *label = nameLabel(*tile);
        const QImage drawn = tile->grab().toImage();

        // The same lines as rich text, in a plain label in the same place.
        const QStringList lines = TileNameCheck::shownLines(label);
        const int prefix = QStringLiteral("[%1]").arg(FileManagerItem::sizeText(bytes)).size() + 1;
        QStringList html;
        int start = 0;
        for (const QString &line : lines) {
            const int blue = qBound(0, prefix - start, line.size());
            html << QStringLiteral("<font color='#409eff'>%1</font>").arg(line.left(blue).toHtmlEscaped()) +
                        line.mid(blue).toHtmlEscaped();
            start += line.size();
        }
        auto *reference = new QLabel(label->parentWidget());
        reference->setObjectName(QStringLiteral("label_name"));
        reference->setStyleSheet(label->styleSheet());
        reference->setAlignment(label->alignment());
        reference->setWordWrap(true);
        reference->setTextFormat(Qt::RichText);
        reference->setText(
            QStringLiteral("<span style='white-space:pre'>%1</span>").arg(html.join(QStringLiteral("<br>"))));
        reference->setGeometry(label->geometry());
        QSizePolicy keepPlace = label->sizePolicy();
        keepPlace.setRetainSizeWhenHidden(true);
        label->setSizePolicy(keepPlace);
        label->hide();
        reference->show();
        QCOMPARE(reference->font(), label->font());
        const QImage rich = tile->grab().toImage();
        QCOMPARE(drawn.size(), rich.size());
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x)
                differing += drawn.pixel(x, y) != rich.pixel(x, y);
        }
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ; lines: %2")
                                                .arg(differing)
                                                .arg(lines.join(QLatin1Char('|')))));
        // The size text is there, in blue.
        int blue = 0;
        for (int y = label->geometry().top(); y <= label->geometry().bottom(); ++y) {
            for (int x = label->geometry().left(); x <= label->geometry().right(); ++x)
                blue += qBlue(drawn.pixel(x, y)) - qRed(drawn.pixel(x, y)) > 100;
        }
        QVERIFY(blue > 10);
    }

    // A thumbnail run stopped at its time limit (a busy machine) is tried
    // again by the next listing; a file ffmpeg could not read is not handed
    // to it again while it stays unchanged.
    void thumbnailTriedAgainAfterTimeLimit()
    {
        FakeToolDir tools;
        const QByteArray makesPicture = "for a; do last=$a; done\nprintf x > \"$last\"\n";
        const QString slow = tools.filePath(QStringLiteral("slow.mp4"));
        const QString broken = tools.filePath(QStringLiteral("broken.mp4"));
        QVERIFY(TestSupport::writeFile(slow, "video"));
        QVERIFY(TestSupport::writeFile(broken, "video"));
        // Only the run that never ends meets a time limit: every other run
        // gets what a starved machine needs to start a script and see it end,
        // so that its verdict is the one it gives, never a stop at the limit.
        MediaRunLimits::setFloor(600000);
        const auto noLimits = qScopeGuard([]() {
            MediaRunLimits::setCap(0);
            MediaRunLimits::setFloor(0);
        });
        MediaRunLimits::setCap(300);
        QVERIFY(tools.writeTool(QStringLiteral("ffmpeg"), "exec sleep 30\n"));
        QCOMPARE(FileManagerItem::getThumbnailPath(slow), QString());
        MediaRunLimits::setCap(0);
        QVERIFY(tools.writeTool(QStringLiteral("ffmpeg"), "exit 1\n"));
        QCOMPARE(FileManagerItem::getThumbnailPath(broken), QString());

        QVERIFY(tools.writeTool(QStringLiteral("ffmpeg"), makesPicture));
        QCOMPARE(FileManagerItem::getThumbnailPath(slow), FileManagerItem::thumbnailPathFor(slow));
        QCOMPARE(FileManagerItem::getThumbnailPath(broken), QString());
    }
};

QTEST_MAIN(TestFileTile)
#include "test_file_tile.moc"
