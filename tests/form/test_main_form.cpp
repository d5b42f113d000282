// The main window's form: structure, texts in both languages, fixed
// positions, sizes and the look the form gives the widgets as built.
#include "TestSupport.h"
#include "ui_ZNMainWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QLayout>
#include <QMainWindow>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// Builds the main window's generated form and compares what setupUi produced with expected tables:
// names, parents, texts, rectangles, size limits, layouts and style sheets. A test creates a
// BuiltForm, which installs a translator if one is asked for and then runs setupUi, and reaches
// widgets by object name or through the ui members. Most checks are data driven: a slot ending in
// _data fills a table and the slot of the same name runs once per row, each time on a newly built
// window. The window is never shown, so the checks see the state left by setupUi. The translator
// has to be installed before setupUi, because a plain QMainWindow does not fetch its texts again
// when the language changes.
const char *const kEnglishQm = ":/Translations/Translation_en.qm";
const char *const kChineseQm = ":/Translations/Translation_zh.qm";

// A main window built by the form with one translator installed.
struct BuiltForm
{
    // Owned here because QCoreApplication keeps only a plain pointer to an installed translator.
    // It stays null when no file was asked for or the file does not exist.
    std::unique_ptr<QTranslator> translator;
    std::unique_ptr<QMainWindow> window;
    // Holds plain pointers to widgets that belong to the window, so they are valid only while the
    // window lives. Do not use them after the BuiltForm has gone.
    Ui::ZNMainWindow ui;

    // With an empty path the form is built without a translator and shows its source texts. A
    // missing file or a failed load ends the same way and is not reported, so a test that depends
    // on a translation has to check for the file itself.
    explicit BuiltForm(const QString &qm = QString())
    {
        if (!qm.isEmpty() && QFile::exists(qm)) {
            translator.reset(new QTranslator);
            // Only a translator that loaded is installed. After a failed load the object stays but
            // is unknown to the application, and the later removeTranslator call simply returns
            // false.
            if (translator->load(qm))
                QCoreApplication::installTranslator(translator.get());
        }
        // Comes after the translator step, because setupUi looks up the translated texts while it
        // runs.
        window.reset(new QMainWindow);
        ui.setupUi(window.get());
    }
    ~BuiltForm()
    {
        // The window goes first, so the language change event sent when the translator is removed
        // no longer reaches it. The translator is taken out of the application before its
        // unique_ptr deletes it, which leaves later rows with a clean language state.
        window.reset();
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
    }

    // Searches the whole object tree below the window, not just direct children. It gives null
    // when no object has that name or when the object is not a T, so callers check the result
    // before using it. A subclass of T also matches, which is why texts() compares the class name
    // separately.
    template<typename T = QWidget>
    T *find(const QString &name) const { return window->findChild<T *>(name); }
};

} // namespace

// Lets QMargins travel through a test data column, which stores its values by meta type. The macro
// has to stand at global scope, outside the unnamed namespace, and before layouts_data() uses the
// type.
Q_DECLARE_METATYPE(QMargins)

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and, for data driven ones, before each row. If
    // the check fails, the test body for that row is not run.
    void init() { m_ws.reset(new TestWorkspace); QVERIFY(m_ws->isValid()); }
    // Runs after each test or row, so no workspace is carried over into the next one.
    void cleanup() { m_ws.reset(); }

    // Checks the top-level window twice: once unnamed, where the form supplies the object name,
    // and once with a name set beforehand.
    void windowSettings()
    {
        BuiltForm form;
        QMainWindow *w = form.window.get();
        QCOMPARE(w->objectName(), QStringLiteral("ZNMainWindow"));
        QCOMPARE(w->size(), QSize(1363, 718));
        // QFont::family() returns the family that was requested, not the one the system picked, so
        // this holds on machines without Arial too.
        QCOMPARE(w->font().family(), QStringLiteral("Arial"));
        QCOMPARE(w->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));
        QCOMPARE(w->windowTitle(), QStringLiteral("ZNMainWindow"));
        QCOMPARE(w->centralWidget(), form.ui.centralWidget);

        // A window that already has a name keeps it; the title is the form's.
        QMainWindow named;
        // The name must be set before setupUi, as the test is about what setupUi does with a name
        // it finds. BuiltForm cannot be used here because it always passes an unnamed window.
        named.setObjectName(QStringLiteral("mainWin"));
        Ui::ZNMainWindow ui;
        ui.setupUi(&named);
        QCOMPARE(named.objectName(), QStringLiteral("mainWin"));
        QCOMPARE(named.windowTitle(), QStringLiteral("ZNMainWindow"));
    }

    // Fixes the order of the stacked pages as well as their names, since a page is selected by its
    // index: page_input is 0 and page_set is 4. Inserting or moving a page in the form shifts
    // those numbers and fails here.
    void pages()
    {
        BuiltForm form;
        QStackedWidget *stack = form.ui.stackedWidget;
        const QStringList expected = {"page_input", "page_auto", "page_taskManager", "page_output", "page_set"};
        // Comes before the loop because QCOMPARE leaves the function on failure. Inside the loop
        // widget(i) is therefore a real page for each index.
        QCOMPARE(stack->count(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(stack->widget(i)->objectName(), expected.at(i));
        QCOMPARE(stack->currentIndex(), 0);

        // The grid that holds the title bar, the side column and the page stack. Each position is
        // looked up from the widget to its item index and from there to its cell.
        QGridLayout *grid = form.ui.gridLayout_2;
        int row, col, rowSpan, colSpan;
        grid->getItemPosition(grid->indexOf(form.ui.title_widget), &row, &col, &rowSpan, &colSpan);
        // Read as row 0, column 0, one row high and two columns wide: the title bar stretches over
        // both the side column and the pages below it.
        QCOMPARE(QList<int>({row, col, rowSpan, colSpan}), QList<int>({0, 0, 1, 2}));
        grid->getItemPosition(grid->indexOf(form.ui.widget_2), &row, &col, &rowSpan, &colSpan);
        // Only the cell is compared here and for the stack below. The spans are fetched because
        // getItemPosition fills all four values, but they are not checked.
        QCOMPARE(QList<int>({row, col}), QList<int>({1, 0}));
        grid->getItemPosition(grid->indexOf(stack), &row, &col, &rowSpan, &colSpan);
        QCOMPARE(QList<int>({row, col}), QList<int>({1, 1}));
    }

    // Builds one row per widget and language from a single table, so both translations of a widget
    // stand side by side. The order of the columns must match the order of the values streamed in
    // at the end.
    void texts_data()
    {
        QTest::addColumn<QString>("qm");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("text");

        // A null prop means that only the widget's existence and class are checked. An empty
        // string in zh or en is different: it is a real expectation that the property is empty, as
        // for btn_min.
        struct Row { const char *name; const char *cls; const char *prop; const char *zh; const char *en; };
        // To cover another widget, add one entry and it is tested in both languages. The name must
        // be the object name in the form, and prop can be any Qt property that converts to a
        // string, such as toolTip for btn_sel or placeholderText for lineEdit_searchName.
        const Row rows[] = {
            {"label_2", "QLabel", "text", "Vintrel 专业版", "Vintrel Pro"},
            {"font_0", "QLabel", "text", "我的文件", "Files"},
            {"font_1", "QLabel", "text", "文件整理", "File organization"},
            {"font_2", "QLabel", "text", "进度管理", "Schedule"},
            {"font_3", "QLabel", "text", "压缩记录", "Record"},
            {"font_4", "QLabel", "text", "系统设置", "Setting"},
            {"label_currentTaskCount", "QLabel", "text", "99", "99"},
            {"label_deviceStatus", "QLabel", "text", "设备已连接", "The device is connected"},
            {"label_22", "QLabel", "text", "Vintrel 科技有限公司\n版权所有 © 2023-2024",
             "Vintrel Technology Co., Ltd.\nCopyright © 2023-2024"},
            {"btn_min", "QPushButton", "text", "", ""},
            {"widget_crumb", "ZNBreadcrumbWdg", nullptr, nullptr, nullptr},
            {"listWidget", "MyListWidget", nullptr, nullptr, nullptr},
            {"pageWdg_input", "PageWidget", nullptr, nullptr, nullptr},
            {"label_21", "QLabel", "text", "暂无内容", "No content"},
            {"btn_sel", "QPushButton", "toolTip", "排序", "Sorting"},
            {"btn_addFiles", "QPushButton", "text", "添加视频", "Add video"},
            {"btn_startTask", "QPushButton", "text", "开始压缩", "Compressive"},
            {"lineEdit_searchName", "QLineEdit", "placeholderText", "输入视频名称模糊搜索 /Enter",
             "Enter video name search /Enter"},
            {"btn_folder", "QPushButton", "text", "新建文件夹", "New folder"},
            {"btn_output", "QPushButton", "text", "下载", "Download"},
            {"btn_delete", "QPushButton", "text", "删除", "Delete"},
            {"label_28", "QLabel", "text", "视频输入目录", "Video input directory"},
            {"btn_start_stop", "QPushButton", "text", "开始", "Start"},
            {"lineEdit_autoPath", "QLineEdit", "placeholderText", "请选择扫描目录", "Please select scan directory"},
            {"label_54", "QLabel", "text", "压缩策略", "Compression strategy"},
            {"radioButton_0", "QRadioButton", "text", "H.264", "H.264"},
            {"radioButton_3", "QRadioButton", "text", "原格式", "Original format"},
            {"btn_tips_1", "QPushButton", "toolTip", "仅支持mp4,mov,avi格式",
             "Only MP4, MOV, and AVI formats are supported"},
            {"label_cover_tips", "QLabel", "text", "覆盖后，原文件会被删除，只保留压缩文件",
             "After overwriting, the original file will be deleted and only the compressed file will be retained"},
            {"label_27", "QLabel", "text", "对指定目录自动扫描并压缩，大量释放存储空间",
             "Automatically scan and compress the specified directory to release a large amount of storage space"},
            {"pageWdg_Task", "PageWidget", nullptr, nullptr, nullptr},
            {"checkBox_task", "QCheckBox", "text", "", ""},
            {"label_13", "QLabel", "text", "开始压缩时间", "Compression time"},
            {"label_14", "QLabel", "text", "进度", "Rate"},
            {"label_11", "QLabel", "text", "视频名称", "Video Name"},
            {"btn_batch_retry", "QPushButton", "text", "批量重试", "Retrys"},
            {"btn_batch_del", "QPushButton", "text", "批量删除", "Deletes"},
            {"label_25", "QLabel", "text", "暂无任务", "No tasks"},
            {"listWidget_task", "QListWidget", nullptr, nullptr, nullptr},
            {"label_20", "QLabel", "text", "Vintrel视频", "Vintrel video"},
            {"label_15", "QLabel", "text", "压缩比", "Ratio"},
            {"btn_batch_download", "QPushButton", "text", "批量下载", "Downloads"},
            {"output_btn_batch_del", "QPushButton", "text", "批量删除", "Deletes"},
            {"label_26", "QLabel", "text", "暂无记录", "No records"},
            {"pageWdg_output", "PageWidget", nullptr, nullptr, nullptr},
            {"label_3", "QLabel", "text", "连接设置", "Connection settings"},
            {"label_5", "QLabel", "text", "设备IP", "Device IP"},
            {"lineEdit_serverAddr", "QLineEdit", "text", "", ""},
            {"btn_saveIp", "QPushButton", "text", "保存", "Save"},
            {"btn_changeIp", "QPushButton", "text", "网络设置", "Net Settings"},
            {"label_7", "QLabel", "text", "新IP地址", "New IP"},
            {"btn_save_changeIp", "QPushButton", "text", "设置", "Setting"},
            {"label_app_version", "QLabel", "text", "V1.020240327", "V1.020240327"},
            {"btn_app_update", "QPushButton", "text", "检查新版本", "Check version"},
            {"label_dev_version", "QLabel", "text", "设备未连接", "The device is not connected"},
            {"btn_dev_update_local", "QPushButton", "text", "本地升级", "Local upgrade"},
            {"btn_network_set", "QPushButton", "text", "网卡设置", "NIC settings"},
            {"label_34", "QLabel", "text", "连接互联网后，检查新版本可进行软硬件升级",
             "After connecting to the Internet, checking for new versions allows for software and hardware upgrades"},
        };
        for (const char *qm : {kChineseQm, kEnglishQm}) {
            // Comparing pointers is enough, because the loop runs over these same two constants
            // and not over copies of their characters.
            const bool english = qm == kEnglishQm;
            for (const Row &r : rows) {
                const char *t = english ? r.en : r.zh;
                QTest::addRow("%s %s", english ? "en" : "zh", r.name)
                    << QString::fromLatin1(qm) << QString::fromLatin1(r.name) << QString::fromLatin1(r.cls)
                    << QByteArray(r.prop) << (t ? QString::fromUtf8(t) : QString());
            }
        }
    }

    // Checks one widget in one language: that it exists, that it has the exact class, and that the
    // property holds the expected text if one is given.
    void texts()
    {
        QFETCH(QString, qm);
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QByteArray, property);
        QFETCH(QString, text);
        // Only English rows are skipped when their file is absent. Chinese rows still run, and
        // without their file BuiltForm installs nothing, so the expected Chinese is then compared
        // with the form's source texts.
        if (qm == QLatin1String(kEnglishQm) && !QFile::exists(qm))
            QSKIP("English translation resource not present");
        BuiltForm form(qm);
        // Looked up as a plain QObject so that a widget of another type is still found and the
        // class comparison below can name the type it really has.
        QObject *object = form.find<QObject>(name);
        QVERIFY2(object, qPrintable(name));
        // Compares the object's own class, not a base class. If listWidget were built as a plain
        // QListWidget instead of MyListWidget, a cast to the base would pass but this line fails.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
        // Reads the value by property name through the meta-object, so one test body serves
        // labels, buttons and line edits alike. For btn_sel in Chinese it reads toolTip and
        // expects 排序.
        if (!property.isEmpty())
            QCOMPARE(object->property(property.constData()).toString(), text);
    }

    // Lists widgets with a set place in their parent. Names serve as row tags, so each may appear
    // only once.
    void fixedGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        struct Row { const char *name; const char *parent; int x, y, w, h; };
        // Positions are relative to the named parent, not to the window. The three title buttons,
        // for example, start at x 210, 250 and 290 with a width of 24, which leaves 16 pixels
        // between neighbours; moving one means adjusting the others.
        const Row rows[] = {
            {"btn_min", "widget_3", 210, 20, 24, 24},
            {"btn_max", "widget_3", 250, 20, 24, 24},
            {"btn_close", "widget_3", 290, 20, 24, 24},
            {"icon_0", "widgetIndex_0", 40, 20, 16, 16},
            {"font_0", "widgetIndex_0", 80, 18, 81, 21},
            {"font_1", "widgetIndex_1", 80, 18, 110, 21},
            {"label_autoWorking_tag", "widgetIndex_1", 180, 0, 36, 36},
            {"icon_2", "widgetIndex_2", 40, 20, 16, 16},
            {"font_2", "widgetIndex_2", 80, 18, 61, 21},
            {"label_currentTaskCount", "widgetIndex_2", 140, 20, 16, 16},
            {"font_4", "widgetIndex_4", 80, 18, 81, 21},
            {"label_22", "widget_5", 0, 70, 216, 41},
            {"label_deviceStatus", "widget_5", 0, 50, 216, 16},
            {"label_devConnectTip", "widget_5", 90, 20, 34, 22},
            {"btn_search", "widget_select", 10, 12, 16, 16},
            {"lineEdit_searchName", "widget_select", 30, 10, 280, 20},
            {"label_28", "page_auto", 10, 90, 180, 20},
            {"btn_start_stop", "page_auto", 320, 470, 101, 40},
            {"label_30", "page_auto", 0, 60, 2222, 2},
            {"widget_19", "page_auto", 220, 84, 280, 32},
            {"lineEdit_autoPath", "widget_19", 10, 5, 220, 21},
            {"btn_select", "widget_19", 250, 5, 20, 20},
            {"pushButton_cover", "page_auto", 220, 400, 42, 24},
            {"btn_cps_size_2", "page_auto", 220, 140, 90, 144},
            {"btn_cps_balanced_2", "page_auto", 350, 140, 90, 144},
            {"btn_cps_quality_2", "page_auto", 480, 140, 90, 144},
            {"label_44", "page_auto", 320, 200, 23, 14},
            {"label_45", "page_auto", 450, 200, 23, 14},
            {"radioButton_0", "page_auto", 220, 310, 80, 20},
            {"radioButton_1", "page_auto", 360, 310, 80, 20},
            {"radioButton_2", "page_auto", 220, 350, 80, 20},
            {"widget_26", "page_auto", 280, 396, 800, 32},
            {"lineEdit_auto_savePath", "widget_auto", 10, 5, 220, 21},
            {"widget_27", "page_auto", 110, 442, 1000, 18},
            {"widget_36", "page_auto", 40, 30, 800, 21},
            {"widget_37", "page_auto", 360, 350, 200, 20},
            {"btn_search_2", "widget_18", 10, 12, 16, 16},
            {"lineEdit_searchName_2", "widget_18", 30, 10, 280, 20},
            {"label_3", "page_set", 40, 30, 171, 16},
            {"label_4", "page_set", 0, 60, 2222, 2},
            {"lineEdit_serverAddr", "page_set", 150, 82, 240, 32},
            {"label_6", "page_set", 30, 560, 60, 24},
            {"lineEdit_serverPort", "page_set", 150, 560, 240, 32},
            {"btn_saveIp", "page_set", 170, 145, 81, 40},
            {"btn_network_set", "page_set", 270, 145, 101, 40},
            {"btn_connectTest", "page_set", 50, 480, 81, 40},
            {"btn_changeIp", "page_set", 190, 480, 101, 40},
            {"widget_changeIp", "page_set", 420, 450, 481, 181},
            {"lineEdit_newIp", "widget_changeIp", 130, 10, 240, 31},
            {"lineEdit_newMask", "widget_changeIp", 130, 70, 240, 31},
            {"lineEdit_newGateway", "widget_changeIp", 130, 130, 240, 31},
            {"btn_save_changeIp", "widget_changeIp", 390, 70, 81, 40},
            {"label_12", "page_set", 0, 270, 2222, 2},
            {"label_app_version", "page_set", 150, 300, 270, 24},
            {"btn_app_update", "page_set", 450, 300, 86, 24},
            {"label_dev_version", "page_set", 150, 350, 270, 24},
            {"btn_dev_update", "page_set", 450, 350, 86, 24},
            {"btn_dev_update_local", "page_set", 550, 350, 86, 24},
            {"widget_38", "page_set", 40, 240, 800, 21},
        };
        for (const Row &r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.parent)
                                  << QRect(r.x, r.y, r.w, r.h);
    }

    void fixedGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        BuiltForm form;
        QWidget *w = form.find(name);
        QVERIFY2(w, qPrintable(name));
        // The parent is compared first because the rectangle only has meaning inside it. The same
        // numbers under another parent would put the widget somewhere else on screen.
        QCOMPARE(w->parentWidget()->objectName(), parentName);
        QCOMPARE(w->geometry(), geometry);
    }

    void sizeLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        // Qt's value for "no maximum". In the rows below, M in a direction means unlimited, 0 in a
        // minimum means no lower limit was set, and equal minimum and maximum mean a fixed size.
        const int M = QWIDGETSIZE_MAX;
        QTest::newRow("title_widget") << "title_widget" << QSize(0, 70) << QSize(M, M);
        // Fixed in width only, so the side column stays 216 wide while its height follows the
        // window. widgetIndex_3 and widget_5 below use the same 216, so these widths need to
        // change together.
        QTest::newRow("widget_2") << "widget_2" << QSize(216, 0) << QSize(216, M);
        // The minimum leaves room for the title buttons listed in fixedGeometry_data: btn_close
        // ends at 290 + 24 = 314, inside the 330 guaranteed here.
        QTest::newRow("widget_3") << "widget_3" << QSize(330, 0) << QSize(M, M);
        QTest::newRow("widget") << "widget" << QSize(500, 0) << QSize(M, M);
        QTest::newRow("label") << "label" << QSize(60, 40) << QSize(60, 40);
        QTest::newRow("label_2") << "label_2" << QSize(0, 40) << QSize(M, 40);
        QTest::newRow("widgetIndex_3") << "widgetIndex_3" << QSize(216, 58) << QSize(216, 58);
        QTest::newRow("widget_5") << "widget_5" << QSize(216, 120) << QSize(216, 120);
        QTest::newRow("frame") << "frame" << QSize(212, 191) << QSize(212, 191);
        QTest::newRow("widget_nores") << "widget_nores" << QSize(0, 215) << QSize(M, M);
        QTest::newRow("widget_6") << "widget_6" << QSize(0, 20) << QSize(M, 20);
        QTest::newRow("btn_slot") << "btn_slot" << QSize(20, 20) << QSize(20, 20);
        // The reverse of most rows: no lower limit, but a cap of 600 by 60.
        QTest::newRow("widget_30") << "widget_30" << QSize(0, 0) << QSize(600, 60);
        QTest::newRow("btn_addFiles") << "btn_addFiles" << QSize(114, 40) << QSize(114, 40);
        QTest::newRow("widget_select") << "widget_select" << QSize(320, 40) << QSize(320, 40);
        QTest::newRow("btn_cps_size_2") << "btn_cps_size_2" << QSize(90, 144) << QSize(90, 144);
        QTest::newRow("label_cover_tips") << "label_cover_tips" << QSize(241, 20) << QSize(M, M);
        QTest::newRow("label_33") << "label_33" << QSize(10, 10) << QSize(10, 10);
        QTest::newRow("widget_10") << "widget_10" << QSize(0, 50) << QSize(M, 50);
        QTest::newRow("checkBox_task") << "checkBox_task" << QSize(24, 24) << QSize(24, 24);
        QTest::newRow("widget_nores_task") << "widget_nores_task" << QSize(0, 300) << QSize(M, M);
        QTest::newRow("widget_23") << "widget_23" << QSize(90, 0) << QSize(90, M);
        QTest::newRow("widget_25") << "widget_25" << QSize(333, 0) << QSize(M, M);
        QTest::newRow("widget_24") << "widget_24" << QSize(180, 0) << QSize(180, M);
        QTest::newRow("lineEdit_serverAddr") << "lineEdit_serverAddr" << QSize(0, 32) << QSize(M, 32);
        QTest::newRow("label_23") << "label_23" << QSize(140, 24) << QSize(140, 24);
        QTest::newRow("btn_dev_update_local") << "btn_dev_update_local" << QSize(86, 24) << QSize(86, 24);
    }

    void sizeLimits()
    {
        QFETCH(QString, name);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        BuiltForm form;
        QWidget *w = form.find(name);
        QVERIFY2(w, qPrintable(name));
        // minimumSize() gives the limit set on the widget itself. A larger minimum that comes from
        // its layout's contents does not show up here.
        QCOMPARE(w->minimumSize(), minimum);
        QCOMPARE(w->maximumSize(), maximum);
    }

    // Describes layouts by spacing, margins and content. Margins are given as left, top, right,
    // bottom, so gridLayout has 2 pixels at the bottom and none elsewhere.
    void layouts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QStringList>("items"); // widget names in order ("-" for a spacer)
        QTest::newRow("gridLayout") << "gridLayout" << 0 << QMargins(0, 0, 0, 2)
                                    << QStringList{"-", "widget_3", "widget"};
        QTest::newRow("verticalLayout") << "verticalLayout" << 0 << QMargins(0, 0, 0, 0)
                                        << QStringList{"widget_4", "-", "widget_5"};
        QTest::newRow("verticalLayout_2")
            << "verticalLayout_2" << 0 << QMargins(0, 0, 0, 0)
            << QStringList{"widgetIndex_0", "widgetIndex_1", "widgetIndex_2", "widgetIndex_3", "widgetIndex_4"};
        QTest::newRow("horizontalLayout_4") << "horizontalLayout_4" << 8 << QMargins(0, 0, 10, 0)
                                            << QStringList{"widget_crumb", "btn_slot", "btn_sel"};
        QTest::newRow("horizontalLayout_3") << "horizontalLayout_3" << 12 << QMargins(11, 11, 11, 11)
                                            << QStringList{"btn_folder", "btn_output", "btn_delete"};
        QTest::newRow("horizontalLayout_5") << "horizontalLayout_5" << 6 << QMargins(11, 11, 11, 11)
                                            << QStringList{"-", "pageWdg_input"};
        QTest::newRow("horizontalLayout_11") << "horizontalLayout_11" << 6 << QMargins(0, 0, 0, 0)
                                             << QStringList{"widget_auto", "label_cover_tips", "-"};
        QTest::newRow("horizontalLayout_14") << "horizontalLayout_14" << 2 << QMargins(0, 0, 0, 0)
                                             << QStringList{"radioButton_3", "btn_tips_1", "-"};
        QTest::newRow("horizontalLayout_7") << "horizontalLayout_7" << 0 << QMargins(0, 0, 0, 0)
                                            << QStringList{"checkBox_task", "label_11"};
        // For a grid the names follow the layout's item index, which is the order in which the
        // items were added, and say nothing about cells. Where cells matter, getItemPosition is
        // used, as in pages() and gridDetails().
        QTest::newRow("gridLayout_4") << "gridLayout_4" << 0 << QMargins(0, 5, 18, 5)
                                      << QStringList{"widget_14", "widget_17", "widget_15", "widget_12"};
        QTest::newRow("horizontalLayout_8")
            << "horizontalLayout_8" << 12 << QMargins(11, 11, 11, 11)
            << QStringList{"widget_18", "-", "btn_batch_download", "output_btn_batch_del"};
        QTest::newRow("horizontalLayout_15") << "horizontalLayout_15" << 12 << QMargins(0, 0, 0, 0)
                                             << QStringList{"label_10", "label_34", "-"};
    }

    void layouts()
    {
        QFETCH(QString, name);
        QFETCH(int, spacing);
        QFETCH(QMargins, margins);
        QFETCH(QStringList, items);
        BuiltForm form;
        // Layouts are QObjects in the window's object tree, so the lookup by name works for them
        // as it does for widgets.
        QLayout *layout = form.find<QLayout>(name);
        QVERIFY2(layout, qPrintable(name));
        // For a grid layout spacing() returns a value only when the horizontal and vertical
        // spacing agree, and -1 otherwise. The expected 0 for the two grids thus covers both
        // directions.
        QCOMPARE(layout->spacing(), spacing);
        const QMargins m = layout->contentsMargins();
        // Turned into lists of four integers so that a failure can report the index that differs,
        // where 0 is left and 3 is bottom.
        QCOMPARE(QList<int>({m.left(), m.top(), m.right(), m.bottom()}),
                 QList<int>({margins.left(), margins.top(), margins.right(), margins.bottom()}));
        QStringList found;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            // widget() is null for a spacer and equally for a nested layout, so "-" stands for an
            // item that is not a widget.
            found << (item->widget() ? item->widget()->objectName() : QStringLiteral("-"));
        }
        // Comparing whole lists covers number, order and names at once, so an item added to the
        // layout fails the row as well.
        QCOMPARE(found, items);
    }

    // Covers grid properties that the layouts() table has no column for, using the ui members
    // directly.
    void gridDetails()
    {
        BuiltForm form;
        const Ui::ZNMainWindow &ui = form.ui;
        // The four columns share spare width as 5:3:2:2, twelve parts in all. With 1200 pixels and
        // no size limit in the way, that gives 500, 300, 200 and 200.
        QCOMPARE(ui.gridLayout_4->columnStretch(0), 5);
        QCOMPARE(ui.gridLayout_4->columnStretch(1), 3);
        QCOMPARE(ui.gridLayout_4->columnStretch(2), 2);
        QCOMPARE(ui.gridLayout_4->columnStretch(3), 2);
        // Read by itself, because spacing() would return -1 if the grid's two spacings differed.
        QCOMPARE(ui.gridLayout_19->verticalSpacing(), 6);
        QCOMPARE(ui.gridLayout_19->contentsMargins().bottom(), 9);
        QCOMPARE(ui.gridLayout_5->contentsMargins().top(), 9);
        QCOMPARE(ui.horizontalLayout_16->spacing(), 10);
        QCOMPARE(ui.horizontalLayout_16->contentsMargins().left(), 30);
        // Expected row of each part of the input page, from top to bottom. widget_nores and
        // listWidget have rows of their own, 2 and 3, so neither covers the other.
        const QList<QPair<QWidget *, int>> rows = {{ui.widget_9, 0}, {ui.widget_6, 1}, {ui.widget_nores, 2},
                                                   {ui.listWidget, 3}, {ui.widget_7, 4}};
        for (const auto &r : rows) {
            int row, col, rs, cs;
            ui.gridLayout_19->getItemPosition(ui.gridLayout_19->indexOf(r.first), &row, &col, &rs, &cs);
            QCOMPARE(row, r.second);
        }
        // The heading row of the records page bounds the page's width from below.
        QCOMPARE(ui.widget_20->minimumSizeHint().width() >= 1098, true);
    }

    // Checks the custom widget classes through the typed ui members. If the form stopped using the
    // breadcrumb class, the call to crumbs() would already fail to compile.
    void promotedWidgets()
    {
        BuiltForm form;
        const Ui::ZNMainWindow &ui = form.ui;
        QCOMPARE(ui.widget_crumb->parentWidget(), ui.widget_6);
        QVERIFY(ui.widget_crumb->crumbs().isEmpty());
        QCOMPARE(ui.listWidget->parentWidget(), ui.page_input);
        QCOMPARE(ui.listWidget->viewMode(), QListView::IconMode);
        QCOMPARE(ui.listWidget->resizeMode(), QListView::Adjust);
        QCOMPARE(ui.listWidget->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(ui.listWidget->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(ui.listWidget->focusPolicy(), Qt::StrongFocus);
        // Only the beginning of the style sheet is fixed here; the rest may change without failing
        // this test.
        QVERIFY(ui.listWidget->styleSheet().startsWith(QLatin1String("QListWidget{")));
        QCOMPARE(ui.pageWdg_input->parentWidget(), ui.widget_7);
        QCOMPARE(ui.pageWdg_Task->parentWidget(), ui.widget_13);
        QCOMPARE(ui.pageWdg_output->parentWidget(), ui.widget_11);
        // In this mode a click toggles one item and leaves the others selected, so several entries
        // can be picked without a modifier key. Both the task list and the output list are
        // expected to have it.
        QCOMPARE(ui.listWidget_task->selectionMode(), QAbstractItemView::MultiSelection);
        QCOMPARE(ui.listWidget_output->selectionMode(), QAbstractItemView::MultiSelection);
    }

    // Records the starting state that code using the form can count on before it changes anything.
    void stateAsBuilt()
    {
        BuiltForm form;
        const Ui::ZNMainWindow &ui = form.ui;
        // Uses isHidden() because the window is not shown and isVisible() would be false for every
        // widget. A child of a window not yet shown counts as hidden only after an explicit hide.
        // The casts give the braced list one element type, as it mixes label and plain widget
        // pointers.
        for (QWidget *w : {static_cast<QWidget *>(ui.label), static_cast<QWidget *>(ui.label_22),
                           static_cast<QWidget *>(ui.label_currentTaskCount),
                           static_cast<QWidget *>(ui.label_deviceStatus),
                           static_cast<QWidget *>(ui.label_devConnectTip),
                           static_cast<QWidget *>(ui.label_autoWorking_tag), static_cast<QWidget *>(ui.widget_27),
                           static_cast<QWidget *>(ui.widget_changeIp)})
            QVERIFY2(!w->isHidden(), qPrintable(w->objectName()));
        QCOMPARE(ui.label_currentTaskCount->alignment(), Qt::AlignCenter);
        // In Qt AlignTrailing has the same value as AlignRight, so the expectation amounts to
        // right aligned and vertically centred.
        QCOMPARE(ui.label_28->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        // No format is preselected by the form, so code that reads the choice has to cope with
        // none of the four being checked.
        for (QRadioButton *r : {ui.radioButton_0, ui.radioButton_1, ui.radioButton_2, ui.radioButton_3})
            QVERIFY(!r->isChecked());
        // The parents matter because radio buttons exclude each other automatically only among
        // siblings. radioButton_3 sits in widget_37, so without a button group it does not take
        // part in the exclusion among the buttons on page_auto.
        QCOMPARE(ui.radioButton_0->parentWidget(), ui.page_auto);
        QCOMPARE(ui.radioButton_3->parentWidget(), ui.widget_37);
        for (QLineEdit *e : {ui.lineEdit_autoPath, ui.lineEdit_auto_savePath}) {
            QCOMPARE(e->maxLength(), 128);
            QVERIFY(e->isReadOnly());
            // Read-only blocks typing but not setText(), so the length limit can be tried from
            // code: of 200 characters the first 128 remain. A path longer than that would be cut
            // without any signal of failure.
            e->setText(QString(200, QLatin1Char('a')));
            QCOMPARE(e->text().size(), 128);
        }
        for (QLineEdit *e : {ui.lineEdit_serverAddr, ui.lineEdit_serverPort, ui.lineEdit_newIp, ui.lineEdit_newMask,
                             ui.lineEdit_newGateway}) {
            QVERIFY(e->text().isEmpty());
            QCOMPARE(e->cursorPosition(), 0);
            // The form attaches no validator to the address and port fields, so their text has to
            // be checked by whoever reads it.
            QVERIFY(!e->validator());
        }
        QVERIFY(!ui.checkBox_task->isTristate());
        QCOMPARE(ui.frame->frameShape(), QFrame::StyledPanel);
        QCOMPARE(ui.frame->frameShadow(), QFrame::Raised);
        QCOMPARE(ui.label_2->font().bold(), true);
        QVERIFY(!ui.btn_addFiles->icon().isNull());
        QVERIFY(!ui.btn_tips_1->icon().isNull());
    }

    // For short style sheets that are compared as a whole. Longer ones are checked piece by piece
    // in styleDeclarations_data().
    void styles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("style");
        QTest::newRow("btn_min") << "btn_min" << "border-image: url(:/vintrel/Resources/icon_min.png);";
        QTest::newRow("btn_close") << "btn_close" << "border-image: url(:/vintrel/Resources/icon_close.png);";
        QTest::newRow("label") << "label" << "border-image: url(:/vintrel/Resources/kv_logo_l.png);";
        // The first entry is built white with a blue icon, while widgetIndex_1 has a grey ground
        // and icon_2 and icon_4 are grey. This fits pages(), which expects page 0 to be the
        // current one.
        QTest::newRow("widgetIndex_0") << "widgetIndex_0" << "background-color: rgb(255, 255, 255);";
        QTest::newRow("widgetIndex_1") << "widgetIndex_1" << "background-color: #f5f5f5;";
        QTest::newRow("icon_0") << "icon_0" << "border-image: url(:/vintrel/Resources/icon_0_blue.png);";
        // The leading line break is part of the style text in the form. The comparison is exact,
        // so it must stay even though it has no effect on the look.
        QTest::newRow("icon_2") << "icon_2" << "\nborder-image: url(:/vintrel/Resources/icon_2_gray.png);";
        QTest::newRow("icon_4") << "icon_4" << "border-image: url(:/vintrel/Resources/icon_4_gray.png);";
        QTest::newRow("label_devConnectTip")
            << "label_devConnectTip" << "border-image: url(:/vintrel/Resources/zn_dev_connect_yes.png);";
        QTest::newRow("widget_nores") << "widget_nores" << "background-color: transparent;";
        QTest::newRow("label_30") << "label_30" << "background-color: #ebeef5;";
        QTest::newRow("btn_tips_1") << "btn_tips_1" << "background-color: transparent;";
        QTest::newRow("pushButton_cover") << "pushButton_cover" << "border-image: url(:/vintrel/Resources/cover_yes.png);";
        QTest::newRow("btn_cps_balanced_2")
            << "btn_cps_balanced_2" << "border-image: url(:/vintrel/Resources/zn_cps_balanced_sel.png);";
        // An empty string means that the widget has no style sheet of its own. Styles it takes
        // over from a parent are not returned by styleSheet().
        QTest::newRow("widget_12") << "widget_12" << "";
    }

    void styles()
    {
        QFETCH(QString, name);
        QFETCH(QString, style);
        BuiltForm form;
        QWidget *w = form.find(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->styleSheet(), style);
    }

    void styleDeclarations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("parts"); // fragments that appear in this order
        QTest::newRow("title_widget") << "title_widget"
                                      << QStringList{"QWidget#title_widget", "border-bottom: 1px solid #dcdfe6;"};
        QTest::newRow("btn_sel") << "btn_sel"
                                 << QStringList{"QPushButton#btn_sel{", "zn_selall_n.png", "QPushButton#btn_sel:hover{",
                                                "zn_selall_n_hover.png"};
        QTest::newRow("btn_slot") << "btn_slot"
                                  << QStringList{"zn_file_sort.png", "QPushButton::menu-indicator{", "image: none;"};
        QTest::newRow("btn_addFiles") << "btn_addFiles"
                                      << QStringList{"width: 114px;", "height: 40px;", "width: 55px;", "height: 14px;",
                                                     "color: #ffffff;"};
        QTest::newRow("btn_folder") << "btn_folder"
                                    << QStringList{"QPushButton#btn_folder{", "zn_file_new_sel.png", "color: #409eff;",
                                                   "QPushButton#btn_folder:hover{", "zn_file_new_nor.png"};
        QTest::newRow("btn_batch_del") << "btn_batch_del"
                                       << QStringList{"zn_batch_del_nor.png", "1px solid #f74c4c",
                                                      "QPushButton#btn_batch_del:hover{", "zn_batch_del_hov.png"};
        // The same picture is expected twice, once before and once after the hover selector.
        // Because the search goes on behind each match, a single mention of the file would not
        // satisfy both.
        QTest::newRow("btn_batch_download")
            << "btn_batch_download"
            << QStringList{"zn_batch_download_nor.png", ":hover{", "zn_batch_download_nor.png"};
        QTest::newRow("widget_10") << "widget_10"
                                   << QStringList{"QWidget#widget_10{", "#ebeef5", "QWidget{", "color: #7d8085;"};
        QTest::newRow("checkBox_output")
            << "checkBox_output"
            << QStringList{"zn_c_item_checked.png", "zn_c_item_uncheck.png", "indicator:indeterminate",
                           "zn_c_item_par_sel.png"};
        // The fragments are matched as raw text, so even the commented-out border inside the style
        // sheet has to be present.
        QTest::newRow("listWidget_task") << "listWidget_task"
                                         << QStringList{"QListWidget::item{", "/*border", "QListWidget::item:hover{",
                                                        "item::selected:active", "QScrollBar:vertical{", "width: 8px;"};
        QTest::newRow("radioButton_2") << "radioButton_2"
                                       << QStringList{"QRadioButton{", "zn_ratio_no.png", "zn_ratio_yes.png"};
        QTest::newRow("widget_changeIp") << "widget_changeIp"
                                         << QStringList{"background-color: rgb(234, 234, 234);", "QWidget#widget_4{",
                                                        "border: 1px solid #dcdfe6;"};
        QTest::newRow("lineEdit_newIp") << "lineEdit_newIp" << QStringList{"padding-left: 10px;", "color: #555555;"};
        QTest::newRow("btn_app_update") << "btn_app_update" << QStringList{"border-radius: 12px;", "color: #fefefe;"};
    }

    // Checks that the fragments occur in the given order, with any text allowed between them. This
    // ties a declaration to its selector: a hover picture has to come after the hover selector,
    // not just somewhere in the sheet.
    void styleDeclarations()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, parts);
        BuiltForm form;
        QWidget *w = form.find(name);
        QVERIFY2(w, qPrintable(name));
        const QString style = w->styleSheet();
        int from = 0;
        for (const QString &part : parts) {
            const int at = style.indexOf(part, from);
            QVERIFY2(at >= 0, qPrintable(name + QLatin1String(": ") + part));
            // Continues behind the match, so fragments cannot overlap or be counted twice. For
            // btn_sel the first fragment has 20 characters; found at position 0, it makes the
            // search for zn_selall_n.png start at 20.
            from = at + part.size();
        }
        // The list of fragments can only demand that something is present. This one widget must
        // also lack a font-family declaration, so that is checked separately.
        if (name == QLatin1String("lineEdit_newIp"))
            QVERIFY(!style.contains(QLatin1String("font-family")));
    }

private:
    // Made in init() and released in cleanup(), so it is null between tests and each row gets its
    // own.
    std::unique_ptr<TestWorkspace> m_ws;
};

// Supplies main() with the application object that has to exist before any widget is created. The
// moc output is included after it because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestMainForm)
#include "test_main_form.moc"
