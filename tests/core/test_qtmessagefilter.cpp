// Qt's "Unknown property font-stretch" (one line per widget whose style
// sheet carries it, about a hundred per start) is dropped; every other
// message reaches the handler that was installed before.
#include "QtMessageFilter.h"

#include <QLabel>
#include <QtTest>

namespace {

// Filled by capture and shared by the tests, so each one clears it before it provokes a message.
QStringList g_passed;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_passed << message;
}

} // namespace

class TestQtMessageFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The order matters: install() passes messages on to the handler it finds in place. The
        // other way round, capture would replace the filter and see everything.
        qInstallMessageHandler(capture);
        QtMessageFilter::install();
    }

    void onlyFontStretchIsDropped_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("passes");
        QTest::newRow("debug font-stretch") << int(QtDebugMsg) << "Unknown property font-stretch" << false;
        QTest::newRow("warning font-stretch") << int(QtWarningMsg) << "Unknown property font-stretch" << false;
        QTest::newRow("quoted font-stretch") << int(QtWarningMsg) << "Unknown property \"font-stretch\"" << false;
        // Shares its beginning with the dropped message, so the filter has to look at the property
        // name too.
        QTest::newRow("other property") << int(QtWarningMsg) << "Unknown property font-smooth" << true;
        QTest::newRow("other warning") << int(QtWarningMsg) << "QFile::open: No file name specified" << true;
        // Severity counts as well as text: the same words as a critical message are passed on.
        QTest::newRow("critical font-stretch") << int(QtCriticalMsg) << "Unknown property font-stretch" << true;
    }

    void onlyFontStretchIsDropped()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(bool, passes);
        g_passed.clear();
        // Sent through a "%s" format so that a percent sign in a message could not be taken for a
        // placeholder.
        const QByteArray text = message.toUtf8();
        if (type == QtDebugMsg)
            qDebug("%s", text.constData());
        else if (type == QtWarningMsg)
            qWarning("%s", text.constData());
        else
            qCritical("%s", text.constData());
        QCOMPARE(g_passed, passes ? QStringList{message} : QStringList());
    }

    // The style sheets as the form gives them: nothing reaches the output.
    void styleSheetWithFontStretchIsSilent()
    {
        g_passed.clear();
        QLabel label(QStringLiteral("text"));
        label.setStyleSheet(QStringLiteral("font-family: \"MiSans Normal\"; font-stretch: normal; color: #555555;"));
        label.show();
        // Makes sure the style sheet has been applied, which is when Qt would complain, before the
        // list is checked.
        label.ensurePolished();
        QApplication::processEvents();
        QCOMPARE(g_passed, QStringList());
    }
};

// A QLabel needs a QApplication, which the guiless variant of this macro does not create.
QTEST_MAIN(TestQtMessageFilter)
#include "test_qtmessagefilter.moc"
