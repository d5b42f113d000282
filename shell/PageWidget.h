#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace Ui {
class PageWidget;
}

// Pagination bar under a long list: total count, page-size choice, page
// labels in three blocks with ".." separators, previous/next arrows and a
// go-to field. It holds no list; it reports the chosen page and page size
// through currentPageChanged and the list owner tells it the total and page.
class PageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PageWidget(QWidget *parent = nullptr, int blockSize = 3);
    ~PageWidget() override;

    void setPageSizes(const QList<int> &sizes);
    void setTotal(int total);
    void setCurrentPage(int page, bool signal = false);
    void setMaxPage(int maxPage, bool signal = false);

    int getCurrentPage() const;
    int getMaxPage() const;
    int getBlockSize() const;
    int getPageSize() const;
    int getTotal() const;

signals:
    void currentPageChanged(int page, int pageSize);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_pageSizeComboBox_currentIndexChanged(int index);

private:
    void setBlockSize(int blockSize);
    void initPageLabels();
    void initPageSizeComboBox();
    void useListView();
    void updatePageLabels();

    Ui::PageWidget *ui;
    int blockSize = 3;
    int maxPage = 0;
    int currentPage = 0; // no page number equals it until the first setCurrentPage
    int pageSize = 10;
    int total = 0;
    QList<QLabel *> *pageLabels = nullptr;
    QList<int> pageSizes;
    bool listViewSet = false;
};
