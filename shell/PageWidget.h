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
// Its widgets are made when it is first shown or given a total: a pager
// that stays hidden (a list with nothing in it) costs next to nothing.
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
    void setVisible(bool visible) override;

    int getCurrentPage() const;
    int getMaxPage() const;
    int getBlockSize() const;
    int getPageSize() const;
    int getTotal() const;

signals:
    void currentPageChanged(int page, int pageSize);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void on_pageSizeComboBox_currentIndexChanged(int index);

private:
    // Makes the pager's widgets, showing what it holds so far.
    void build();
    void setBlockSize(int blockSize);
    void initPageLabels();
    void initPageSizeComboBox();
    void useListView();
    void updatePageLabels();

    Ui::PageWidget *ui = nullptr;
    int blockSize = 3;
    int maxPage = 0;
    int currentPage = 0; // no page number equals it until the first setCurrentPage
    int pageSize = 10;
    int total = 0;
    QList<QLabel *> *pageLabels = nullptr;
    QList<int> pageSizes{10, 20, 50};
    bool totalSet = false;
    bool listViewSet = false;
};
