// The compression settings dialog: the form as built, Times availability and
// slider limits from a fake ffprobe's bit rates, size estimates, the values
// a confirmation hands over, and the texts in both languages.
#include "../media/FakeToolDir.h"
#include "NamedChild.h"
#include "TestSupport.h"
#include "ZNCompressModeSettingWdg.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

namespace {

// Prints the stream's and the container's "bit_rate" lines from data files.
const QByteArray kFakeProbe = "case \"$*\" in\n"
                              "  *format=duration*) echo 10.0;;\n"
                              "  *format=bit_rate*) [ -f \"$d/container\" ] && cat \"$d/container\";;\n"
                              "  *stream=codec_name,width*) cat \"$d/stream\";;\n"
                              "esac\n"
                              "exit 0\n";

// Looks a widget up by its object name in the form. The caller names the type, so the compiler
// cannot catch a renamed or retyped widget; that shows only when the tests run.
template <typename T>
T *child(QObject &form, const char *name)
{
    return namedChild<T>(form, name);
}

QString text(QObject &dialog, const char *name)
{
    return child<QLabel>(dialog, name)->text();
}

// Index 0 is the easy tab and 1 the Times tab, the same numbers getCompressMode() gives back.
void showTab(ZNCompressModeSettingWdg &dialog, int index)
{
    child<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(index);
}

} // namespace

// Each test builds a dialog of its own, so widget states do not carry over. The translator and the
// fake tool's data files are shared by the whole class: a test that changes them has to set them
// back, or the next user has to write them anew.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    FakeToolDir m_tools;
    QTranslator m_translator;
    // Only a path until setRates() creates the file; tests that pass it to setSingleFile() call
    // setRates() first.
    QString m_video;

    // Makes `lang` the language of dialogs built after the call. A QVERIFY that fails in here
    // returns from this helper only: the test is marked failed, but its caller goes on.
    void install(const QString &lang)
    {
        // One translator object serves both languages, so it is taken out before it is loaded with
        // other texts. On the first call there is nothing to take out, which does no harm.
        QCoreApplication::removeTranslator(&m_translator);
        QVERIFY(m_translator.load(QStringLiteral(":/Translations/Translation_%1.qm").arg(lang)));
        QVERIFY(QCoreApplication::installTranslator(&m_translator));
    }

    // The probe's answers: the stream's bit rate in bit/s (or "N/A") and,
    // when not empty, the container's.
    void setRates(const QByteArray &stream, const QByteArray &container, qint64 fileSize = 104857600)
    {
        QVERIFY(m_tools.writeData(QStringLiteral("stream"), "codec_name=h264\nwidth=1920\nheight=1080\nbit_rate="
                                                                 + stream + "\nr_frame_rate=25/1\n"));
        // The fake probe prints the container's rate whenever this file exists. Without the
        // removal, the row "no rate at all" would still get the 3072000 left by the row before it
        // and find Times available.
        QFile::remove(m_tools.toolDir() + QStringLiteral("/container"));
        if (!container.isEmpty())
            QVERIFY(m_tools.writeData(QStringLiteral("container"), "bit_rate=" + container + "\n"));
        // The default size, 104857600 bytes, is 100 x 1024 x 1024, which the dialog shows as
        // "100.00MB". The fake probe never opens the clip, so it needs no real video in it.
        QFile f(m_video);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(fileSize)); // sparse: only its size is read
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tools.isValid());
        // The script picks its answer by the arguments, the first matching pattern winning, and
        // exits with 0 even when it printed nothing. A missing container rate therefore looks like
        // an empty answer, not like a tool that failed.
        QVERIFY(m_tools.writeTool(QStringLiteral("ffprobe"), kFakeProbe));
        m_video = m_tools.filePath(QStringLiteral("clip.mp4"));
        // Most expected texts below are Chinese, so this is the language the tests start from and
        // the one texts() has to bring back.
        install(QStringLiteral("zh"));
    }

    void cleanupTestCase()
    {
        QCoreApplication::removeTranslator(&m_translator);
    }

    // Never set up, the Times tab shows the form's sample values.
    void formSampleValues()
    {
        ZNCompressModeSettingWdg dialog(nullptr);
        QCOMPARE(dialog.size(), QSize(433, 440));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        // In the form's samples the slider counts whole times, 2 to 25. Once a rate is known it
        // counts tenths, so 20 then means 2.0.
        auto *slider = child<QSlider>(dialog, "slider_times");
        QCOMPARE(slider->minimum(), 2);
        QCOMPARE(slider->maximum(), 25);
        QCOMPARE(slider->value(), 8);
        QCOMPARE(text(dialog, "label_times_min"), QStringLiteral("2倍"));
        QCOMPARE(text(dialog, "label_times_max"), QStringLiteral("25倍"));
        QCOMPARE(text(dialog, "label_sliderValue"), QStringLiteral("8"));
        // The sample labels are fixed texts and do not follow the slider: it stands at 8 while
        // this one says 4, which fits the sample sizes, 100.0MB down to 25.0MB. Computed sizes
        // have two decimals, so "100.0MB" also tells that nothing was computed yet.
        QCOMPARE(text(dialog, "label_times_cur"), QStringLiteral("4"));
        QCOMPARE(text(dialog, "label_org_size"), QStringLiteral("100.0MB"));
        QCOMPARE(text(dialog, "label_estimate_size"), QStringLiteral("25.0MB"));
        QCOMPARE(child<QTabWidget>(dialog, "tabWidget")->currentIndex(), 0);
        QCOMPARE(dialog.getCompressMode(), 0);
        QCOMPARE(dialog.strategy, 1);
        QCOMPARE(dialog.outputMp4, true);
        QCOMPARE(child<QPushButton>(dialog, "btn_cps_balanced")->styleSheet(),
                 QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_balanced_sel.png);"));
    }

    // Several files or a folder: Times shown disabled with its warning line,
    // and confirm is refused on that tab only.
    void timesUnavailableForSeveralFiles()
    {
        ZNCompressModeSettingWdg dialog(nullptr);
        dialog.setSingleFile(false, QString());
        QVERIFY(!child<QSlider>(dialog, "slider_times")->isEnabled());
        // isHidden() is asked instead of isVisible() because the dialog is never shown here:
        // children of a window that is not shown are not visible, whatever their own state.
        QVERIFY(!child<QWidget>(dialog, "widget_tips")->isHidden());
        QCOMPARE(text(dialog, "label_16"), QStringLiteral("该模式仅支持单个视频文件压缩"));
        QCOMPARE(child<QSlider>(dialog, "slider_times")->value(), 8);
        auto *sure = child<QPushButton>(dialog, "btn_sure");
        // The first tab is the current one, so the button is still enabled although Times is not
        // available. Its state has to be worked out again at each change of tab, in both
        // directions.
        QVERIFY(sure->isEnabled());
        showTab(dialog, 1);
        QCOMPARE(dialog.getCompressMode(), 1);
        QVERIFY(!sure->isEnabled());
        showTab(dialog, 0);
        QCOMPARE(dialog.getCompressMode(), 0);
        QVERIFY(sure->isEnabled());
    }

    // The rows sit on both sides of the two limits, in kbit/s of 1024 bits: 1048576 / 1024 = 1024
    // is the first rate accepted, and at 2560 the range changes. The expected maxima fit a whole
    // division by 200 below 2560 (2559 / 200 = 12 times, slider 120) and by 500 from there on
    // (2560 / 500 = 5 times, slider 50).
    void sliderLimits_data()
    {
        QTest::addColumn<QByteArray>("stream");    // bit/s
        QTest::addColumn<QByteArray>("container"); // bit/s, "" for none
        QTest::addColumn<bool>("available");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("minText");
        QTest::addColumn<QString>("maxText");
        QTest::addColumn<QString>("current");

        QTest::newRow("1023 kbit/s") << QByteArray("1047552") << QByteArray() << false << 2 << 25 << 8
                                     << "2倍" << "25倍" << "4";
        QTest::newRow("1024 kbit/s") << QByteArray("1048576") << QByteArray() << true << 15 << 50 << 20
                                     << "1.5倍" << "5倍" << "2.0";
        QTest::newRow("2559 kbit/s") << QByteArray("2620416") << QByteArray() << true << 15 << 120 << 20
                                     << "1.5倍" << "12倍" << "2.0";
        QTest::newRow("2560 kbit/s") << QByteArray("2621440") << QByteArray() << true << 20 << 50 << 40
                                     << "2倍" << "5倍" << "4.0";
        // 3072000 / 1024 = 3000 kbit/s, and 3000 / 500 = 6 times, slider 60. The container's rate
        // counts only because the stream's is "N/A".
        QTest::newRow("container rate stands in") << QByteArray("N/A") << QByteArray("3072000") << true << 20
                                                  << 60 << 40 << "2倍" << "6倍" << "4.0";
        QTest::newRow("no rate at all") << QByteArray("N/A") << QByteArray() << false << 2 << 25 << 8 << "2倍"
                                        << "25倍" << "4";
    }

    void sliderLimits()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, container);
        QFETCH(bool, available);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, minText);
        QFETCH(QString, maxText);
        QFETCH(QString, current);
        // The answers have to be in place before setSingleFile(). The checks follow that call
        // without any waiting, so the limits must be set by the time it returns.
        setRates(stream, container);

        ZNCompressModeSettingWdg dialog(nullptr);
        dialog.setSingleFile(true, m_video);
        auto *slider = child<QSlider>(dialog, "slider_times");
        QCOMPARE(slider->isEnabled(), available);
        QCOMPARE(child<QWidget>(dialog, "widget_tips")->isHidden(), available);
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), value);
        QCOMPARE(text(dialog, "label_times_min"), minText);
        QCOMPARE(text(dialog, "label_times_max"), maxText);
        QCOMPARE(text(dialog, "label_times_cur"), current);
        // The button depends on Times being available only while that tab is the current one; on
        // the first tab it would be enabled in every row.
        showTab(dialog, 1);
        QCOMPARE(child<QPushButton>(dialog, "btn_sure")->isEnabled(), available);
        if (available) {
            QCOMPARE(text(dialog, "label_sliderValue"), current);
            QCOMPARE(text(dialog, "label_org_size"), QStringLiteral("100.00MB"));
            // With both steps at 0, the arrow and page keys do not move the slider.
            QCOMPARE(slider->pageStep(), 0);
            QCOMPARE(slider->singleStep(), 0);
        } else {
            // A rate that is too low and a rate that is unknown give this same text, which differs
            // from the one for several files.
            QCOMPARE(text(dialog, "label_16"), QStringLiteral("所选视频不符合要求（码率不能低于1M）"));
        }
    }

    void timesConfirmed()
    {
        setRates("8192000", QByteArray()); // 8000 kbit/s
        ZNCompressModeSettingWdg dialog(nullptr);
        dialog.resize(dialog.size());
        dialog.setSingleFile(true, m_video);
        auto *slider = child<QSlider>(dialog, "slider_times");
        QCOMPARE(slider->minimum(), 20);
        QCOMPARE(slider->maximum(), 160);
        // Clicked while the first tab is current, yet expected as strategy 2 after a confirmation
        // on the Times tab: the choice belongs to the dialog, not to a tab.
        child<QPushButton>(dialog, "btn_cps_quality")->click();
        showTab(dialog, 1);
        // The slider counts tenths, so 37 reads "3.7". Setting 40 next shows that the labels
        // follow every move, and that a whole number keeps its decimal, "4.0".
        slider->setValue(37);
        QCOMPARE(text(dialog, "label_times_cur"), QStringLiteral("3.7"));
        slider->setValue(40);
        QCOMPARE(text(dialog, "label_org_size"), QStringLiteral("100.00MB"));
        QCOMPARE(text(dialog, "label_times_cur"), QStringLiteral("4.0"));
        QCOMPARE(text(dialog, "label_sliderValue"), QStringLiteral("4.0"));
        QCOMPARE(text(dialog, "label_estimate_size"), QStringLiteral("25.00MB"));
        child<QRadioButton>(dialog, "radioButton_2")->click(); // H.264
        child<QRadioButton>(dialog, "radioButton_7")->click(); // own container
        // The dialog was never run with exec(), but accepting it still sets result(). That starts
        // as Rejected, so Accepted below can only come from this click.
        child<QPushButton>(dialog, "btn_sure")->click();

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.getCompressMode(), 1);
        QCOMPARE(dialog.strategy, 2);
        QCOMPARE(dialog.outputMp4, false);
        const CompressParams p = dialog.getCompressParams();
        // The source's 8000 kbit/s divided by 4.0 times gives 2000, just as 100 MB divided by 4.0
        // gave the 25.00MB shown.
        QCOMPARE(p.outBitRate, 2000);
        QCOMPARE(p.bitRateControlType, QStringLiteral("VBR"));
        QCOMPARE(p.qpMin, 32);
        QCOMPARE(p.qpMax, 34);
        QCOMPARE(p.video_type, 0);
        QCOMPARE(p.iFrameInterval, 100);
        QCOMPARE(p.outFrameRate, 1000);
        QCOMPARE(p.audio_type, 3);
        QCOMPARE(p.disableBFrame, 0);
    }

    void easyConfirmed_data()
    {
        QTest::addColumn<QString>("codecButton");  // "" leaves the default
        QTest::addColumn<QString>("formatButton"); // "" leaves the default
        QTest::addColumn<QString>("strategyButton");
        QTest::addColumn<int>("videoType");
        QTest::addColumn<bool>("outputMp4");
        QTest::addColumn<int>("strategy");

        QTest::newRow("untouched") << QString() << QString() << QString() << 1 << true << 1;
        QTest::newRow("H.264 and own container") << "radioButton_0" << "radioButton_5" << QString() << 0 << false
                                                 << 1;
        // MP4 is already checked by default. Clicking a checked radio button again must leave it
        // checked, so the output stays MP4.
        QTest::newRow("size priority, MP4 checked again") << QString() << "radioButton_4" << "btn_cps_size" << 1
                                                          << true << 0;
    }

    void easyConfirmed()
    {
        QFETCH(QString, codecButton);
        QFETCH(QString, formatButton);
        QFETCH(QString, strategyButton);
        QFETCH(int, videoType);
        QFETCH(bool, outputMp4);
        QFETCH(int, strategy);

        ZNCompressModeSettingWdg dialog(nullptr);
        dialog.setSingleFile(false, QString());
        // The bytes made by toLatin1() live until the end of the whole statement, long enough for
        // the lookup that reads them.
        if (!codecButton.isEmpty())
            child<QRadioButton>(dialog, codecButton.toLatin1().constData())->click();
        if (!formatButton.isEmpty())
            child<QRadioButton>(dialog, formatButton.toLatin1().constData())->click();
        if (!strategyButton.isEmpty())
            child<QPushButton>(dialog, strategyButton.toLatin1().constData())->click();
        child<QPushButton>(dialog, "btn_sure")->click();

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.getCompressMode(), 0);
        QCOMPARE(dialog.strategy, strategy);
        QCOMPARE(dialog.outputMp4, outputMp4);
        const CompressParams p = dialog.getCompressParams();
        QCOMPARE(p.video_type, videoType);
        QCOMPARE(p.bitRateControlType, QStringLiteral("CQP"));
        QCOMPARE(p.iFrameInterval, 100);
        // Easy mode has no source rate to divide: the rate is a fixed 500 and both limits below
        // are 0, in the row with another strategy too.
        QCOMPARE(p.outBitRate, 500);
        QCOMPARE(p.qpMin, 0);
        QCOMPARE(p.qpMax, 0);
        QCOMPARE(p.audio_type, 3);
        QCOMPARE(p.outFrameRate, 1000);
        QCOMPARE(p.disableBFrame, 0);
    }

    // Codec and container are two separate choices: checking one never
    // unchecks the other, and each tab has its own pair.
    void codecAndFormatAreIndependent()
    {
        ZNCompressModeSettingWdg dialog(nullptr);
        child<QRadioButton>(dialog, "radioButton_0")->click();
        child<QRadioButton>(dialog, "radioButton_5")->click();
        // Radio buttons under one parent exclude each other unless they are grouped, so four
        // buttons in one group would keep only the last one clicked. Buttons 0 and 1 are the codec
        // pair of this tab, 4 and 5 its container pair.
        QVERIFY(child<QRadioButton>(dialog, "radioButton_0")->isChecked());
        QVERIFY(child<QRadioButton>(dialog, "radioButton_5")->isChecked());
        QVERIFY(!child<QRadioButton>(dialog, "radioButton_1")->isChecked());
        QVERIFY(!child<QRadioButton>(dialog, "radioButton_4")->isChecked());
        // The Times tab's pair is untouched.
        QVERIFY(child<QRadioButton>(dialog, "radioButton_3")->isChecked());
        QVERIFY(child<QRadioButton>(dialog, "radioButton_6")->isChecked());
    }

    void strategyPictures()
    {
        ZNCompressModeSettingWdg dialog(nullptr);
        child<QPushButton>(dialog, "btn_cps_size")->click();
        QCOMPARE(child<QPushButton>(dialog, "btn_cps_size")->styleSheet(),
                 QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_size_sel.png);"));
        // The default choice has to fall back to its normal picture, or two strategies would look
        // chosen at once.
        QCOMPARE(child<QPushButton>(dialog, "btn_cps_balanced")->styleSheet(),
                 QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_balanced_nor.png);"));
        child<QPushButton>(dialog, "btn_cps_quality")->click();
        QCOMPARE(dialog.strategy, 2);
        QCOMPARE(child<QPushButton>(dialog, "btn_cps_quality")->styleSheet(),
                 QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_quality_sel.png);"));
        QCOMPARE(child<QPushButton>(dialog, "btn_cps_size")->styleSheet(),
                 QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_size_nor.png);"));
    }

    void rejections_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "btn_cancel";
        QTest::newRow("close") << "btn_close";
        QTest::newRow("escape") << "escape";
    }

    void rejections()
    {
        QFETCH(QString, how);
        ZNCompressModeSettingWdg dialog(nullptr);
        // Set before exec(), which blocks until the dialog closes; the timer then fires inside the
        // dialog's own event loop. With the dialog as its context, the call is dropped if the
        // dialog is gone first.
        QTimer::singleShot(50, &dialog, [&dialog, how]() {
            if (how == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                child<QPushButton>(dialog, how.toLatin1().constData())->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(dialog.outputMp4, true);
        // Still blank: a confirmation would have made it "CQP" or "VBR", so a rejected dialog
        // hands over no parameters.
        QCOMPARE(dialog.getCompressParams().bitRateControlType, QString());
    }

    void texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("expected"); // title, tabs, label_2, label_13, radio 5, sure, cancel, times
        QTest::newRow("zh") << "zh"
                            << QStringList{"压缩输出设置", "简易模式", "倍数模式", "视频编码", "文件格式", "原格式",
                                           "确认", "取消", "1.5倍", "该模式仅支持单个视频文件压缩"};
        QTest::newRow("en") << "en"
                            << QStringList{"Compression output settings", "Simple mode", "Multiplier mode",
                                           "Video encoding", "File format", "Original format", "Confirm", "Cancel",
                                           "1.5 times", "This mode only supports compression of a single video file"};
    }

    void texts()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, expected);
        // Installed before the dialog is built, so that the form takes its texts from this
        // language.
        install(lang);
        // 1024 kbit/s gives the lowest limit, 15, and so a text with a decimal, "1.5 times". Times
        // is available at this rate, so label_16 still holds the form's own text, though its line
        // is hidden.
        setRates("1048576", QByteArray());
        ZNCompressModeSettingWdg dialog(nullptr);
        dialog.setSingleFile(true, m_video);
        auto *tabs = child<QTabWidget>(dialog, "tabWidget");
        const QStringList shown{text(dialog, "label"),
                                tabs->tabText(0),
                                tabs->tabText(1),
                                text(dialog, "label_2"),
                                text(dialog, "label_13"),
                                child<QRadioButton>(dialog, "radioButton_5")->text(),
                                child<QPushButton>(dialog, "btn_sure")->text(),
                                child<QPushButton>(dialog, "btn_cancel")->text(),
                                text(dialog, "label_times_min"),
                                text(dialog, "label_16")};
        // Chinese is put back after the texts were read and before they are compared: a QCOMPARE
        // that fails leaves the function at once, and the tests after it would then run in
        // English.
        install(QStringLiteral("zh"));
        QCOMPARE(shown, expected);
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
