/*
 * Shows the connection, detail and output folder settings in a frameless dialog and keeps them in
 * an INI file. Each show runs readConfig, which fills the fields and outPath; btn_close runs
 * saveConfig, which stores them and closes the dialog. The connection test works on the text in
 * the fields, saved or not, while a newly chosen folder is stored at once. Three labels act as
 * page tabs through eventFilter, and the mouse handlers move the window, which has no title bar to
 * drag.
 */
#include "ConfigWidget.h"

#include "NetworkManager.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QIntValidator>
#include <QMouseEvent>
#include <QRegExpValidator>
#include <QSettings>

namespace {

QString configPath()
{
    return SettingsFile::path();
}

QString imageRule(const char *name)
{
    // A bare declaration without a selector: callers hand it to setStyleSheet, which replaces the
    // label's whole sheet, so the picture set before does not linger.
    return QStringLiteral("border-image: url(:/vintrel/Resources/%1);").arg(QLatin1String(name));
}

} // namespace

ConfigWidget::ConfigWidget(QWidget *parent)
    : QDialog(parent)
    , dragPosition(0, 0)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // A QLabel has no clicked signal, so presses on the three tab labels are caught in
    // eventFilter.
    ui.label_text1->installEventFilter(this);
    ui.label_text2->installEventFilter(this);
    ui.label_text3->installEventFilter(this);
    ui.label_svrStatus->clear();
    ui.lineEdit_serverPort->setValidator(new QIntValidator(1, 65535, this));
    ui.lineEdit_serverAddr->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral(
            "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$")),
        this));
    initConnections();
}

void ConfigWidget::initConnections()
{
    connect(ui.btn_close, &QPushButton::clicked, this, [this]() { saveConfig(); });
    connect(ui.btn_connectTest, &QPushButton::clicked, this, [this]() { testConnection(); });
    connect(ui.btn_select, &QPushButton::clicked, this, [this]() { selectOutPath(); });
}

bool ConfigWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // The array order is the page order: the index of the pressed label is also the index
        // given to stackedWidget.
        QLabel *const tabs[] = {ui.label_text1, ui.label_text2, ui.label_text3};
        for (int i = 0; i < 3; ++i) {
            if (tabs[i] == watched) {
                // The colour is appended so that the label's other style rules stay; of two
                // declarations for the same property the later one wins.
                tabs[i]->setStyleSheet(tabs[i]->styleSheet() + QStringLiteral("color:#409eff;"));
                ui.stackedWidget->setCurrentIndex(i);
            } else {
                tabs[i]->setStyleSheet(tabs[i]->styleSheet() + QStringLiteral("color:#555555;"));
            }
        }
        if (watched == ui.label_text1) {
            ui.label_pic1->setStyleSheet(imageRule("icon_3_connectSetting.png"));
            ui.label_pic2->setStyleSheet(imageRule("icon_2_settings_set.png"));
            ui.label_pic3->setStyleSheet(imageRule("icon_2_aboutUs.png"));
        } else if (watched == ui.label_text2) {
            ui.label_pic2->setStyleSheet(imageRule("icon_3_settings_set.png"));
            ui.label_pic1->setStyleSheet(imageRule("icon_2_connectSetting.png"));
            ui.label_pic3->setStyleSheet(imageRule("icon_2_aboutUs.png"));
        } else {
            // The filter is installed on three labels, so the one left here is label_text3.
            ui.label_pic3->setStyleSheet(imageRule("icon_3_aboutUs.png"));
            ui.label_pic1->setStyleSheet(imageRule("icon_2_connectSetting.png"));
            ui.label_pic2->setStyleSheet(imageRule("icon_2_settings_set.png"));
        }
    }
    // The press is passed on rather than consumed, so the label still gets its normal handling.
    return QDialog::eventFilter(watched, event);
}

void ConfigWidget::readConfig()
{
    QSettings settings(configPath(), QSettings::IniFormat);
    const QString ip = settings.value(QStringLiteral("config/serverIp")).toString();
    QString port = settings.value(QStringLiteral("config/serverPort")).toString();
    QString folder = settings.value(QStringLiteral("config/outFileSavePath")).toString();
    const bool detail = settings.value(QStringLiteral("config/activeDetail"), false).toBool();
    // A port of blanks counts as missing too. The default goes into the field here and reaches the
    // file when saveConfig runs.
    if (port.simplified().isEmpty())
        port = QStringLiteral("10048");
    ui.lineEdit_serverAddr->setText(ip);
    ui.lineEdit_serverPort->setText(port);
    if (folder.isEmpty()) {
        folder = QCoreApplication::applicationDirPath() + QStringLiteral("/outFile");
        // Unlike the port, the default folder is written back immediately, so other readers of
        // this key find it without the dialog being closed first.
        settings.setValue(QStringLiteral("config/outFileSavePath"), folder);
    }
    outPath = folder;
    ui.lineEdit_outPath->setText(folder);
    ui.lineEdit_outPath->setToolTip(folder);
    ui.radioButton_detailSet->setChecked(detail);
}

void ConfigWidget::saveConfig()
{
    {
        // The inner block ends the QSettings object, which writes out its pending changes, before
        // reject() closes the dialog and lets code waiting for that go on.
        QSettings settings(configPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("config/serverIp"), ui.lineEdit_serverAddr->text());
        settings.setValue(QStringLiteral("config/serverPort"), ui.lineEdit_serverPort->text());
        // The folder comes from outPath because the field may hold a shortened text.
        settings.setValue(QStringLiteral("config/outFileSavePath"), outPath);
        settings.setValue(QStringLiteral("config/activeDetail"), ui.radioButton_detailSet->isChecked());
    }
    reject();
    ui.label_svrStatus->clear();
    ui.label_svrStatus->hide();
}

void ConfigWidget::testConnection()
{
    const QString address = ui.lineEdit_serverAddr->text();
    bool ok = false;
    int port = ui.lineEdit_serverPort->text().toInt(&ok, 10);
    // Empty or non-numeric text fails the conversion and is passed on as port 0.
    if (!ok)
        port = 0;
    NetworkManager *manager = NetworkManager::getInstance();
    // The server must be set before getState is asked, or the answer would not concern the values
    // in the fields.
    manager->setServer(address, port);
    if (manager->getState())
        ui.label_svrStatus->setText(QStringLiteral("<font color = 'green'> %1 </font>").arg(tr("Test successful")));
    else
        ui.label_svrStatus->setText(QStringLiteral("<font color = 'red'> %1 </font>").arg(tr("Test failed")));
    ui.label_svrStatus->show();
}

void ConfigWidget::selectOutPath()
{
    QString start;
    {
        QSettings settings(configPath(), QSettings::IniFormat);
        start = settings.value(QStringLiteral("config/outFileSavePath")).toString();
    }
    // A saved folder that no longer exists is replaced by the program's folder; an empty setting
    // is passed to the chooser as it is.
    if (!start.isEmpty() && !QDir(start).exists())
        start = QCoreApplication::applicationDirPath();
    const QString dir = QFileDialog::getExistingDirectory(this, tr("OutPath"), start,
                                                          QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // Cancelling returns an empty string, which leaves outPath, the field and the file untouched.
    if (dir.isEmpty())
        return;
    outPath = dir;
    ui.lineEdit_outPath->setText(dir);
    ui.lineEdit_outPath->setToolTip(dir);
    QSettings settings(configPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("config/outFileSavePath"), dir);
}

void ConfigWidget::showEvent(QShowEvent *event)
{
    readConfig();
    QDialog::showEvent(event);
}

void ConfigWidget::mousePressEvent(QMouseEvent *event)
{
    // Keeps the pointer's offset from the window corner. With the window at (100, 80), a press at
    // (130, 95) stores (30, 15); moving the pointer to (150, 100) then puts the window at (120,
    // 85).
    if (event->button() == Qt::LeftButton)
        dragPosition = event->globalPos() - geometry().topLeft();
    QWidget::mousePressEvent(event);
}

void ConfigWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Move events report held buttons in buttons(), not button(). The exact comparison stops the
    // drag while a second button is held.
    if (event->buttons() == Qt::LeftButton)
        move(event->globalPos() - dragPosition);
    QWidget::mouseMoveEvent(event);
}

void ConfigWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
}
