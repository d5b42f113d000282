/*
 * Builds the compression settings dialog and turns the user's choice into a CompressParams. The
 * constructor sets up the widgets and their starting state before it connects signals. The caller
 * passes the selection through setSingleFile, which probes the file, decides whether Times mode
 * can be used and sets up its slider. Tab changes set the mode and slider moves refresh the size
 * estimate, while onConfirm gathers the parameters and accepts. The strategy stays outside the
 * parameters, so the caller reads it separately.
 */
#include "ZNCompressModeSettingWdg.h"
#include "DialogShadow.h"

#include "ZNUtil.h"

#include <QButtonGroup>
#include <QColor>
#include <QFileInfo>
#include <QToolTip>
#include <QVariant>

#include <cmath>

namespace {

const char *const kActType = "ActType";

QString megabytes(double mb)
{
    return QStringLiteral("%1MB").arg(QString::number(mb, 'f', 2));
}

} // namespace

ZNCompressModeSettingWdg::ZNCompressModeSettingWdg(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground, true);
    initUi();
    initConnections();
}

void ZNCompressModeSettingWdg::initUi()
{
    DialogShadow::apply(this);

    ui.tab_easy->setProperty(kActType, QStringLiteral("Easy"));
    ui.tab_times->setProperty(kActType, QStringLiteral("Times"));

    // Gives the two buttons the ids 0 and 1, which onConfirm reads back through checkedId(). One
    // button is checked from the start and the group is exclusive, so there is an answer even if
    // the user touches nothing.
    const auto makeGroup = [this](QAbstractButton *first, QAbstractButton *second, int checkedId) {
        auto *group = new QButtonGroup(this);
        group->setExclusive(true);
        group->addButton(first, 0);
        group->addButton(second, 1);
        group->button(checkedId)->setChecked(true);
        return group;
    };
    // Codec groups start at id 1 and container groups at id 0, which onConfirm reads as MP4.
    codecGroupEasy = makeGroup(ui.radioButton_0, ui.radioButton_1, 1);
    formatGroupEasy = makeGroup(ui.radioButton_4, ui.radioButton_5, 0);
    codecGroupTimes = makeGroup(ui.radioButton_2, ui.radioButton_3, 1);
    formatGroupTimes = makeGroup(ui.radioButton_6, ui.radioButton_7, 0);

    ui.label_2->setText(tr("Video encoding"));
    ui.widget_tips->show();
    updateStrategyButtons();
}

void ZNCompressModeSettingWdg::initConnections()
{
    connect(ui.btn_close, &QPushButton::clicked, this, [this]() { reject(); });
    connect(ui.btn_cancel, &QPushButton::clicked, this, [this]() { reject(); });
    connect(ui.btn_sure, &QPushButton::clicked, this, [this]() { onConfirm(); });
    connect(ui.tabWidget, &QTabWidget::currentChanged, this, [this](int) { onTabChanged(); });
    connect(ui.btn_cps_size, &QPushButton::clicked, this, [this]() {
        strategy = 0;
        updateStrategyButtons();
    });
    connect(ui.btn_cps_balanced, &QPushButton::clicked, this, [this]() {
        strategy = 1;
        updateStrategyButtons();
    });
    connect(ui.btn_cps_quality, &QPushButton::clicked, this, [this]() {
        strategy = 2;
        updateStrategyButtons();
    });
    connect(ui.btn_tips_1, &QPushButton::clicked, this, [this]() { showFormatTip(ui.btn_tips_1); });
    connect(ui.btn_tips_2, &QPushButton::clicked, this, [this]() { showFormatTip(ui.btn_tips_2); });
}

void ZNCompressModeSettingWdg::updateStrategyButtons()
{
    const auto picture = [](const char *name, bool selected) {
        return QStringLiteral("border-image: url(:/vintrel/Resources/zn_cps_%1_%2.png);")
            .arg(QLatin1String(name), selected ? QStringLiteral("sel") : QStringLiteral("nor"));
    };
    ui.btn_cps_size->setStyleSheet(picture("size", strategy == 0));
    ui.btn_cps_balanced->setStyleSheet(picture("balanced", strategy == 1));
    // Values other than 0 and 1 light the quality button, so exactly one of the three looks
    // selected.
    ui.btn_cps_quality->setStyleSheet(picture("quality", strategy != 0 && strategy != 1));
}

void ZNCompressModeSettingWdg::onTabChanged()
{
    // The page is recognised by its property rather than its index, so reordering the tabs does
    // not change the mode.
    const QString type = ui.tabWidget->currentWidget()->property(kActType).toString();
    if (type == QLatin1String("Easy")) {
        mode = 0;
        ui.btn_sure->setEnabled(true);
    } else if (type == QLatin1String("Times")) {
        mode = 1;
        // The confirm button is updated only on a tab change, so setSingleFile has to run before
        // the user switches to Times.
        ui.btn_sure->setEnabled(timesAvailable);
    }
}

void ZNCompressModeSettingWdg::showFormatTip(QWidget *button)
{
    const QPoint centre = button->mapToGlobal(button->rect().center());
    QToolTip::showText(centre, tr("Only MP4, MOV, and AVI formats are supported"));
}

void ZNCompressModeSettingWdg::setSingleFile(bool single, QString path)
{
    bool ok = single && !path.isEmpty();
    if (ok) {
        ZNUtil::getVideoInfo(path, videoInfo);
        if (videoInfo.bitRateKbps == 0) {
            // The stream states no rate: the container's rate stands in.
            float containerRate = 0.0f;
            ZNUtil::getBitRate(path, containerRate);
            // The fraction is cut off, so a container rate of 1023.9 counts as 1023 and is refused
            // below. A rate that stays 0 is refused too.
            videoInfo.bitRateKbps = static_cast<int>(containerRate);
        }
        if (videoInfo.bitRateKbps < 1024) {
            ok = false;
            // This text is set only for a low bit rate; with several files or an empty path the
            // label keeps the text it had.
            ui.label_16->setText(
                tr("The selected video does not meet the requirements (the bit rate should not be lower than 1M)"));
        }
    }
    timesAvailable = ok;
    if (ok)
        initTimesSlider(path);
    ui.slider_times->setEnabled(ok);
    ui.widget_tips->setVisible(!ok);
}

void ZNCompressModeSettingWdg::initTimesSlider(QString path)
{
    const qint64 size = QFileInfo(path).size();
    sliderScale = 10.0f;

    const int rate = videoInfo.bitRateKbps;
    float minimum = 0.0f;
    float preset = 0.0f;
    float maximum = 0.0f;
    int minDecimals = 0;
    // Both branches give a maximum of at least 5 (1024 / 200 and 2560 / 500 both round down to 5),
    // so the preset of 2 or 4 lies inside the range. A rate of 8000 allows up to 16 times.
    if (rate < 2560) {
        minimum = 1.5f;
        preset = 2.0f;
        maximum = static_cast<float>(std::floor(rate / 200.0));
        minDecimals = 1;
    } else {
        minimum = 2.0f;
        preset = 4.0f;
        maximum = static_cast<float>(std::floor(rate / 500.0));
    }
    ui.label_times_min->setText(QStringLiteral("%1%2").arg(QString::number(minimum, 'f', minDecimals), tr("times")));
    ui.label_times_max->setText(QStringLiteral("%1%2").arg(QString::number(maximum, 'f', 0), tr("times")));

    // The handle moves by dragging only.
    ui.slider_times->setPageStep(0);
    ui.slider_times->setSingleStep(0);
    ui.slider_times->setMaximum(static_cast<int>(maximum * sliderScale));
    ui.slider_times->setMinimum(static_cast<int>(minimum * sliderScale));
    // The value comes after the range because the slider clamps it to the current limits.
    // Positions are tenths: a preset of 4.0 becomes 40.
    ui.slider_times->setValue(static_cast<int>(preset * sliderScale));

    const double sizeMb = static_cast<double>(size) / 1024 / 1024;
    ui.label_org_size->setText(megabytes(sizeMb));
    ui.label_times_cur->setText(QString::number(preset, 'f', 1));
    ui.label_estimate_size->setText(megabytes(sizeMb / preset));
    ui.label_sliderValue->setText(QString::number(preset, 'f', 1));
    placeBubble(preset);

    // The size is captured here, so dragging does not read the file again.
    connect(ui.slider_times, &QSlider::valueChanged, this, [this, size](int) { onSliderChanged(size); });
}

void ZNCompressModeSettingWdg::onSliderChanged(qint64 fileSize)
{
    // Position 37 gives 3.7 times. The minimum position is 15 or 20, so the division below never
    // meets zero.
    const float multiple = static_cast<float>(ui.slider_times->value()) / sliderScale;
    ui.label_times_cur->setText(QString::number(multiple, 'f', 1));
    ui.label_sliderValue->setText(QString::number(multiple, 'f', 1));
    const float estimate = static_cast<float>(static_cast<double>(fileSize) / 1024 / 1024 / multiple);
    ui.label_estimate_size->setText(megabytes(estimate));
    placeBubble(multiple);
}

void ZNCompressModeSettingWdg::placeBubble(float multiple)
{
    // The bubble's centre follows the centre of the slider's handle.
    const float lo = static_cast<float>(ui.slider_times->minimum()) / 10.0f;
    const float hi = static_cast<float>(ui.slider_times->maximum()) / 10.0f;
    // An empty range would divide by zero in the ratio; the bubble then stays where it is.
    if (!(hi > lo))
        return;
    const float ratio = (multiple - lo) / (hi - lo);
    const float w = static_cast<float>(ui.slider_times->width());
    const float h = static_cast<float>(ui.slider_times->minimumSizeHint().width());
    // The handle's centre travels only w - h, starting half a handle in. With w 300, h 20 and 4
    // times in a range of 2 to 10, the ratio is 0.25 and the centre lies 80 from the slider's left
    // edge. Half the bubble's width is then subtracted, because move() takes its left edge.
    const float x = ratio * (w - h) + 0.5f * h + static_cast<float>(ui.slider_times->x())
                    - 0.5f * static_cast<float>(ui.frame_bg->width());
    ui.frame_bg->move(static_cast<int>(x), ui.frame_bg->y());
}

void ZNCompressModeSettingWdg::onConfirm()
{
    // Filled locally and copied to params just before accept(), so a refused confirm leaves the
    // earlier parameters as they were.
    CompressParams chosen;
    chosen.iFrameInterval = 100;
    chosen.audio_type = 3;
    chosen.outFrameRate = 1000;
    chosen.disableBFrame = 0;
    if (mode == 0) {
        chosen.video_type = codecGroupEasy->checkedId() == 0 ? 0 : 1;
        outputMp4 = formatGroupEasy->checkedId() == 0;
        chosen.outBitRate = 500;
        chosen.bitRateControlType = QStringLiteral("CQP");
        chosen.qpMin = 0;
        chosen.qpMax = 0;
    } else {
        // Checked again besides the disabled button: without a usable file, the slider and the bit
        // rate hold nothing to calculate from.
        if (!timesAvailable)
            return;
        chosen.video_type = codecGroupTimes->checkedId() == 0 ? 0 : 1;
        outputMp4 = formatGroupTimes->checkedId() == 0;
        const float multiple = static_cast<float>(ui.slider_times->value()) / sliderScale;
        // The target is the source rate divided by the multiple, rounded down: 8000 at 4.0 times
        // gives 2000.
        chosen.outBitRate = static_cast<int>(static_cast<float>(videoInfo.bitRateKbps) / multiple);
        chosen.bitRateControlType = QStringLiteral("VBR");
        chosen.qpMin = 32;
        chosen.qpMax = 34;
    }
    params = chosen;
    accept();
}
