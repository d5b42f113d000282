/*
 * Compares what translation lookups return with expected texts and with the translation sources.
 * install() loads one compiled language from the resources, after which a lookup by context and
 * source text answers in that language. readTs() parses the matching source file from a directory
 * fixed at build time and feeds both the entry counts and the comparison of sources with compiled
 * files. The forms test installs a language first, then builds the message box and the pager and
 * reads the texts of their child widgets. The tests share one translator, which is taken out again
 * after each of them.
 */
#include "MyMessageBox.h"
#include "PageWidget.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

// The two compiled-in translation files: tricky entries, the entry counts of
// every context, and the forms translated in their own contexts.
class TestTranslations : public QObject
{
    Q_OBJECT

private:
    // One message element, together with the name of the context it stands in.
    struct Message
    {
        QString context;
        QString source;
        QString translation;
        bool unfinished = false;
    };

    // Gives an empty list when the file cannot be opened or its XML is broken, even if some
    // entries were read before the error. Callers have to check the size before relying on a loop
    // over it.
    static QList<Message> readTs(const QString &path)
    {
        QList<Message> messages;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return messages;
        QXmlStreamReader xml(&file);
        // The context name comes once, ahead of its messages, so it is carried along until the
        // next name element.
        QString context;
        Message current;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("message")) {
                // Starts afresh, so that no source or unfinished mark carries over from the
                // previous message.
                current = Message();
                current.context = context;
            } else if (xml.name() == QLatin1String("source")) {
                current.source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                // Attributes have to be read before readElementText(), which moves the reader on
                // to the end tag, where they are gone.
                current.unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
                current.translation = xml.readElementText();
                // The message is complete at its translation element. This relies on the source
                // standing before it, and a message without a translation element is left out.
                messages << current;
            }
        }
        return xml.hasError() ? QList<Message>() : messages;
    }

    static QString tsPath(const QString &lang)
    {
        // The directory is a string literal macro that the build has to define; the compiler joins
        // it to the file name, and zh gives Translation_zh.ts.
        return QStringLiteral(VINTREL_TRANSLATION_TS_DIR "/Translation_%1.ts").arg(lang);
    }

    void install(const QString &lang)
    {
        // The previous language is removed first, because the same translator object is loaded
        // again and should be installed just once.
        QCoreApplication::removeTranslator(&m_translator);
        QVERIFY(m_translator.load(QStringLiteral(":/Translations/Translation_%1.qm").arg(lang)));
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }

private slots:
    void initTestCase() { QVERIFY(m_ws.isValid()); }
    // Runs after each test function and data row, so the next one starts without a language.
    void cleanup() { QCoreApplication::removeTranslator(&m_translator); }

    void entries_data()
    {
        // Each row is looked up in both languages. Context and source together form the key; the
        // last two columns are the texts expected for it.
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // Texts the Chinese file changes although they are Chinese already.
        QTest::newRow("chinese changes chinese") << "AppVersionUpdateDialogClass" << QStringLiteral("七天之后提示")
                                                 << QStringLiteral("七天之内不再提醒") << "Prompt after seven days";
        // English code texts with an English translation.
        QTest::newRow("OutPath") << "ConfigWidget" << "OutPath" << QStringLiteral("输入目录") << "Input directory";
        QTest::newRow("SavePath") << "ZNMainWindow" << "SavePath" << QStringLiteral("保存目录") << "Save directory";
        // The placeholder stays in the result, because a lookup does not fill it in.
        QTest::newRow("page size") << "PageWidget" << "%1 items/page" << QStringLiteral("%1条/页") << "%1/page";
        QTest::newRow("delete original") << "ZNMainWindow" << "Delete the original video file at the same time"
                                         << QStringLiteral("同时删除原始视频文件") << "Delete the original video file";
        QTest::newRow("english same") << "PageWidget" << "Total %1 items" << QStringLiteral("共%1条")
                                      << "Total %1 items";
        // Blanks inside texts.
        QTest::newRow("blanks Asc") << "ZNMainWindow" << "Asc" << QStringLiteral("升       序") << "Asc";
        QTest::newRow("blanks File Name") << "ZNMainWindow" << "File Name" << QStringLiteral("文  件  名")
                                          << "File Name";
        // The match is exact: the two blanks belong to the key, and the same words with one blank
        // would be another key.
        QTest::newRow("blanks in source") << "ZNMainWindow" << "Download  successful" << QStringLiteral("下载成功")
                                          << "Download  successful";
        QTest::newRow("blanks in form text") << "OutFileItemWidget" << QStringLiteral("大  小")
                                             << QStringLiteral("大  小") << "Size";
        // Line breaks and quotes.
        QTest::newRow("line break")
            << "ZNMainWindow"
            << "Would you like to modify the network settings of the device?\nThe device will restart after the "
               "settings are successfully configured"
            << QStringLiteral("是否修改智能压缩盒网络设置?\n设置成功后压缩盒将重启")
            << "Would you like to modify the network settings of the device?\nThe device will restart after the "
               "settings are successfully configured";
        QTest::newRow("line break and quotes")
            << "SameScreenPlay" << "Playback failed\n\"%1\" cannot be played"
            << QStringLiteral("播放失败\n\"%1\"无法播放") << "Playback failed\n\"%1\" cannot be played";
        QTest::newRow("notice of rights")
            << "ZNMainWindow" << QStringLiteral("Vintrel 科技有限公司\n版权所有 © 2023-2024")
            << QStringLiteral("Vintrel 科技有限公司\n版权所有 © 2023-2024")
            << QStringLiteral("Vintrel Technology Co., Ltd.\nCopyright © 2023-2024");
        // Entries without a translation show their source.
        QTest::newRow("placeholder message")
            << "MessageBox" << QStringLiteral("未检测到压缩设备接入，请检查设备连接情况，或设备是否开机")
            << QStringLiteral("未检测到压缩设备接入，请检查设备连接情况，或设备是否开机")
            << QStringLiteral("未检测到压缩设备接入，请检查设备连接情况，或设备是否开机");
        QTest::newRow("window title") << "MessageBox" << "MessageBox" << "MessageBox" << "MessageBox";
        QTest::newRow("markup") << "InputProgressDialog" << "%1 <font  color = '#409eff'>%2%</font>"
                                << "%1 <font  color = '#409eff'>%2%</font>"
                                << "%1 <font  color = '#409eff'>%2%</font>";
        QTest::newRow("arrows") << "PageWidget" << "<<" << "<<" << "<<";
        // With no entry, translate() returns the source text itself, in both languages.
        QTest::newRow("no entry") << "PageWidget" << "No such text" << "No such text" << "No such text";
        // This text does have an entry, but under PageWidget; a lookup does not search other
        // contexts.
        QTest::newRow("wrong context") << "MessageBox" << "%1 items/page" << "%1 items/page" << "%1 items/page";
        // Duplicates, within one context and across contexts.
        QTest::newRow("duplicate in context") << "ZNMainWindow" << "Vintrel" << "Vintrel" << "Vintrel";
        QTest::newRow("duplicate across contexts")
            << "SingleScreenPlay" << "Compare playback failed\n\"%1\" cannot be played"
            << QStringLiteral("对比播放失败\n\"%1\"无法播放") << "Compare playback failed\n\"%1\" cannot be played";
        QTest::newRow("product name") << "ZNMainWindow" << QStringLiteral("Vintrel 专业版")
                                      << QStringLiteral("Vintrel 专业版") << "Vintrel Pro";
        QTest::newRow("product name, code") << "ZNMainWindow" << "Vintrel Pro" << QStringLiteral("Vintrel 专业版")
                                            << "Vintrel Pro";
        QTest::newRow("name too long")
            << "ZNMainWindow" << "The file name is too long to name the compressed file. Please shorten it:\n%1"
            << QStringLiteral("文件名过长，无法为压缩后的文件命名，请缩短文件名：\n%1")
            << "The file name is too long to name the compressed file. Please shorten it:\n%1";
    }
    void entries()
    {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        // Named arrays keep the UTF-8 bytes alive for both lookups, since translate() takes plain
        // pointers.
        const QByteArray ctx = context.toUtf8();
        const QByteArray src = source.toUtf8();
        install(QStringLiteral("zh"));
        QCOMPARE(QCoreApplication::translate(ctx.constData(), src.constData()), chinese);
        install(QStringLiteral("en"));
        QCOMPARE(QCoreApplication::translate(ctx.constData(), src.constData()), english);
    }

    void contextCounts()
    {
        // The counts add up to 480, the size checked for both files below. A new entry therefore
        // goes into both files at the same place, and raises its context's count and both totals.
        const QMap<QString, int> expected{
            {"AppVersionUpdateDialog", 1},   {"AppVersionUpdateDialogClass", 8},
            {"ConfigWidget", 10},            {"FileManagerItem", 11},
            {"ZNBreadcrumbWdg", 1},          {"ZNBreadcrumbWdgClass", 1},
            {"ZNCompressModeSettingWdg", 4}, {"ZNCompressModeSettingWdgClass", 38},
            {"ZNMCFileDialog", 1},           {"ZNMCFileDialogClass", 4},
            {"ZNMCItemWidgetClass", 2},      {"ZNMainWindow", 272},
            {"ZNNetworkInterfaceSettingWdg", 6}, {"ZNNetworkInterfaceSettingWdgClass", 7},
            {"ZNToastWidgetClass", 2},       {"ZNVersionUpdateTipDialog", 2},
            {"ZNVersionUpdateTipDialogClass", 4}, {"InputProgressDialog", 8},
            {"InputTaskSmallWidgetClass", 2}, {"MainWindow", 1},
            {"MessageBox", 6},               {"MyListWidget", 1},
            {"NetworkManager", 1},           {"NewTaskDialog", 22},
            {"OutFileItemWidget", 10},       {"OutFilePicHoverWidget", 1},
            {"PageWidget", 11},              {"SameScreenPlay", 9},
            {"SelectWidget", 1},             {"SingleInstance", 10},
            {"SingleScreenPlay", 5},
            {"TaskItemWidget", 16},          {"UpFileItem", 2}};
        const QList<Message> zh = readTs(tsPath(QStringLiteral("zh")));
        const QList<Message> en = readTs(tsPath(QStringLiteral("en")));
        // Both sizes are settled before the loop, which uses an index from one list in the other.
        QCOMPARE(zh.size(), 480);
        QCOMPARE(en.size(), 480);
        QMap<QString, int> counts;
        for (int i = 0; i < zh.size(); ++i) {
            ++counts[zh[i].context];
            // Same entries, same order in both files.
            QCOMPARE(en[i].context, zh[i].context);
            QCOMPARE(en[i].source, zh[i].source);
        }
        // Map equality also fails on a context that is missing or extra.
        QCOMPARE(counts, expected);
    }

    // Every entry of the sources comes out of the compiled-in files.
    void compiledFilesMatchSources_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void compiledFilesMatchSources()
    {
        QFETCH(QString, lang);
        const QList<Message> messages = readTs(tsPath(lang));
        // An empty list would leave the loop below with nothing to compare.
        QVERIFY(!messages.isEmpty());
        install(lang);
        int untranslated = 0;
        for (const Message &m : messages) {
            const QByteArray ctx = m.context.toUtf8();
            const QByteArray src = m.source.toUtf8();
            // The lookup passes context and source but no disambiguation, so entries that repeat
            // both have to carry the same translation to pass.
            const QString shown = QCoreApplication::translate(ctx.constData(), src.constData());
            // An entry marked unfinished has to show its source, whatever its translation element
            // holds; the others must show exactly their translation.
            if (m.unfinished) {
                ++untranslated;
                QCOMPARE(shown, m.source);
            } else {
                QCOMPARE(shown, m.translation);
            }
        }
        // Window titles of the forms (the class name as text) are untranslated.
        QVERIFY(untranslated >= 20);
    }

    void forms_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("goTo");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<QString>("total");
        QTest::newRow("zh") << "zh" << QStringLiteral("提示") << QStringLiteral("确定") << QStringLiteral("取消")
                            << QStringLiteral("前往") << QStringLiteral("10条/页") << QStringLiteral("共5条");
        QTest::newRow("en") << "en" << "Prompt" << "Confirm" << "Cancel" << "Go to" << "10/page"
                            << "Total 5 items";
    }
    void forms()
    {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        QFETCH(QString, goTo);
        QFETCH(QString, pageSize);
        QFETCH(QString, total);
        // Installed before the widgets are built, so the texts they fetch during construction
        // already come from the chosen language.
        install(lang);
        MyMessageBox box;
        QCOMPARE(box.findChild<QLabel *>(QStringLiteral("label_title"))->text(), title);
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btn_ok"))->text(), ok);
        QCOMPARE(box.findChild<QPushButton *>(QStringLiteral("btn_cancel"))->text(), cancel);
        // This text has no translation, so it reads the same in both languages, as its row in
        // entries_data() expects too.
        QCOMPARE(box.findChild<QLabel *>(QStringLiteral("label_msg"))->text(),
                 QStringLiteral("未检测到压缩设备接入，请检查设备连接情况，或设备是否开机"));
        PageWidget pager;
        // A total makes the pager create its child widgets without being shown, and supplies the 5
        // in the total text.
        pager.setTotal(5);
        QCOMPARE(pager.findChild<QLabel *>(QStringLiteral("label"))->text(), goTo);
        // The first size is the default 10, filled into the translated pattern: %1/page becomes
        // 10/page.
        QCOMPARE(pager.findChild<QComboBox *>()->itemText(0), pageSize);
        QCOMPARE(pager.findChild<QLabel *>(QStringLiteral("totallabel"))->text(), total);
    }

private:
    TestWorkspace m_ws;
    // The application keeps just a pointer to an installed translator, so the object has to
    // outlive its installation; a local in install() would be gone before the first lookup.
    QTranslator m_translator;
};

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// program to link.
QTEST_MAIN(TestTranslations)
#include "test_translations.moc"
