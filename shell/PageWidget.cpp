#include "PageWidget.h"
#include "ui_PageWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QSignalBlocker>

namespace {

const char *const kPagerStyle =
    ".QLabel[page=\"true\"] { padding: 1px; }\n"
    ".QLabel[currentPage=\"true\"] { font-size: 16px; color: #409eff; }\n"
    ".QLabel[currentPage=\"false\"] { font-size: 14px; }\n"
    ".QLabel[page=\"true\"]:hover { color: white; "
    "background: qlineargradient(spread:reflect, x1:0, y1:0, x2:0, y2:1, "
    "stop:0 rgba(53, 121, 238, 255), stop:1 rgba(0, 202, 237, 255)); "
    "border-radius: 4px; }\n";

void markCurrent(QLabel *label, bool current)
{
    const QString value = current ? QStringLiteral("true") : QStringLiteral("false");
    const QString sheet = QStringLiteral("/**/");
    // Already marked so, and styled (or to be styled when first polished)
    // by that mark: styling it again would give the same and costs a full
    // polish of the label.
    if (label->property("currentPage").toString() == value && label->styleSheet() == sheet)
        return;
    label->setProperty("currentPage", value);
    // Setting a style sheet makes the property rules apply again.
    label->setStyleSheet(sheet);
}

} // namespace

PageWidget::PageWidget(QWidget *parent, int blockSize)
    : QWidget(parent)
    , pageLabels(new QList<QLabel *>)
{
    setObjectName(QStringLiteral("PageWidget"));
    setBlockSize(blockSize);
    maxPage = 0;
    setMaxPage(1, false);
}

void PageWidget::build()
{
    if (ui)
        return;
    // Made inside a polished pager, whatever the pager's age: its widgets
    // then take the sheet's rules as they would have in a pager made whole.
    // The pager's own sheet is given first, while it holds nothing (the form
    // gives it none): given once its widgets are made, it would style every
    // one of them twice.
    ensurePolished();
    setStyleSheet(QString::fromLatin1(kPagerStyle));
    ui = new Ui::PageWidget;
    // The form's size is for a pager made on its own; one that a layout
    // has placed already keeps its place.
    const bool placed = testAttribute(Qt::WA_Resized);
    const QRect place = geometry();
    ui->setupUi(this);
    if (placed)
        setGeometry(place);
    initPageLabels();
    if (totalSet)
        ui->totallabel->setText(tr("Total %1 items").arg(total));
    if (currentPage > 0)
        ui->pageLineEdit->setText(QString::number(currentPage));
    updatePageLabels();
    // The new widgets are polished now, with what they show.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->ensurePolished();
    // Made while already shown: the new widgets show as they would have
    // with their pager.
    if (isVisible()) {
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                child->show();
        }
    }
}

void PageWidget::setVisible(bool visible)
{
    if (visible)
        build();
    QWidget::setVisible(visible);
}

void PageWidget::showEvent(QShowEvent *event)
{
    build();
    QWidget::showEvent(event);
}

PageWidget::~PageWidget()
{
    delete ui;
    delete pageLabels;
}

void PageWidget::setBlockSize(int size)
{
    if (size < 3)
        size = 3;
    if (size % 2 == 0)
        ++size;
    blockSize = size;
}

int PageWidget::getCurrentPage() const { return currentPage; }
int PageWidget::getMaxPage() const { return maxPage; }
int PageWidget::getBlockSize() const { return blockSize; }
int PageWidget::getPageSize() const { return pageSize; }
int PageWidget::getTotal() const { return total; }

void PageWidget::setPageSizes(const QList<int> &sizes)
{
    pageSizes = sizes;
    if (ui) {
        initPageSizeComboBox();
    } else if (!pageSizes.isEmpty()) {
        // What the combo's first item would set once it is made.
        pageSize = pageSizes.first();
    }
}

void PageWidget::setTotal(int count)
{
    build();
    total = count;
    totalSet = true;
    ui->totallabel->setText(tr("Total %1 items").arg(count));
    setMaxPage((count - 1) / pageSize + 1, false);
}

void PageWidget::setCurrentPage(int page, bool signal)
{
    if (page < 1)
        page = 1;
    if (page > maxPage)
        page = maxPage;
    if (page == currentPage)
        return;
    currentPage = page;
    if (ui)
        ui->pageLineEdit->setText(QString::number(page));
    updatePageLabels();
    if (signal)
        emit currentPageChanged(page, pageSize);
}

void PageWidget::setMaxPage(int value, bool signal)
{
    if (value < 1)
        value = 1;
    if (value == maxPage)
        return;
    maxPage = value;
    updatePageLabels();
    if (signal)
        emit currentPageChanged(1, pageSize);
}

// The list of sizes is a plain list view, so that the sheet's item rules
// apply to it. Making one builds the combo's whole popup, which the pager
// only needs once the user opens it: it is set by the first press.
void PageWidget::useListView()
{
    if (listViewSet || !ui)
        return;
    listViewSet = true;
    ui->pageSizeComboBox->setView(new QListView);
}

bool PageWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (!ui)
        return QWidget::eventFilter(watched, event);
    if (watched == ui->pageSizeComboBox) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick
            || event->type() == QEvent::KeyPress)
            useListView();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        bool hasTarget = false;
        int target = 0;
        if (watched == ui->previousPageLabel) {
            target = currentPage - 1;
            hasTarget = true;
        } else if (watched == ui->nextPageLabel) {
            target = currentPage + 1;
            hasTarget = true;
        } else {
            for (QLabel *label : *pageLabels) {
                if (watched == label) {
                    target = label->text().toInt();
                    hasTarget = true;
                    break;
                }
            }
        }
        if (hasTarget) {
            setCurrentPage(target, true);
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease && watched == ui->pageLineEdit) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->key() == Qt::Key_Enter || keyEvent->key() == Qt::Key_Return) {
            setCurrentPage(ui->pageLineEdit->text().toInt(), true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PageWidget::on_pageSizeComboBox_currentIndexChanged(int index)
{
    if (index < 0 || index >= pageSizes.size())
        return;
    const int size = pageSizes.at(index);
    if (size == pageSize)
        return;
    // Any real change of size is stored and announced, even when the number
    // of pages stays the same or there are no items yet: the list owner then
    // loads page 1 with the size the combo shows.
    pageSize = size;
    setMaxPage((total - 1) / pageSize + 1, false);
    emit currentPageChanged(1, pageSize);
}

void PageWidget::initPageLabels()
{
    ui->pageLineEdit->installEventFilter(this);
    ui->pageLineEdit->setValidator(new QIntValidator(1, 10000000, this));
    ui->pageLineEdit->setContextMenuPolicy(Qt::NoContextMenu);

    ui->nextPageLabel->setProperty("page", QStringLiteral("true"));
    ui->previousPageLabel->setProperty("page", QStringLiteral("true"));
    ui->nextPageLabel->installEventFilter(this);
    ui->previousPageLabel->installEventFilter(this);

    auto *left = new QHBoxLayout;
    auto *centre = new QHBoxLayout;
    auto *right = new QHBoxLayout;
    for (QHBoxLayout *layout : {left, centre, right}) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    for (int i = 0; i < 3 * blockSize; ++i) {
        auto *label = new QLabel(QString::number(i + 1));
        label->setProperty("page", QStringLiteral("true"));
        label->installEventFilter(this);
        pageLabels->append(label);
        if (i < blockSize)
            left->addWidget(label, 0);
        else if (i < 2 * blockSize)
            centre->addWidget(label, 0);
        else
            right->addWidget(label, 0);
    }
    ui->leftPagesWidget->setLayout(left);
    ui->centerPagesWidget->setLayout(centre);
    ui->rightPagesWidget->setLayout(right);

    ui->pageSizeComboBox->installEventFilter(this);
    // The sizes given so far, with the size in use chosen: nothing to announce.
    const QSignalBlocker blocker(ui->pageSizeComboBox);
    ui->pageSizeComboBox->clear();
    for (int size : pageSizes)
        ui->pageSizeComboBox->addItem(tr("%1 items/page").arg(size));
    ui->pageSizeComboBox->setCurrentIndex(pageSizes.indexOf(pageSize));
}

void PageWidget::initPageSizeComboBox()
{
    ui->pageSizeComboBox->clear();
    for (int size : pageSizes)
        ui->pageSizeComboBox->addItem(tr("%1 items/page").arg(size));
    if (!pageSizes.isEmpty()) {
        ui->pageSizeComboBox->setCurrentIndex(0);
        pageSize = pageSizes.first();
    }
}

void PageWidget::updatePageLabels()
{
    if (!ui)
        return;
    ui->leftSeparateLabel->hide();
    ui->rightSeparateLabel->hide();

    const int b = blockSize;
    const int m = maxPage;
    const int c = currentPage;
    const int h = b / 2;

    if (m <= 3 * b) {
        for (int i = 0; i < pageLabels->size(); ++i) {
            QLabel *label = pageLabels->at(i);
            if (i < m) {
                label->setText(QString::number(i + 1));
                label->show();
            } else {
                label->hide();
            }
            markCurrent(label, c == i + 1);
        }
        return;
    }

    int start;
    if (c >= 1 && c <= b + h + 1) {
        start = b + 1;
        ui->rightSeparateLabel->show();
    } else if (c >= m - b - h && c <= m) {
        start = m - 2 * b + 1;
        ui->leftSeparateLabel->show();
    } else {
        start = c - h;
        ui->leftSeparateLabel->show();
        ui->rightSeparateLabel->show();
    }

    for (int j = 0; j < b; ++j) {
        pageLabels->at(j)->setText(QString::number(j + 1));
        pageLabels->at(b + j)->setText(QString::number(start + j));
        pageLabels->at(3 * b - 1 - j)->setText(QString::number(m - j));
    }
    for (QLabel *label : *pageLabels) {
        markCurrent(label, label->text().toInt() == c);
        label->show();
    }
}
