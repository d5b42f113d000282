// In Chinese the client also installs Qt's own catalogue: the file and
// folder choosers it opens (import, export and other folders) read in
// Chinese, and so do Qt's other texts, the standard buttons and the text
// fields' menus. English installs none and Qt's texts stay English. The
// choosers are kept as screenshots (TestSupport::screenshotDir).
#include "InterfaceFont.h"
#include "QtCatalogue.h"
#include "TestSupport.h"
#include "WorkspaceFileDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The texts of an open chooser: its "Look in" and name captions, its
// buttons.
struct ChooserTexts
{
    // The captions are kept exactly as the widgets hold them, mnemonic ampersand included, so the
    // expected strings must spell it too, as in "File &name:".
    QString lookIn;
    QString name;
    QString accept;
    QString reject;
};

// Finds the parts by the object names Qt gives them inside its own file dialog, so the chooser has
// to be the one Qt draws; a native chooser has no such children.
ChooserTexts textsOf(QFileDialog *chooser)
{
    ChooserTexts texts;
    texts.lookIn = chooser->findChild<QLabel *>(QStringLiteral("lookInLabel"))->text();
    texts.name = chooser->findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text();
    auto *buttons = chooser->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // When the box has no standard Open button, the first button in its list is read instead.
    texts.accept = buttons->button(QDialogButtonBox::Open) ? buttons->button(QDialogButtonBox::Open)->text()
                                                           : buttons->buttons().value(0)->text();
    texts.reject = buttons->button(QDialogButtonBox::Cancel)->text();
    return texts;
}

} // namespace

// Each case sets the language and Qt's catalogue first, then reads texts from live widgets or the
// translator and compares them with literal strings.
class TestQtCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InterfaceFont::applyToApplication(); }
    // Runs after each data row, also after a failed one, so a row that installed the Chinese
    // catalogue can't colour the next.
    void cleanup() { QtCatalogue::install(1); }

    // The choosers the client opens, through the same calls.
    void choosers_data()
    {
        QTest::addColumn<QString>("lang");
        // The folder flag picks which chooser is opened. It changes the name caption and the
        // accept button, while the other two texts are the same for both choosers.
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("lookIn");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("reject");
        QTest::newRow("zh files") << "zh" << false << QStringLiteral("查找范围：") << QStringLiteral("文件名称(&N)：")
                                  << QStringLiteral("打开(&O)") << QStringLiteral("取消");
        QTest::newRow("zh folder") << "zh" << true << QStringLiteral("查找范围：") << QStringLiteral("目录：")
                                   << QStringLiteral("选择(&C)") << QStringLiteral("取消");
        QTest::newRow("en files") << "en" << false << "Look in:" << "File &name:" << "&Open" << "Cancel";
        QTest::newRow("en folder") << "en" << true << "Look in:" << "Directory:" << "&Choose" << "Cancel";
    }
    void choosers()
    {
        QFETCH(QString, lang);
        QFETCH(bool, folder);
        QFETCH(QString, lookIn);
        QFETCH(QString, name);
        QFETCH(QString, accept);
        QFETCH(QString, reject);
        TestWorkspace ws;
        QVERIFY(ws.isValid());
        TestLanguage language(lang);
        // The argument is 1 for English and 0 for Chinese, and the result tells whether a
        // catalogue is now installed: true for "zh", false for "en".
        QCOMPARE(QtCatalogue::install(lang == QLatin1String("en") ? 1 : 0), lang == QLatin1String("zh"));

        // Read the chooser once it is open, keep its picture, close it.
        ChooserTexts texts;
        // An empty result alone would not prove that a chooser appeared, so the callback notes
        // that it met one.
        bool seen = false;
        QTimer poll;
        // The chooser call below blocks in an event loop of its own. The timer keeps firing inside
        // that loop, which is the one chance to read the open dialog. Capturing locals by
        // reference works because the timer is a local of this same function.
        connect(&poll, &QTimer::timeout, this, [&]() {
            auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible())
                return;
            poll.stop();
            seen = true;
            texts = textsOf(chooser);
            chooser->grab().save(QDir(TestSupport::screenshotDir()).filePath(
                    QStringLiteral("file-chooser-%1-%2.png").arg(lang, folder ? QStringLiteral("folder") : QStringLiteral("files"))));
            // Cancelling ends the blocking call with an empty result, which the checks below
            // expect. The texts are copied before this, while the dialog still exists.
            chooser->reject();
        });
        poll.start(20);
        // Looks the title up at the time of the call, so it follows the language set above.
        const auto window = [](const char *text) { return QCoreApplication::translate("ZNMainWindow", text); };
        if (folder)
            QVERIFY(WorkspaceFileDialogs::getExistingDirectory(nullptr, window("Select folder"), ws.path()).isEmpty());
        else
            QVERIFY(WorkspaceFileDialogs::getOpenFileNames(nullptr, window("Import video files"), ws.path(),
                                                           QStringLiteral("Video (*.mp4 *.mov *.avi)"))
                        .isEmpty());
        QVERIFY(seen);
        QCOMPARE(texts.lookIn, lookIn);
        QCOMPARE(texts.name, name);
        QCOMPARE(texts.accept, accept);
        QCOMPARE(texts.reject, reject);
    }

    // Qt's other texts follow: standard buttons, a text field's menu.
    void qtsOwnTexts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("undo");
        QTest::newRow("zh") << "zh" << QStringLiteral("确定") << QStringLiteral("取消") << QStringLiteral("撤消(&U)");
        QTest::newRow("en") << "en" << "OK" << "Cancel" << "&Undo";
    }
    void qtsOwnTexts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        QFETCH(QString, undo);
        TestLanguage language(lang);
        QtCatalogue::install(lang == QLatin1String("en") ? 1 : 0);
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), ok);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), cancel);
        QLineEdit field;
        // Qt hands this menu to the caller, so the pointer deletes it.
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QVERIFY(!menu->actions().isEmpty());
        // An action's text may carry its shortcut after a tab, as in "&Undo\tCtrl+Z"; the part
        // before the tab, "&Undo", is what gets compared.
        QCOMPARE(menu->actions().first()->text().section(QLatin1Char('\t'), 0, 0), undo);
    }

    // The client's own texts keep their translation beside Qt's.
    void clientTextsKeepTheirs()
    {
        TestLanguage language(QStringLiteral("zh"));
        QVERIFY(QtCatalogue::install(0));
        QCOMPARE(QCoreApplication::translate("ZNMainWindow", "Task item"), QStringLiteral("任务项"));
        // The language is still Chinese here. With Qt's catalogue taken out, the lookup finds no
        // translation and falls back to the source text.
        QVERIFY(!QtCatalogue::install(1));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    }
};

// Widgets need a QApplication, which this form of the macro creates.
QTEST_MAIN(TestQtCatalogue)
#include "test_qt_catalogue.moc"
