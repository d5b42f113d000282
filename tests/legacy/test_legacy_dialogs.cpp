// The older dialogs that the main window never opens: forms, texts in both
// languages and what each does when opened.
#include "LegacyTestAccess.h"

#include "BoxEmulator.h"
#include "ChooserWatch.h"
#include "NetworkManager.h"
#include "TestSupport.h"
#include "UpFileItem.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

using Access = LegacyTestAccess;

namespace {

// Builds each dialog directly, without the main window, and drives it through LegacyTestAccess.
// Inputs come from scratch files, config.ini and simulated events; results are read from the
// form's widgets, the message signals and the saved settings. Several dialogs read their settings
// when shown, so those tests write config.ini first and call show afterwards. Tests that touch
// files or settings create a TestWorkspace before anything else.
bool makeSparse(const QString &path, qint64 size)
{
    QFile f(path);
    // Resizing sets the length without writing data, so a file over 2 GB costs little time, and
    // little space where the file system supports sparse files.
    return f.open(QIODevice::WriteOnly) && f.resize(size);
}

// Collects label texts first and button texts second, from all depths and including hidden
// widgets, so texts on pages that aren't showing count as well.
QStringList labelsOf(QWidget *w)
{
    QStringList texts;
    for (QLabel *l : w->findChildren<QLabel *>())
        texts << l->text();
    for (QAbstractButton *b : w->findChildren<QAbstractButton *>())
        texts << b->text();
    return texts;
}

// QSettings can't be copied, so the object has to be returned straight from the expression. Used
// as a temporary, it writes its changes out when the statement ends. The file name is relative to
// the working directory.
QSettings config()
{
    return QSettings(QStringLiteral("./config.ini"), QSettings::IniFormat);
}

} // namespace

class TestLegacyDialogs : public QObject
{
    Q_OBJECT

private slots:
    void formsAndTexts_data();
    void formsAndTexts();
    void taskDialogAddsRows();
    void taskDialogDragAndDrop();
    void taskDialogModes();
    void taskDialogTakeFileListResets();
    void taskDialogOutputFolderDefault();
    void taskDialogChooserStart_data();
    void taskDialogChooserStart();
    void taskDialogFileChooserStart();
    void fileRowNameIsPlainText();
    void settingsDialogReadsAndWrites();
    void settingsDialogConnectionTest();
    void searchList();
    void progressDialogText_data();
    void progressDialogText();
    void floatingButton();
};

// A row names a few texts that must appear, not the full set a dialog shows.
void TestLegacyDialogs::formsAndTexts_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("task dialog zh") << "NewTaskDialog" << "zh" << QStringList{"添加视频", "点击选择文件", "取消", "确定"};
    QTest::newRow("task dialog en") << "NewTaskDialog" << "en"
                                    << QStringList{"Add video", "Cancel", "Confirm", "Output bit rate"};
    QTest::newRow("settings zh") << "ConfigWidget" << "zh" << QStringList{"设置", "连接设置", "端口", "连接测试"};
    QTest::newRow("settings en") << "ConfigWidget" << "en"
                                 << QStringList{"Setting", "Connection settings", "Port", "Connection"};
    QTest::newRow("progress zh") << "InputProgressDialog" << "zh" << QStringList{"上传中", "关闭", "已完成50%"};
    QTest::newRow("progress en") << "InputProgressDialog" << "en"
                                 << QStringList{"Uploading", "Close", "Completed 50%",
                                                "Uploading 3 video files to Vintrel Edition"};
    QTest::newRow("button zh") << "InputTaskSmallWidget" << "zh" << QStringList{"99+"};
    QTest::newRow("button en") << "InputTaskSmallWidget" << "en" << QStringList{"99+"};
    // A file row has no translated text to look for; it must show the path it was built with.
    QTest::newRow("file row") << "UpFileItem" << "en" << QStringList{"/videos/a b.mp4"};
    // With no texts listed, this row checks only that the list can be built and has no window
    // frame.
    QTest::newRow("search list") << "SelectWidget" << "zh" << QStringList{};
}

void TestLegacyDialogs::formsAndTexts()
{
    QFETCH(QString, dialog);
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);
    // Set before the dialog is built, since a form takes its texts during construction. Being
    // declared first, it also outlives the dialog.
    TestLanguage language(lang);
    std::unique_ptr<QWidget> w;
    if (dialog == QLatin1String("NewTaskDialog"))
        w.reset(new NewTaskDialog);
    else if (dialog == QLatin1String("ConfigWidget"))
        w.reset(new ConfigWidget);
    else if (dialog == QLatin1String("InputProgressDialog"))
        w.reset(new InputProgressDialog);
    else if (dialog == QLatin1String("InputTaskSmallWidget"))
        w.reset(new InputTaskSmallWidget);
    else if (dialog == QLatin1String("UpFileItem"))
        w.reset(new UpFileItem(nullptr, QStringLiteral("/videos/a b.mp4")));
    else
        w.reset(new SelectWidget);
    // "&" binds tighter than "||", so this reads as frameless, or else a file row, which is
    // exempt.
    QVERIFY(w->windowFlags() & Qt::FramelessWindowHint || dialog == QLatin1String("UpFileItem"));
    const QStringList shown = labelsOf(w.get());
    for (const QString &text : texts)
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" not in ") + shown.join(QLatin1Char('|'))));
}

void TestLegacyDialogs::taskDialogAddsRows()
{
    TestWorkspace ws;
    NewTaskDialog dialog;
    QSignalSpy messages(&dialog, &NewTaskDialog::sig_msgText);
    auto &ui = Access::ui(dialog);
    // 498 is the height with no files; the checks below add 24 px for each row.
    QCOMPARE(dialog.height(), 498);

    const QString atLimit = ws.filePath(QStringLiteral("at limit.mp4"));
    const QString overLimit = ws.filePath(QStringLiteral("over.mp4"));
    const QString overWithBlank = ws.filePath(QStringLiteral("over blank.mp4"));
    // 2147483648 bytes is exactly 2 GB and is still accepted. One byte more is refused.
    QVERIFY(makeSparse(atLimit, 2147483648LL));
    QVERIFY(makeSparse(overLimit, 2147483649LL));
    QVERIFY(makeSparse(overWithBlank, 2147483649LL));

    Access::addFile(dialog, atLimit); // blank warning, then added
    QCOMPARE(ui.listWidget->count(), 1);
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages.at(0).at(0).toString().startsWith(QLatin1String("There are spaces")));

    Access::addFile(dialog, overLimit);
    QCOMPARE(ui.listWidget->count(), 1);
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Files larger than 2GB are not supported"));

    // Cleared so that the next count covers a single file.
    messages.clear();
    Access::addFile(dialog, overWithBlank);
    // One file can give two messages: the warning about blanks, which alone refuses nothing, and
    // the refusal for its size.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(ui.listWidget->count(), 1);
    QCOMPARE(dialog.height(), 498 + 24);

    // Duplicates are kept; the tenth row is the last.
    const QString clip = ws.filePath(QStringLiteral("clip.mp4"));
    QVERIFY(TestSupport::writeFile(clip, "x"));
    // One row is already there, so nine of these ten calls add a row and the tenth is refused.
    for (int i = 0; i < 10; ++i)
        Access::addFile(dialog, clip);
    QCOMPARE(ui.listWidget->count(), 10);
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("A maximum of 10 files can be uploaded to a task"));
    QCOMPARE(dialog.height(), 498 + 10 * 24);
    // The item keeps the full path under UserRole + 1, separate from the widget that displays it.
    QCOMPARE(ui.listWidget->item(3)->data(Qt::UserRole + 1).toString(), clip);

    // A row's delete button removes that row only and gives back 24 px.
    auto *row = qobject_cast<UpFileItem *>(ui.listWidget->itemWidget(ui.listWidget->item(2)));
    QVERIFY(row);
    QPushButton *remove = row->findChild<QPushButton *>(QStringLiteral("pushButton"));
    // The button exists from the start but stays hidden until the pointer enters the row.
    QVERIFY(remove && remove->isHidden());
    QEvent enter(QEvent::Enter);
    // The event is sent by hand, so the test doesn't depend on where the real pointer is.
    QCoreApplication::sendEvent(row, &enter);
    QVERIFY(!remove->isHidden());
    // Removing the row may destroy both it and this button, so neither pointer is used afterwards.
    remove->click();
    QCOMPARE(ui.listWidget->count(), 9);
    // Nine rows remain: 498 + 9 * 24 = 714.
    QCOMPARE(dialog.height(), 498 + 9 * 24);
}

void TestLegacyDialogs::taskDialogDragAndDrop()
{
    TestWorkspace ws;
    NewTaskDialog dialog;
    QStringList paths;
    QList<QUrl> urls;
    for (int i = 0; i < 12; ++i) {
        // The first file ends in "MP4" and the others in "mp4", so the extension must be matched
        // in either case.
        paths << ws.filePath(QStringLiteral("v%1.%2").arg(i).arg(i == 0 ? "MP4" : "mp4"));
        QVERIFY(TestSupport::writeFile(paths.last(), "x"));
        urls << QUrl::fromLocalFile(paths.last());
    }
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so acceptance can only come from the dialog's handler.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&dialog, &enter);
    QVERIFY(enter.isAccepted());

    QMimeData mixed;
    // One file of another type is enough for the whole drag to be refused, even beside a valid
    // mp4.
    mixed.setUrls({QUrl::fromLocalFile(paths[1]), QUrl::fromLocalFile(ws.filePath(QStringLiteral("b.mov")))});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    refused.setAccepted(false);
    QCoreApplication::sendEvent(&dialog, &refused);
    QVERIFY(!refused.isAccepted());

    QSignalSpy messages(&dialog, &NewTaskDialog::sig_msgText);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &drop);
    QCOMPARE(Access::ui(dialog).listWidget->count(), 10);
    // Twelve files meet a limit of ten, and each of the two left over gives its own message. The
    // names contain no blanks, so no other warning joins in.
    QCOMPARE(messages.count(), 2);
}

void TestLegacyDialogs::taskDialogModes()
{
    TestWorkspace ws;
    NewTaskDialog dialog;
    auto &ui = Access::ui(dialog);

    dialog.show();
    QCOMPARE(dialog.height(), 498);
    // isHidden tells whether the widget itself was hidden, whatever the state of its window.
    QVERIFY(ui.widget_detail->isHidden());
    QVERIFY(!ui.btn_taskType_detail->isEnabled());
    QCOMPARE(Access::taskType(dialog), 0);
    QCOMPARE(ui.comboBox_controlType->currentIndex(), 2);
    QCOMPARE(ui.stackedWidget->currentIndex(), 0);
    dialog.hide();

    // Written while the dialog is hidden, because showing it is what reads the setting and picks
    // the mode.
    config().setValue(QStringLiteral("config/activeDetail"), true);
    ui.comboBox_controlType->setCurrentIndex(0);
    dialog.show();
    // The detail part adds 190 px to the base height: 498 + 190 = 688.
    QCOMPARE(dialog.height(), 688);
    QVERIFY(!ui.widget_detail->isHidden());
    QCOMPARE(Access::taskType(dialog), 1);
    QCOMPARE(ui.stackedWidget->currentIndex(), 0);
    ui.btn_taskType_AI->click();
    QCOMPARE(dialog.height(), 498);
    QCOMPARE(Access::taskType(dialog), 0);
    // A second click on the active mode must change nothing. Taking the 190 px off again would
    // leave 308.
    ui.btn_taskType_AI->click();
    QCOMPARE(dialog.height(), 498);
    ui.btn_taskType_detail->click();
    QCOMPARE(dialog.height(), 688);
    // The style is compared as text, so the doubled semicolon belongs to the expected value.
    QVERIFY(ui.btn_taskType_detail->styleSheet().endsWith(QLatin1String("background-color: #409eff;;color: #ffffff;")));
    QCOMPARE(Access::taskType(dialog), 1);

    dialog.hide();
    // Hiding returns the dialog to its base height, so the next showing starts from 498 whichever
    // mode was active.
    QCOMPARE(dialog.height(), 498);
    config().setValue(QStringLiteral("config/activeDetail"), false);
    dialog.show();
    QCOMPARE(dialog.height(), 498);
    QVERIFY(ui.widget_detail->isHidden());
}

void TestLegacyDialogs::taskDialogTakeFileListResets()
{
    TestWorkspace ws;
    NewTaskDialog dialog;
    auto &ui = Access::ui(dialog);
    const QString a = ws.filePath(QStringLiteral("a.mp4"));
    const QString b = ws.filePath(QStringLiteral("b.mp4"));
    QVERIFY(TestSupport::writeFile(a, "x"));
    QVERIFY(TestSupport::writeFile(b, "x"));
    Access::addFile(dialog, a);
    Access::addFile(dialog, b);
    Access::addFile(dialog, a);
    // Deleted from disk after it was added. The row is still in the list, but the file must be
    // left out when the list is taken.
    QVERIFY(QFile::remove(b));
    // This value and those that follow differ from the defaults checked at the end; otherwise a
    // missing reset would go unnoticed.
    ui.comboBox_videoCodec->setCurrentIndex(1);
    ui.comboBox_audioCodec->setCurrentIndex(1);
    ui.lineEdit_iFrame->setText(QStringLiteral("7"));
    ui.lineEdit_outFrameRate->setText(QStringLiteral("60"));
    ui.comboBox_controlType->setCurrentIndex(2);
    ui.lineEdit_outBitRate->setText(QStringLiteral("900"));
    ui.lineEdit_QPMin->setText(QStringLiteral("1"));
    ui.lineEdit_QPMax->setText(QStringLiteral("2"));
    dialog.setOutPath(QStringLiteral("/out"));

    // The entry put in beforehand shows that takeFileList appends to the caller's list and doesn't
    // replace it.
    QStringList files{QStringLiteral("kept")};
    dialog.takeFileList(files);
    // The duplicate survives in the order it was added, and the deleted file is gone.
    QCOMPARE(files, (QStringList{QStringLiteral("kept"), a, a}));
    QCOMPARE(ui.listWidget->count(), 0);
    QCOMPARE(ui.comboBox_videoCodec->currentIndex(), 0);
    QCOMPARE(ui.comboBox_audioCodec->currentIndex(), 0);
    QCOMPARE(ui.lineEdit_iFrame->text(), QStringLiteral("100"));
    QCOMPARE(ui.lineEdit_outFrameRate->text(), QStringLiteral("25"));
    QCOMPARE(ui.comboBox_controlType->currentIndex(), 0);
    QCOMPARE(ui.stackedWidget->currentIndex(), 0);
    QCOMPARE(ui.lineEdit_outBitRate->text(), QStringLiteral("500"));
    QCOMPARE(ui.lineEdit_QPMin->text(), QStringLiteral("36"));
    QCOMPARE(ui.lineEdit_QPMax->text(), QStringLiteral("38"));
    // The output folder set above is emptied along with the rest of the form.
    QVERIFY(ui.lineEdit_path->text().isEmpty());
}

void TestLegacyDialogs::taskDialogOutputFolderDefault()
{
    TestWorkspace ws;
    // The part below the workspace alone has 36 characters, so the full path is sure to be longer
    // than the field takes.
    const QString longFolder = ws.filePath(QStringLiteral("a-rather-long-output-folder-name/sub"));
    QVERIFY(QDir().mkpath(longFolder));
    config().setValue(QStringLiteral("config/outFileSavePath"), longFolder);
    NewTaskDialog dialog;
    dialog.show();
    // The field holds 28 characters of the stored folder; the chooser would
    // start in the stored folder because the cut text names none.
    QCOMPARE(Access::ui(dialog).lineEdit_path->text(), longFolder.left(28));
    // Checks the test's own premise: if the first 28 characters happened to name a real folder,
    // the row would prove nothing.
    QVERIFY(!QDir(longFolder.left(28)).exists());
}

// Where the output folder chooser opens: the field's folder, else the
// stored one, else "<appDir>/OutFiles", else (none of them there) the home
// folder, with nothing typed in the name field.
void TestLegacyDialogs::taskDialogChooserStart_data()
{
    // The columns hold short names, not paths. The lambda in the test turns them into folders,
    // since those are known only at run time.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("field") << "field" << "stored" << "field";
    QTest::newRow("field names no folder") << "missing" << "stored" << "stored";
    QTest::newRow("stored folder gone too") << "missing" << "gone" << "appdir";
    QTest::newRow("no OutFiles either") << "missing" << "gone" << "home";
}

void TestLegacyDialogs::taskDialogChooserStart()
{
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    TestWorkspace ws;
    const QString home = ws.filePath(QStringLiteral("home"));
    ScopedHome homeFolder(home, true);
    const QString appFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/OutFiles");
    // Remembers whether the folder was absent, so that a folder which was there before the test is
    // never deleted.
    const bool madeAppFolder = !QDir(appFolder).exists();
    // This case needs OutFiles to be absent. An existing one isn't removed for it; the row is
    // skipped instead.
    if (expected == QLatin1String("home")) {
        if (!madeAppFolder)
            QSKIP("<appDir>/OutFiles exists on this machine");
    } else {
        QVERIFY(QDir().mkpath(appFolder));
    }
    // The field takes 28 characters: its folder needs a short path.
    QTemporaryDir shortFolder(QStringLiteral("/tmp/vfXXXXXX"));
    // The template has 13 characters, well within the field's 28.
    QVERIFY(shortFolder.isValid());
    // Names without a branch of their own become folders in the workspace. "stored" is created
    // below, while "gone" never is and so stands for a folder that has vanished.
    const auto folderFor = [&](const QString &name) {
        if (name == QLatin1String("appdir"))
            return appFolder;
        if (name == QLatin1String("field"))
            return shortFolder.path();
        if (name == QLatin1String("missing"))
            return QStringLiteral("/no/such/folder");
        if (name == QLatin1String("home"))
            return home;
        return name.isEmpty() ? QString() : ws.filePath(name);
    };
    QVERIFY(QDir().mkpath(ws.filePath(QStringLiteral("stored"))));
    config().setValue(QStringLiteral("config/outFileSavePath"), folderFor(stored));

    NewTaskDialog dialog;
    dialog.show();
    Access::ui(dialog).lineEdit_path->setText(folderFor(field));
    // Set up before the call, because selectOutPath returns only once the chooser has closed.
    ChooserWatch watch;
    Access::selectOutPath(dialog);
    // Tidied up before the first comparison: a failing QCOMPARE leaves the function and would
    // leave the folder behind for later runs.
    if (madeAppFolder)
        QDir(appFolder).removeRecursively();
    QCOMPARE(watch.opened, 1);
    QCOMPARE(watch.openedIn, QDir(folderFor(expected)).absolutePath());
    QCOMPARE(watch.typed, QString());
    // Cancelled: the field keeps what it had.
    QCOMPARE(Access::ui(dialog).lineEdit_path->text(), folderFor(field));
}

// The file chooser starts at "C:/", the system drive's root; where there is
// no such folder (not on Windows), in the home folder, with nothing typed in
// the name field.
void TestLegacyDialogs::taskDialogFileChooserStart()
{
    TestWorkspace ws;
    const QString home = ws.filePath(QStringLiteral("home"));
    ScopedHome homeFolder(home, true);
    NewTaskDialog dialog;
    dialog.show();
    ChooserWatch watch;
    Access::selectFiles(dialog);
    QCOMPARE(watch.opened, 1);
    // The expected folder is worked out at run time, so the same test holds on systems with and
    // without a "C:/" folder.
    QCOMPARE(watch.openedIn, QDir(QFileInfo(QStringLiteral("C:/")).isDir() ? QStringLiteral("C:/") : home).absolutePath());
    QCOMPARE(watch.typed, QString());
    QCOMPARE(Access::ui(dialog).listWidget->count(), 0);
}

// A file's name is shown as written, never read as markup.
void TestLegacyDialogs::fileRowNameIsPlainText()
{
    // The path holds both a tag and an entity, either of which would look different if it were
    // rendered.
    const QString path = QStringLiteral("/videos/<b>bold</b> &amp; a.mp4");
    UpFileItem row(nullptr, path);
    const QList<QLabel *> labels = row.findChildren<QLabel *>();
    bool shown = false;
    for (QLabel *label : labels) {
        if (label->text() == path) {
            shown = true;
            // The text alone proves little, because a label returns its raw text even when it
            // draws it as markup. The format has to be checked too.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }
    // Without this flag the loop would also pass when no label shows the path.
    QVERIFY(shown);
}

void TestLegacyDialogs::settingsDialogReadsAndWrites()
{
    TestWorkspace ws;
    ConfigWidget dialog;
    auto &ui = Access::ui(dialog);
    QVERIFY(ui.label_svrStatus->text().isEmpty());
    dialog.show();
    QVERIFY(ui.lineEdit_serverAddr->text().isEmpty());
    QCOMPARE(ui.lineEdit_serverPort->text(), QStringLiteral("10048"));
    const QString defaultFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/outFile");
    // Showing the dialog stores the default output folder straight away, but the next check finds
    // no server address written.
    QCOMPARE(config().value(QStringLiteral("config/outFileSavePath")).toString(), defaultFolder);
    QVERIFY(!config().contains(QStringLiteral("config/serverIp")));
    QVERIFY(!ui.radioButton_detailSet->isChecked());

    // Tabs switch pages by their text labels only.
    QTest::mouseClick(ui.label_text2, Qt::LeftButton);
    QCOMPARE(ui.stackedWidget->currentIndex(), 1);
    QVERIFY(ui.label_text2->styleSheet().endsWith(QLatin1String("color:#409eff;")));
    QTest::mouseClick(ui.label_pic3, Qt::LeftButton);
    // Clicking the third tab's picture leaves page 1 in place.
    QCOMPARE(ui.stackedWidget->currentIndex(), 1);

    ui.lineEdit_serverAddr->setText(QStringLiteral("127.0.0.9"));
    ui.lineEdit_serverPort->clear();
    ui.radioButton_detailSet->click();
    QVERIFY(ui.radioButton_detailSet->isChecked());
    // The close button saves the fields, although the dialog's result is Rejected.
    ui.btn_close->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(config().value(QStringLiteral("config/serverIp")).toString(), QStringLiteral("127.0.0.9"));
    QCOMPARE(config().value(QStringLiteral("config/serverPort")).toString(), QString());
    QCOMPARE(config().value(QStringLiteral("config/outFileSavePath")).toString(), defaultFolder);
    QCOMPARE(config().value(QStringLiteral("config/activeDetail")).toBool(), true);

    dialog.show();
    // The port was saved as an empty text, yet the field shows 10048 again: an empty stored port
    // is read as the default.
    QCOMPARE(ui.lineEdit_serverPort->text(), QStringLiteral("10048"));
    QVERIFY(ui.radioButton_detailSet->isChecked());
}

void TestLegacyDialogs::settingsDialogConnectionTest()
{
    TestWorkspace ws;
    BoxEmulator box;
    QVERIFY2(box.start(), qPrintable(box.errorString()));
    ConfigWidget dialog;
    auto &ui = Access::ui(dialog);
    dialog.show();

    ui.lineEdit_serverAddr->setText(box.host());
    // Read after the emulator has started, when its port is in use.
    ui.lineEdit_serverPort->setText(QString::number(box.port()));
    Access::testConnection(dialog);
    // A label counts as visible only inside a shown window, which is why the dialog was shown
    // first.
    QVERIFY(ui.label_svrStatus->isVisible());
    QVERIFY(ui.label_svrStatus->text().contains(QLatin1String("green")));
    QVERIFY(ui.label_svrStatus->text().contains(QLatin1String("Test successful")));
    // The tested address is the program's box address from now on.
    QVERIFY(NetworkManager::getInstance()->getState());

    // Nothing listens on this port of the test's own loopback range.
    ui.lineEdit_serverPort->setText(QStringLiteral("1"));
    Access::testConnection(dialog);
    QVERIFY(ui.label_svrStatus->text().contains(QLatin1String("red")));
    QVERIFY(ui.label_svrStatus->text().contains(QLatin1String("Test failed")));

    ui.btn_close->click();
    QVERIFY(ui.label_svrStatus->isHidden());
    // Closing wipes the result, so an old verdict isn't there when the dialog is next shown.
    QVERIFY(ui.label_svrStatus->text().isEmpty());
}

void TestLegacyDialogs::searchList()
{
    TestWorkspace ws;
    const QString root = ws.filePath(QStringLiteral("tree"));
    // Four of these files may be listed. Those in "screen", "convertMp4" and the hidden folder,
    // the hidden file and the one without an mp4 ending must not be.
    for (const char *f : {"a/b/name.mp4", "a/ABC.mp4", "b/abc.mp4", "z.mp4", "screen/abc.mp4", "a/convertMp4/x.mp4",
                          ".hidden/abc.mp4", ".abc.mp4", "b/screen"})
        QVERIFY(TestSupport::writeFile(root + QLatin1Char('/') + QLatin1String(f), "x"));
    // Followed, this link would list "link/abc.mp4" as a second entry for the same file.
    QVERIFY(QFile::link(root + QStringLiteral("/b"), root + QStringLiteral("/link")));

    SelectWidget list;
    auto &ui = Access::ui(list);
    auto shown = [&ui]() {
        QStringList items;
        for (int i = 0; i < ui.listWidget->count(); ++i)
            items << ui.listWidget->item(i)->text();
        return items;
    };

    list.search(QString(), QString());
    // An empty root gives an empty list.
    QCOMPARE(ui.listWidget->count(), 0);

    list.search(root, QString());
    // Inside a folder, the contents of its subfolders come before its own files, so "a/b/name.mp4"
    // precedes "a/ABC.mp4".
    QCOMPARE(shown(), (QStringList{"a/b/name.mp4", "a/ABC.mp4", "b/abc.mp4", "z.mp4"}));
    list.search(root, QStringLiteral("abc"));
    // Matching respects case: "abc" doesn't find "ABC.mp4".
    QCOMPARE(shown(), (QStringList{"b/abc.mp4"}));
    list.search(root, QStringLiteral("a"));
    // Only the file name is searched. "a/ABC.mp4" has an "a" in its folder but none in its name,
    // so it is left out.
    QCOMPARE(shown(), (QStringList{"a/b/name.mp4", "b/abc.mp4"}));

    // The same folder again filters the kept list; the disk is not read.
    QVERIFY(TestSupport::writeFile(root + QStringLiteral("/new.mp4"), "x"));
    list.search(root, QStringLiteral("new"));
    QCOMPARE(ui.listWidget->count(), 0);

    QSignalSpy chosen(&list, &SelectWidget::sig_selectItemDoubleClicked);
    list.search(root, QStringLiteral("name"));
    // The list's signal is emitted directly in place of a real double click, so no item position
    // is needed.
    emit ui.listWidget->itemDoubleClicked(ui.listWidget->item(0));
    QCOMPARE(chosen.count(), 1);
    // The signal gives the full path first and then the path relative to the searched root, as the
    // list shows it.
    QCOMPARE(chosen.at(0).at(0).toString(), root + QStringLiteral("/a/b/name.mp4"));
    QCOMPARE(chosen.at(0).at(1).toString(), QStringLiteral("a/b/name.mp4"));
}

void TestLegacyDialogs::progressDialogText_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<float>("fraction");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("bar");
    QTest::newRow("zh nothing") << "zh" << 0.0f << "完成 <font  color = '#409eff'>0%</font>" << 0;
    QTest::newRow("zh half") << "zh" << 0.5f << "完成 <font  color = '#409eff'>50%</font>" << 50;
    // The label shows six significant digits, 33.3333, while the bar takes the whole number 33.
    QTest::newRow("en third") << "en" << float(1.0 / 3.0) << "Completed <font  color = '#409eff'>33.3333%</font>" << 33;
    // As a float, 0.53 is slightly under its written value, so 100 times it is about 52.999997.
    // Six digits round that to 53 for the label, but cutting off the fraction leaves 52 for the
    // bar.
    QTest::newRow("en 0.53") << "en" << 0.53f << "Completed <font  color = '#409eff'>53%</font>" << 52;
    QTest::newRow("en all") << "en" << 1.0f << "Completed <font  color = '#409eff'>100%</font>" << 100;
}

void TestLegacyDialogs::progressDialogText()
{
    QFETCH(QString, lang);
    QFETCH(float, fraction);
    QFETCH(QString, label);
    QFETCH(int, bar);
    TestLanguage language(lang);
    InputProgressDialog dialog;
    dialog.setFileCount(3);
    // setFileCount replaces the sentence the form starts with, so the English text here isn't the
    // one that formsAndTexts looks for.
    QCOMPARE(Access::ui(dialog).label->text(), lang == QLatin1String("zh")
                                                   ? QStringLiteral("正在将3个视频文件上传到Vintrel")
                                                   : QStringLiteral("Uploading 3 video files to Video compression equipment"));
    dialog.setProgress(fraction);
    QCOMPARE(Access::ui(dialog).label_4->text(), label);
    QCOMPARE(Access::ui(dialog).progressBar->value(), bar);
}

void TestLegacyDialogs::floatingButton()
{
    InputTaskSmallWidget button;
    QCOMPARE(button.size(), QSize(48, 48));
    // Nothing has set a number yet; this is the form's own starting text.
    QCOMPARE(Access::ui(button).label_num->text(), QStringLiteral("99+"));
    QSignalSpy clicked(&button, &InputTaskSmallWidget::sig_showInputDetail);
    button.show();
    // Both clicks go straight to btn_bg, at two different spots within the 48 px square, and each
    // must emit the signal once.
    QTest::mouseClick(Access::ui(button).btn_bg, Qt::LeftButton, Qt::NoModifier, QPoint(36, 10));
    QTest::mouseClick(Access::ui(button).btn_bg, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    QCOMPARE(clicked.count(), 2);
}

// The dialogs and the simulated events need the QApplication that this macro creates.
QTEST_MAIN(TestLegacyDialogs)
#include "test_legacy_dialogs.moc"
