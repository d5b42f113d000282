/*
 * Lists network adapters in a combo box and gives the selected one a static IPv4 address. The
 * constructor's order matters: setupUi() creates the widgets the later steps use, and
 * loadNetworkInterfaces() builds the list that fillNetworkComboBox() shows. Each entry also
 * carries its adapter's system name under SystemNameRole, and onSureClicked() reads the name back
 * from there, so the visible text can be decorated freely. A failed address check shows a message
 * and leaves the dialog open for another try.
 */
#include "ZNNetworkInterfaceSettingWdg.h"
#include "DialogShadow.h"
#include "ui_ZNNetworkInterfaceSettingWdg.h"

#include "Ipv4.h"
#include "MyMessageBox.h"
#include "NetworkAdapters.h"

#include <QRegExpValidator>
#include <QTextDocument>

namespace {

const int SystemNameRole = Qt::UserRole + 1;

// Adapter names and descriptions come from the system: a tooltip shows
// them as written, never as markup.
QString plainToolTip(const QString &text)
{
    // Qt tooltips detect markup by themselves, so text that can't be mistaken for it is returned
    // unchanged.
    if (!Qt::mightBeRichText(text))
        return text;
    // The paragraph tag makes Qt treat the text as rich, so the escaped characters are decoded
    // again: "<b>" is shown as those three characters. The pre style keeps runs of spaces.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace

ZNNetworkInterfaceSettingWdg::ZNNetworkInterfaceSettingWdg(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ZNNetworkInterfaceSettingWdgClass)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground, true);
    initStyle();
    initConnections();
    loadNetworkInterfaces();
    fillNetworkComboBox();
}

ZNNetworkInterfaceSettingWdg::~ZNNetworkInterfaceSettingWdg()
{
    // Frees only the structure of pointers; the widgets are children of the dialog, and Qt deletes
    // them with it.
    delete ui;
}

void ZNNetworkInterfaceSettingWdg::initStyle()
{
    DialogShadow::apply(this);

    // Refuses an octet above 255 while typing: after "25" a "6" is not accepted. Unfinished text
    // such as "192.168." can still stand in the field, so onSureClicked() checks the address
    // again.
    ui->lineEdit_IP->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral(
            "^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$")),
        ui->lineEdit_IP));
    ui->lineEdit_IP->setContextMenuPolicy(Qt::NoContextMenu);
}

void ZNNetworkInterfaceSettingWdg::initConnections()
{
    connect(ui->btn_close, &QPushButton::clicked, this, [this]() { onCloseClicked(); });
    connect(ui->btn_cancel, &QPushButton::clicked, this, [this]() { onCancelClicked(); });
    connect(ui->btn_sure, &QPushButton::clicked, this, [this]() { onSureClicked(); });
}

void ZNNetworkInterfaceSettingWdg::loadNetworkInterfaces()
{
    networkInterfaces.clear();
    QStringList macs;
    const QList<NetworkAdapter> adapters = NetworkAdapters::getNetworkInterfaces();
    for (const NetworkAdapter &adapter : adapters) {
        // The simplified MAC is both stored and used for the driver query, so the lookup below
        // uses the same key. The system name is kept exactly as received, because it is later
        // handed back to NetworkAdapters.
        const QString mac = adapter.mac.simplified();
        const QString readable = adapter.humanReadableName.simplified();
        if (mac.isEmpty() || readable.isEmpty() || adapter.name.isEmpty())
            continue;
        NetworkInterfaceInfo info;
        info.mac = mac;
        info.name = adapter.name;
        info.humanReadableName = readable;
        // Only the first IPv4 address is kept, for display; an adapter without one stays in the
        // list.
        if (!adapter.ipv4.isEmpty())
            info.ipv4 = adapter.ipv4.first().ip.simplified();
        networkInterfaces.append(info);
        macs << mac;
    }
    // One query covers all the MACs. A MAC missing from the result yields an empty driver name,
    // which means no tooltip and no recommendation.
    const QMap<QString, QString> drivers = NetworkAdapters::getNetworkInterfaceDriverName(macs);
    for (NetworkInterfaceInfo &info : networkInterfaces)
        info.driverName = drivers.value(info.mac);
}

void ZNNetworkInterfaceSettingWdg::fillNetworkComboBox()
{
    for (int i = 0; i < networkInterfaces.size(); ++i) {
        const NetworkInterfaceInfo &info = networkInterfaces.at(i);
        ui->comboBox_network->insertItem(i, info.humanReadableName);
        QString text = info.humanReadableName;
        bool recommended = false;
        if (!info.driverName.isEmpty()) {
            ui->comboBox_network->setItemData(
                i, plainToolTip(QStringLiteral("%1:%2").arg(tr("Device Driver Name"), info.driverName)),
                Qt::ToolTipRole);
            if (info.driverName.startsWith(QLatin1String("ASIX"))) {
                text = QStringLiteral("%1(%2)").arg(info.humanReadableName, tr("Recommend"));
                recommended = true;
                // Each match moves the selection, so with matches at 1 and 3 entry 3 ends up
                // selected.
                ui->comboBox_network->setCurrentIndex(i);
            }
        }
        if (!recommended && !info.ipv4.isEmpty())
            text += QStringLiteral("(%1)").arg(info.ipv4);
        ui->comboBox_network->setItemText(i, text);
        ui->comboBox_network->setItemData(i, info.name, SystemNameRole);
    }
}

void ZNNetworkInterfaceSettingWdg::onCloseClicked()
{
    reject();
}

void ZNNetworkInterfaceSettingWdg::onCancelClicked()
{
    reject();
}

void ZNNetworkInterfaceSettingWdg::showMessage(const QString &text)
{
    MyMessageBox box(this);
    box.setMessage(text);
    // Blocks in its own event loop until the user closes the box, so callers continue only
    // afterwards.
    box.exec();
}

void ZNNetworkInterfaceSettingWdg::onSureClicked()
{
    const QString adapter = ui->comboBox_network->currentData(SystemNameRole).toString();
    const QString address = ui->lineEdit_IP->text().simplified();

    // The address must be a whole host address of its /24 before anything
    // is handed to the system.
    if (!Ipv4::parse(address)) {
        showMessage(tr("Invalid IP, please check your IP settings"));
        return;
    }
    const QStringList parts = address.split(QLatin1Char('.'));
    const QString mask = QStringLiteral("255.255.255.0");
    QString gateway = QStringLiteral("%1.%2.%3.254").arg(parts.at(0), parts.at(1), parts.at(2));
    if (gateway == address)
        gateway.clear(); // the adapter is the gateway's own address: no gateway
    if (Ipv4::checkSettings(address, mask, gateway, false) != Ipv4::Valid) {
        showMessage(tr("Invalid IP, please check your IP settings"));
        return;
    }
    // A non-empty result names the card that has the address; stopping here leaves the settings
    // untouched.
    const QString holder = NetworkAdapters::adapterHoldingAddress(address, adapter);
    if (!holder.isEmpty()) {
        showMessage(tr("The IP address %1 is already used by the network card %2, please choose another IP")
                        .arg(address, holder));
        return;
    }

    const bool ok = NetworkAdapters::setNetworkInterfaceIpAddress(adapter, address, mask, gateway);
    showMessage(ok ? tr("Setting successful") : tr("Setting failed"));
    accept();
}
