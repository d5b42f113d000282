// The least a Qt Widgets program does to show a window; reports like vintrel.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1363, 718);
    window.show();
    QTimer::singleShot(0, &window, []() {
        fputs("vintrel: window shown\n", stderr);
        fflush(stderr);
    });
    return app.exec();
}
