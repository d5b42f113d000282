/*
 * Shows a folder path as a row of buttons and signals which folder was clicked. setCurrentPath
 * cuts the root off the path, splits the rest into m_crumbs and rebuilds the row; each button
 * carries its position as a property, from which a click works out how many crumbs to keep. Set
 * the root first, since setRootPath neither splits again nor redraws.
 */
#include "ZNBreadcrumbWdg.h"
#include "ui_ZNBreadcrumbWdg.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace {
const int kFirstCrumbTag = 100;
const char *const kTagProperty = "tagType";
const char *const kLastCrumbStyle =
    "QToolButton{border:none;font-family:\"MiSans Normal\";font-size: 14px;font-weight: normal;color: #848a93;}";
const char *const kCrumbStyle =
    "QToolButton{border:none;font-family: \"MiSans Normal\";font-size: 14px;font-weight: normal;color: #409eff;}";
}

ZNBreadcrumbWdg::ZNBreadcrumbWdg(QWidget *parent)
    : QWidget(parent), ui(new Ui::ZNBreadcrumbWdgClass), m_layout(new QHBoxLayout(this))
{
    ui->setupUi(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

ZNBreadcrumbWdg::~ZNBreadcrumbWdg()
{
    delete ui;
}

void ZNBreadcrumbWdg::setRootPath(const QString &path)
{
    m_rootPath = path;
}

void ZNBreadcrumbWdg::setCurrentPath(const QString &path)
{
    QString relative = path;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (relative.startsWith(m_rootPath)) {
        relative.remove(0, m_rootPath.size());
        if (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
    }
    // A path equal to the root leaves an empty string, which still splits into one empty crumb, so
    // one button is shown.
    m_crumbs = relative.split(QLatin1Char('/'));
    m_currentPath = path;
    refreshCrumbs();
}

void ZNBreadcrumbWdg::clearCrumbButtons()
{
    // takeAt hands over the item, and deleting a layout item does not delete its widget, so both
    // are disposed of here.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deferred: the button may be the one whose click is being handled.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

void ZNBreadcrumbWdg::refreshCrumbs()
{
    clearCrumbButtons();
    for (int i = 0; i < m_crumbs.size(); ++i) {
        const bool isLast = i == m_crumbs.size() - 1;
        // Folder names are shown as written: an "&" makes no shortcut.
        QString crumb = m_crumbs.at(i);
        crumb.replace(QLatin1Char('&'), QLatin1String("&&"));
        const QString text = isLast ? crumb : crumb + QStringLiteral(" >");
        addCrumbButton(text, kFirstCrumbTag + i, isLast);
    }
    m_layout->addStretch(2);
}

void ZNBreadcrumbWdg::addCrumbButton(const QString &text, int tag, bool isLast)
{
    auto *button = new QToolButton(this);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setProperty(kTagProperty, tag);
    // The first crumb gets a fixed title whatever its folder is called; m_crumbs keeps the real
    // name for building paths.
    if (tag == kFirstCrumbTag)
        button->setText(isLast ? tr("My files") : QStringLiteral("%1 >").arg(tr("My files")));
    else
        button->setText(text);
    button->setStyleSheet(QLatin1String(isLast ? kLastCrumbStyle : kCrumbStyle));
    connect(button, &QToolButton::clicked, this, &ZNBreadcrumbWdg::onCrumbClicked);
    m_layout->addWidget(button);
}

void ZNBreadcrumbWdg::onCrumbClicked()
{
    auto *button = qobject_cast<QToolButton *>(sender());
    if (!button)
        return;
    // Joined before the crumbs are cut, while they still name the folder being left.
    const QString lastDir = m_rootPath + QLatin1Char('/') + m_crumbs.join(QLatin1Char('/'));
    const int tag = button->property(kTagProperty).toInt();
    // Tag 100 keeps one crumb, 101 two. With root /r and crumbs a, b, c, a click on b gives index
    // 1, lastDir /r/a/b/c and curDir /r/a/b. A click on c cuts nothing, so both are equal.
    const int keep = tag - (kFirstCrumbTag - 1);
    if (keep >= 0 && keep < m_crumbs.size()) {
        while (m_crumbs.size() > keep)
            m_crumbs.removeLast();
    }
    const QString curDir = m_rootPath + QLatin1Char('/') + m_crumbs.join(QLatin1Char('/'));
    // Only m_crumbs has been shortened; the buttons and m_currentPath change when setCurrentPath
    // is next called.
    emit sig_chooseCrumb(tag - kFirstCrumbTag, lastDir, curDir);
}
