#include "FormPages.h"

#include "FormStyleSheets.h"

#include <QLayout>
#include <QStackedWidget>
#include <QVector>

namespace {

int deferrals = 0;
QVector<QWidget *> noted;

// Stands in for a page kept aside, at its index of the stack; the page goes
// with it unless it has joined.
class WaitingPage : public QWidget
{
public:
    explicit WaitingPage(QWidget *page)
        : page(page)
    {
    }
    ~WaitingPage() override { delete page; }

    QWidget *kept() const { return page; }

    QWidget *take()
    {
        QWidget *taken = page;
        page = nullptr;
        return taken;
    }

private:
    QWidget *page;
};

} // namespace

FormPages::Deferral::Deferral() { ++deferrals; }

FormPages::Deferral::~Deferral()
{
    --deferrals;
    // Pages of a form that never placed them are not kept.
    if (deferrals == 0) {
        qDeleteAll(noted);
        noted.clear();
    }
}

QWidget *FormPages::newPage(QStackedWidget *stack)
{
    if (deferrals > 0 && noted.isEmpty())
        return new QWidget(stack);
    return new QWidget();
}

void FormPages::addPage(QStackedWidget *stack, QWidget *page)
{
    if (deferrals > 0)
        noted.append(page);
    else
        stack->addWidget(page);
}

void FormPages::placePages(QStackedWidget *stack)
{
    const QVector<QWidget *> pages = noted;
    noted.clear();
    for (int i = 0; i < pages.size(); ++i)
        stack->addWidget(i == 0 ? pages.at(i) : new WaitingPage(pages.at(i)));
}

QList<QWidget *> FormPages::waiting(QStackedWidget *stack)
{
    QList<QWidget *> pages;
    for (int i = 0; i < stack->count(); ++i) {
        if (auto *standIn = dynamic_cast<WaitingPage *>(stack->widget(i)))
            pages << standIn->kept();
    }
    return pages;
}

void FormPages::join(QStackedWidget *stack, int index)
{
    auto *standIn = dynamic_cast<WaitingPage *>(stack->widget(index));
    if (!standIn)
        return;
    QWidget *page = standIn->take();
    // In front of its stand-in, which then goes: the current page stays.
    stack->insertWidget(index, page);
    stack->removeWidget(standIn);
    delete standIn;
    FormStyleSheets::applyDeferred(page);
    // What the window's first show did to the pages it had: lists filled
    // from here on measure their rows in the page's own fonts and sizes.
    page->ensurePolished();
    stack->layout()->activate();
}

void FormPages::joinAll(QStackedWidget *stack)
{
    for (int i = 0; i < stack->count(); ++i)
        join(stack, i);
}
