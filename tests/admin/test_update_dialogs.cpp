// The update prompt and the upgrade progress dialog: texts in both
// languages, the progress pattern, the seven-day reminder.
#include "UpdateTestSupport.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QSettings>
#include <QTest>
#include <QTimer>

using Access = AdminUpdateTestAccess;

// Each test builds a fresh dialog, reaches its widgets through Access and compares them with a row
// from the matching _data() slot. Tests that run a dialog queue the closing action first, because
// exec() returns only after the dialog is closed.
class TestUpdateDialogs : public QObject
{
    Q_OBJECT

private slots:
    void promptTexts_data();
    void promptTexts();
    void promptReminder_data();
    void promptReminder();
    void progress_data();
    void progress();
};

void TestUpdateDialogs::promptTexts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("checkBox");
    QTest::addColumn<QString>("ok");
    QTest::newRow("zh") << "zh" << "您当前版本为V1.1.20241114, 需升级" << "七天之内不再提醒" << "立即升级";
    QTest::newRow("en") << "en" << "Your current version is V1.1.20241114, Upgrade required"
                        << "Prompt after seven days" << "Upgrade Now";
}

void TestUpdateDialogs::promptTexts()
{
    QFETCH(QString, lang);
    QFETCH(QString, running);
    QFETCH(QString, checkBox);
    QFETCH(QString, ok);
    // Declared before the dialog so the language is set while the dialog builds its texts; nothing
    // here asks it to translate again.
    TestLanguage language(lang);
    AppVersionUpdateDialog dialog;
    auto &ui = Access::ui(dialog);
    QCOMPARE(ui.label_oldver->text(), running);
    QCOMPARE(ui.checkBox->text(), checkBox);
    QCOMPARE(ui.btn_ok->text(), ok);
    QVERIFY(!ui.checkBox->isChecked());
    // The %2 and the tags must come out unchanged: the version is neither a pattern for arg() nor
    // markup, which the PlainText check confirms.
    dialog.setNewVersion(QStringLiteral("V2 %2 <b>x</b>"));
    QCOMPARE(ui.label_newver->text(), QStringLiteral("V2 %2 <b>x</b>"));
    QCOMPARE(ui.label_newver->textFormat(), Qt::PlainText);
}

void TestUpdateDialogs::promptReminder_data()
{
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("result");
    QTest::newRow("unticked, later") << false << false << int(QDialog::Rejected);
    QTest::newRow("ticked, later") << true << false << int(QDialog::Rejected);
    QTest::newRow("ticked, now") << true << true << int(QDialog::Accepted);
}

void TestUpdateDialogs::promptReminder()
{
    QFETCH(bool, ticked);
    QFETCH(bool, accept);
    QFETCH(int, result);
    TestWorkspace ws;
    AppVersionUpdateDialog dialog;
    auto &ui = Access::ui(dialog);
    ui.checkBox->setChecked(ticked);
    // The deadline is computed inside exec(), so its exact value is unknown. Taking now plus seven
    // days before and after the run gives the two ends it must lie between.
    const qint64 before = QDateTime::currentDateTime().addDays(7).toMSecsSinceEpoch();
    // A zero timer fires once exec() runs its event loop, so the click reaches an open dialog.
    QTimer::singleShot(0, &dialog, [&]() { (accept ? ui.btn_ok : ui.btn_cancel)->click(); });
    QCOMPARE(dialog.exec(), result);
    const qint64 after = QDateTime::currentDateTime().addDays(7).toMSecsSinceEpoch();
    QSettings settings(QStringLiteral("./config.ini"), QSettings::IniFormat);
    if (!ticked) {
        // Without the tick the key must be absent altogether, not just zero.
        QVERIFY(!settings.contains(QStringLiteral("appSet/PromptAppUpdateTimeSp")));
        return;
    }
    const qint64 until = settings.value(QStringLiteral("appSet/PromptAppUpdateTimeSp")).toLongLong();
    QVERIFY(until >= before && until <= after);
}

void TestUpdateDialogs::progress_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<float>("fraction");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("bar");
    QTest::newRow("zh 0") << "zh" << 0.0f << "完成 <font  color = '#409eff'>0%</font>" << 0;
    QTest::newRow("en 0") << "en" << 0.0f << "Completed <font  color = '#409eff'>0%</font>" << 0;
    QTest::newRow("en 0.5") << "en" << 0.5f << "Completed <font  color = '#409eff'>50%</font>" << 50;
    // 0.59f is stored slightly below 0.59, so times 100 it stays just under 59 and is cut to 58.
    // Rounding would give 59 and fail this row.
    QTest::newRow("en 0.59") << "en" << 0.59f << "Completed <font  color = '#409eff'>58%</font>" << 58;
    QTest::newRow("en 1") << "en" << 1.0f << "Completed <font  color = '#409eff'>100%</font>" << 100;
    // The label has no upper limit and shows 120%. QProgressBar ignores a value outside its range,
    // so the bar stays at 24, which it held before the call.
    QTest::newRow("en 1.2 keeps the bar") << "en" << 1.2f << "Completed <font  color = '#409eff'>120%</font>" << 24;
}

void TestUpdateDialogs::progress()
{
    QFETCH(QString, lang);
    QFETCH(float, fraction);
    QFETCH(QString, label);
    QFETCH(int, bar);
    TestLanguage language(lang);
    ZNVersionUpdateTipDialog dialog;
    auto &ui = Access::ui(dialog);
    QCOMPARE(dialog.size(), QSize(420, 200));
    dialog.setContent(QStringLiteral("<b>phase</b>"));
    QCOMPARE(ui.label_content->textFormat(), Qt::PlainText);
    dialog.setProgress(fraction);
    QCOMPARE(ui.label_progress->text(), label);
    QCOMPARE(ui.progressBar->value(), bar);
    // closeTip() has to run inside exec(); it ends the loop with Accepted, unlike a rejected
    // dialog.
    QTimer::singleShot(0, &dialog, [&]() { dialog.closeTip(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

QTEST_MAIN(TestUpdateDialogs)
#include "test_update_dialogs.moc"
