/*
 * Builds the photometry settings form and keeps five settings records, one per preset row, in step
 * with it. The constructor builds the widgets, creates the records, fills the lists and only then
 * connects the signals, so the starting selections must equal the records' defaults. After that, a
 * change in a control runs a slot that writes the new value into every record, and a new preset or
 * format also rebuilds the rate list. A preset or rate change hides the preview plots and emits
 * sendPollForPreview; updatePreview shows a channel's plot again when it is given that channel's
 * settings.
 */
#include "cmosryz/CmosRyzSettingsWidget.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "plots/PreviewPlot.h"
#include "signals/SignalPreview.h"
#include "common/LogCategories.h"

namespace {
struct PresetRow
{
    const char* text;
    int cameras;
    int excitations;
    int cycles;
    const char* description;
};

// Row order is the order of the preset list and the key of each record, not the preset number:
// rows 0 to 4 resolve to presets 1, 3, 4, 0 and 2. Rows 1 and 2 are the two-camera ones, which
// setCameraSerials enables by row number, so moving a row means changing that method too.
const PresetRow presetRows[] = {
    {"1 CAM - 2 EXC / 2 Cycles", 1, 2, 2, "* One camera working on two different excitations, split on two cycles"},
    {"2 CAM - 3 EXC / 2 Cycles", 2, 3, 2,
     "* Two cameras with three excitations, split on two cycles. Where excitation two and three are on the same "
     "cycle"},
    {"2 CAM - 3 EXC / 3 Cycles", 2, 3, 3, "* Two cameras with three excitations, split on three cycles."},
    {"1 CAM - 1 EXC", 1, 1, 1, "* One camera, one excitation."},
    {"1 CAM - 3 EXC / 3 Cycles", 1, 3, 3, "* One camera, three excitation."},
};
constexpr int presetCount = int(sizeof(presetRows) / sizeof(presetRows[0]));

// The rates offered above 10 Hz, by format and preset number.
QList<int> higherRates(const QString& format, int preset)
{
    // These lists and the three base rates match CmosRyzSettings::offeredSamplingRates; a rate
    // offered only here could be selected, yet validationError would refuse it.
    if (format == QLatin1String("Y16 (1024x1024)")) {
        if (preset == 0)
            return {20, 30, 40};
        if (preset == 4)
            return {};
        return {20};
    }
    if (format == QLatin1String("Y16 (640x640)")) {
        if (preset == 0)
            return {20, 30, 40, 60, 100, 160};
        return {20, 30, 40, 60};
    }
    if (preset == 0)
        return {20, 30, 40, 100};
    if (preset == 4)
        return {20, 30};
    return {20, 30, 40};
}
} // namespace

QStringList CmosRyzSettingsWidget::presetTexts()
{
    QStringList texts;
    for (const PresetRow& row : presetRows)
        texts << QString::fromLatin1(row.text);
    return texts;
}

QStringList CmosRyzSettingsWidget::presetDescriptions()
{
    QStringList texts;
    for (const PresetRow& row : presetRows)
        texts << QString::fromLatin1(row.description);
    return texts;
}

CmosRyzSettingsWidget::CmosRyzSettingsWidget(QWidget* parent) : QWidget(parent), form(new Ui)
{
    buildForm();
    initPresets();
    initPreviewPlots();
    initComboBoxes();
    // Connected last, so that filling the lists above runs no slot.
    initConnections();
    hidePreviews();
}

CmosRyzSettingsWidget::~CmosRyzSettingsWidget()
{
    // Frees only the struct of pointers; the widgets are children of this form and go with it.
    delete form;
}

void CmosRyzSettingsWidget::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CmosRyzSettingsWidget"));
    setWindowTitle(tr("Form"));
    resize(830, 644);
    auto* outer = new QVBoxLayout(this);

    Ui& u = *form;
    u.frame = new QFrame(this);
    u.frame->setObjectName(QStringLiteral("frame"));
    u.frame->setFrameShape(QFrame::StyledPanel);
    u.frame->setFrameShadow(QFrame::Raised);
    auto* columns = new QHBoxLayout(u.frame);

    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    // Preset and rate.
    auto* presetColumn = new QGridLayout();
    u.label = static_cast<QLabel*>(named(new QLabel(tr("Preset Options *"), u.frame), "label"));
    u.cb_presetOptions = static_cast<QComboBox*>(named(new QComboBox(u.frame), "cb_presetOptions"));
    u.cb_presetOptions->setMaximumWidth(160);
    u.label_2 = static_cast<QLabel*>(named(new QLabel(tr("Effective Sampling Rate"), u.frame), "label_2"));
    u.cb_cycleTime = static_cast<QComboBox*>(named(new QComboBox(u.frame), "cb_cycleTime"));
    u.tb_updatePreview = static_cast<QPushButton*>(named(new QPushButton(tr("Update Preview"), u.frame), "tb_updatePreview"));
    presetColumn->addWidget(u.label, 0, 0);
    presetColumn->addWidget(u.cb_presetOptions, 1, 0);
    presetColumn->addWidget(u.label_2, 2, 0);
    presetColumn->addWidget(u.cb_cycleTime, 3, 0);
    presetColumn->addWidget(u.tb_updatePreview, 4, 0);
    columns->addLayout(presetColumn);

    // Resolution and binning.
    auto* resolutionColumn = new QGridLayout();
    u.label_3 = static_cast<QLabel*>(named(new QLabel(tr("Resolution"), u.frame), "label_3"));
    u.cb_resolution = static_cast<QComboBox*>(named(new QComboBox(u.frame), "cb_resolution"));
    u.gb_binning = static_cast<QGroupBox*>(named(new QGroupBox(tr("Binning"), u.frame), "gb_binning"));
    u.gb_binning->setMinimumHeight(75);
    auto* binning = new QHBoxLayout(u.gb_binning);
    // The three buttons share one parent, which makes Qt keep them mutually exclusive without a
    // button group.
    u.rb_none = static_cast<QRadioButton*>(named(new QRadioButton(tr("None"), u.gb_binning), "rb_none"));
    u.rb_2x2 = static_cast<QRadioButton*>(named(new QRadioButton(tr("2x2"), u.gb_binning), "rb_2x2"));
    u.rb_4x4 = static_cast<QRadioButton*>(named(new QRadioButton(tr("4x4"), u.gb_binning), "rb_4x4"));
    u.rb_none->setChecked(true);
    binning->addWidget(u.rb_none);
    binning->addWidget(u.rb_2x2);
    binning->addWidget(u.rb_4x4);
    resolutionColumn->addWidget(u.label_3, 0, 0);
    resolutionColumn->addWidget(u.cb_resolution, 1, 0);
    resolutionColumn->addWidget(u.gb_binning, 2, 0, 3, 1);
    columns->addLayout(resolutionColumn);

    // Trigger.
    auto* triggerColumn = new QGridLayout();
    u.label_5 = static_cast<QLabel*>(named(new QLabel(tr("Trigger Source"), u.frame), "label_5"));
    u.cb_triggers = static_cast<QComboBox*>(named(new QComboBox(u.frame), "cb_triggers"));
    u.label_6 = static_cast<QLabel*>(named(new QLabel(tr("Trigger Mode"), u.frame), "label_6"));
    u.cb_triggerMode = static_cast<QComboBox*>(named(new QComboBox(u.frame), "cb_triggerMode"));
    triggerColumn->addWidget(u.label_5, 0, 0);
    triggerColumn->addWidget(u.cb_triggers, 1, 0);
    triggerColumn->addWidget(u.label_6, 2, 0);
    triggerColumn->addWidget(u.cb_triggerMode, 3, 0);
    triggerColumn->setRowStretch(4, 1);
    columns->addLayout(triggerColumn);

    // Camera.
    auto* cameraColumn = new QGridLayout();
    u.label_4 = static_cast<QLabel*>(named(new QLabel(tr("Camera 1"), u.frame), "label_4"));
    u.label_4->setAlignment(Qt::AlignCenter);
    u.cb_cameraOne = static_cast<QComboBox*>(named(new QComboBox(u.frame), "cb_cameraOne"));
    cameraColumn->addWidget(u.label_4, 0, 0);
    cameraColumn->addWidget(u.cb_cameraOne, 1, 0);
    cameraColumn->setRowStretch(2, 1);
    columns->addLayout(cameraColumn);
    outer->addWidget(u.frame);

    u.lb_presetInfo = static_cast<QLabel*>(named(new QLabel(this), "lb_presetInfo"));
    outer->addWidget(u.lb_presetInfo);

    u.scrollArea = static_cast<QScrollArea*>(named(new QScrollArea(this), "scrollArea"));
    u.scrollArea->setWidgetResizable(true);
    // Made without a parent; setWidget below passes it to the scroll area, which then owns it
    // together with the plots.
    u.sa_previewPlotHolder = named(new QWidget(), "sa_previewPlotHolder");
    auto* plots = new QVBoxLayout(u.sa_previewPlotHolder);
    PreviewPlot** plotSlots[] = {&u.widget_preview, &u.widget_preview_1, &u.widget_preview_2, &u.widget_preview_3,
                             &u.widget_preview_4};
    const char* names[] = {"widget_preview", "widget_preview_1", "widget_preview_2", "widget_preview_3",
                           "widget_preview_4"};
    for (int i = 0; i < 5; ++i) {
        *plotSlots[i] = new PreviewPlot(u.sa_previewPlotHolder);
        (*plotSlots[i])->setObjectName(QString::fromLatin1(names[i]));
        (*plotSlots[i])->setMinimumHeight(200);
        (*plotSlots[i])->setEnabled(false);
        plots->addWidget(*plotSlots[i]);
    }
    plots->addStretch();
    u.scrollArea->setWidget(u.sa_previewPlotHolder);
    outer->addWidget(u.scrollArea, 1);
}

void CmosRyzSettingsWidget::initPresets()
{
    for (int row = 0; row < presetCount; ++row) {
        const PresetRow& p = presetRows[row];
        // Keyed by the row in the preset list, so getSettings can use the current index directly.
        // Each record starts at 20 Hz, 1024x1024, bin factor 1 and trigger source 0.
        presets.insert(row, QSharedPointer<CmosRyzSettings>::create(p.cameras, p.excitations, p.cycles));
    }
}

void CmosRyzSettingsWidget::initPreviewPlots()
{
    Ui& u = *form;
    previewPlots = {u.widget_preview, u.widget_preview_1, u.widget_preview_2, u.widget_preview_3,
                    u.widget_preview_4};
    const QStringList labels{tr("CAM #1"), tr("CAM #2"), tr("EXC #1"), tr("EXC #2"), tr("EXC #3")};
    for (int i = 0; i < previewPlots.size(); ++i) {
        PreviewPlot* plot = previewPlots.at(i);
        plot->yAxis->setLabel(labels.at(i));
        plot->yAxis->grid()->setVisible(false);
        plot->yAxis->setTicks(false);
        plot->xAxis->setTicks(false);
        // The fixed height wins over the declared minimum.
        plot->setFixedHeight(50);
    }
}

void CmosRyzSettingsWidget::initComboBoxes()
{
    Ui& u = *form;
    u.cb_presetOptions->addItems(presetTexts());
    u.cb_presetOptions->setCurrentIndex(0);
    u.lb_presetInfo->setText(presetDescriptions().at(0));

    // The item data carries the number the slots read; the text is only shown. Index 3 is 20 Hz,
    // the rate the records were created with.
    u.cb_cycleTime->addItem(QStringLiteral("3 Hz"), 3);
    u.cb_cycleTime->addItem(QStringLiteral("6 Hz"), 6);
    u.cb_cycleTime->addItem(QStringLiteral("10 Hz"), 10);
    u.cb_cycleTime->addItem(QStringLiteral("20 Hz"), 20);
    u.cb_cycleTime->setCurrentIndex(3);

    // The data strings must equal those of availableFormats exactly, since validationError and the
    // rate lists compare them as text.
    u.cb_resolution->addItem(QStringLiteral("1024x1024"), QStringLiteral("Y16 (1024x1024)"));
    u.cb_resolution->addItem(QStringLiteral("960x960"), QStringLiteral("Y16 (960x960)"));
    u.cb_resolution->addItem(QStringLiteral("640x640"), QStringLiteral("Y16 (640x640)"));
    u.cb_resolution->setCurrentIndex(0);

    u.cb_triggerMode->addItem(tr("Triggered"), 0);
    u.cb_triggerMode->addItem(tr("Gated"), 1);
    u.cb_triggerMode->setCurrentIndex(0);

    u.tb_updatePreview->hide();
}

void CmosRyzSettingsWidget::initConnections()
{
    Ui& u = *form;
    connect(u.cb_presetOptions, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CmosRyzSettingsWidget::onPresetOptionChanged);
    connect(u.cb_cycleTime, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CmosRyzSettingsWidget::onSamplingRateChanged);
    connect(u.cb_resolution, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CmosRyzSettingsWidget::onResolutionIdxChanged);
    connect(u.cb_triggers, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CmosRyzSettingsWidget::onTriggersChanged);
    connect(u.cb_triggerMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CmosRyzSettingsWidget::onTriggerModeChanged);
    for (QRadioButton* button : {u.rb_none, u.rb_2x2, u.rb_4x4})
        connect(button, &QRadioButton::toggled, this, &CmosRyzSettingsWidget::onBinnFactorChanged);
    connect(u.cb_cameraOne, &QComboBox::currentTextChanged, this, &CmosRyzSettingsWidget::onCameraOneChanged);
}

void CmosRyzSettingsWidget::hidePreviews()
{
    for (PreviewPlot* plot : qAsConst(previewPlots))
        plot->hide();
}

QSharedPointer<CmosRyzSettings> CmosRyzSettingsWidget::getSettings() const
{
    // An index without a record, such as -1 for no selection, gives a null pointer, which callers
    // must check.
    return presets.value(form->cb_presetOptions->currentIndex());
}

void CmosRyzSettingsWidget::onPresetOptionChanged(int typeIdx)
{
    if (typeIdx >= 0 && typeIdx < presetCount)
        form->lb_presetInfo->setText(presetDescriptions().at(typeIdx));
    hidePreviews();
    emit sendPollForPreview();
    refreshSamplingRates();
}

// Rebuilds the rate list for the selected preset and format while its signal stays connected.
// Emptying the box runs onSamplingRateChanged with -1, which reads rate 0 and is ignored by the
// records; adding the first item selects it and writes 3 Hz into every record. Restoring the old
// position then writes the rate found there. With 20 Hz at position 3, a move to preset 4 at
// 1024x1024 leaves only positions 0 to 2, so the records end at 3 Hz.
void CmosRyzSettingsWidget::refreshSamplingRates()
{
    QComboBox* box = form->cb_cycleTime;
    // Positions up to 5 stand for the same rate in every list that has them, but position 6 is 60
    // Hz at 640x640 and 100 Hz at 960x960 with preset 0.
    const int remembered = box->currentIndex();
    const auto selected = getSettings();
    if (!selected)
        return;
    const int preset = selected->getSettingPreset();
    const QString format = selected->getFormat();

    box->clear();
    box->addItem(QStringLiteral("3 Hz"), 3);
    box->addItem(QStringLiteral("6Hz"), 6);
    box->addItem(QStringLiteral("10Hz"), 10);
    for (int rate : higherRates(format, preset))
        box->addItem(QStringLiteral("%1Hz").arg(rate), rate);
    // The same position, not the same rate; a position the list no longer has stays at 3 Hz.
    if (remembered >= 0 && remembered < box->count())
        box->setCurrentIndex(remembered);
}

void CmosRyzSettingsWidget::onSamplingRateChanged(int timeIdx)
{
    const int rate = form->cb_cycleTime->itemData(timeIdx).toInt();
    // Records of unselected presets may get a rate their own preset does not offer;
    // refreshSamplingRates settles this when such a preset is selected.
    for (const auto& record : qAsConst(presets))
        record->setSamplingRate(rate);
    hidePreviews();
    emit sendPollForPreview();
}

void CmosRyzSettingsWidget::onResolutionIdxChanged(int resolutionIdx)
{
    const QString format = form->cb_resolution->itemData(resolutionIdx, Qt::UserRole).toString();
    // Written before the list is rebuilt, because refreshSamplingRates reads the format from the
    // selected record.
    for (const auto& record : qAsConst(presets))
        record->setFormat(format);
    refreshSamplingRates();
}

void CmosRyzSettingsWidget::onBinnFactorChanged(bool clicked)
{
    // The slot runs for the button that goes off as well as the one that goes on, so the factor is
    // read from the buttons and not from the argument.
    Q_UNUSED(clicked)
    const int factor = form->rb_4x4->isChecked() ? 4 : form->rb_2x2->isChecked() ? 2 : 1;
    for (const auto& record : qAsConst(presets))
        record->setBinFactor(factor);
}

void CmosRyzSettingsWidget::onTriggersChanged(int triggerIdx)
{
    // fillTriggerSources empties the list first, which can run this with -1; that counts as source
    // 0, the manual one.
    const int source = triggerIdx < 0 ? 0 : form->cb_triggers->itemData(triggerIdx).toInt();
    for (const auto& record : qAsConst(presets))
        record->setTriggerSource(source);
}

void CmosRyzSettingsWidget::onTriggerModeChanged(int modeIdx)
{
    const int mode = modeIdx < 0 ? 0 : form->cb_triggerMode->itemData(modeIdx).toInt();
    for (const auto& record : qAsConst(presets))
        record->setTriggerMode(mode);
}

void CmosRyzSettingsWidget::onCameraOneChanged(const QString& serial)
{
    // The chosen serial goes first, then the others in their stored order: with A, B, C stored and
    // B chosen, the records get B, A, C. The contains check also drops repeated serials.
    QStringList ordered{serial};
    for (const QString& s : qAsConst(cameraSerials))
        if (!ordered.contains(s))
            ordered << s;
    for (const auto& record : qAsConst(presets)) {
        record->setCameraOneSerial(serial);
        record->setCameraSerials(ordered);
    }
}

// Qt::UserRole - 1 is where the standard item model of a combo box keeps an item's flags: 33 is
// ItemIsSelectable (1) plus ItemIsEnabled (32), and 0 leaves the row visible but not selectable. A
// row the list does not have is ignored.
void CmosRyzSettingsWidget::setRowEnabled(QComboBox* box, int row, bool enabled)
{
    QAbstractItemModel* model = box->model();
    const QModelIndex index = model->index(row, 0);
    if (index.isValid())
        model->setData(index, enabled ? QVariant(33) : QVariant(0), Qt::UserRole - 1);
}

void CmosRyzSettingsWidget::setCameraSerials(QStringList serials)
{
    Ui& u = *form;
    // Stored first: the camera-one slot below reads them.
    cameraSerials = serials;
    if (serials.isEmpty()) {
        u.cb_cameraOne->clear();
        u.cb_cameraOne->addItem(tr("NO CAMERA DETECTED"), 0);
        u.cb_cameraOne->setEnabled(false);
        u.cb_presetOptions->setEnabled(false);
        return;
    }
    u.cb_cameraOne->setEnabled(true);
    // Rows 1 and 2 need two cameras. With a single one the selection goes to row 0, one camera
    // with two excitations, so a two-camera preset cannot stay selected.
    const bool two = serials.size() >= 2;
    setRowEnabled(u.cb_presetOptions, 1, two);
    setRowEnabled(u.cb_presetOptions, 2, two);
    if (!two)
        u.cb_presetOptions->setCurrentIndex(0);
    u.cb_presetOptions->setEnabled(true);
    // The camera-one slot runs during this refill: an emptied list passes an empty serial, then
    // adding the first serial selects it and rewrites the order in every record.
    u.cb_cameraOne->clear();
    for (int i = 0; i < serials.size(); ++i)
        u.cb_cameraOne->addItem(serials.at(i), i);
}

// Fills the list afresh with every row enabled, so rows closed by disableTriggerSource must be
// closed again after each call. The data values are the ones validationError accepts, and
// applySettings relies on the rows: sources 6, 7 and 8 are rows 1, 2 and 3.
void CmosRyzSettingsWidget::fillTriggerSources()
{
    QComboBox* box = form->cb_triggers;
    box->clear();
    box->addItem(tr("Manual"), 0);
    box->addItem(QStringLiteral("DI/O #1 "), 6);
    box->addItem(QStringLiteral("DI/O #2 "), 7);
    box->addItem(QStringLiteral("DI/O #3 "), 8);
}

void CmosRyzSettingsWidget::disableTriggerSource(int channelIndex, bool isUsed)
{
    // The digital lines sit on rows 1 to 3, so channel 5 closes row 1 and channel 7 row 3. Passing
    // false changes nothing and does not reopen a row.
    if (isUsed)
        setRowEnabled(form->cb_triggers, channelIndex - 4, false);
}

// Order matters: selecting a preset rebuilds the rate list, so the rate is looked up only
// afterwards. A rate the list lacks leaves the current selection. The trigger list must already be
// filled for its row to be selected.
void CmosRyzSettingsWidget::applySettings(QSharedPointer<CmosRyzSettings> settings)
{
    if (!settings)
        return;
    Ui& u = *form;
    // Matched by preset number because the rows are ordered differently: preset 3 is found at row
    // 1.
    for (auto it = presets.cbegin(); it != presets.cend(); ++it) {
        if (it.value()->getSettingPreset() == settings->getSettingPreset()) {
            u.cb_presetOptions->setCurrentIndex(it.key());
            break;
        }
    }
    for (int row = 0; row < u.cb_cycleTime->count(); ++row) {
        if (double(u.cb_cycleTime->itemData(row).toInt()) == settings->getSamplingRate()) {
            u.cb_cycleTime->setCurrentIndex(row);
            break;
        }
    }
    const int factor = settings->getBinFactor();
    if (factor == 2)
        u.rb_2x2->setChecked(true);
    else if (factor == 4)
        u.rb_4x4->setChecked(true);
    else
        u.rb_none->setChecked(true);
    // Written directly as well, since checking a button that is already checked emits no signal.
    for (const auto& record : qAsConst(presets))
        record->setBinFactor(factor);
    const int source = settings->getTriggerSource();
    u.cb_triggers->setCurrentIndex(source != 0 ? source - 5 : 0);
    u.cb_triggerMode->setCurrentIndex(settings->getTriggerMode());
}

// Channels 0 and 4 belong to the two camera plots, 1 to 3 to the excitation plots; any other
// channel gives null, and updatePreview then does nothing.
PreviewPlot* CmosRyzSettingsWidget::plotOfChannel(int channelIndex) const
{
    switch (channelIndex) {
    case 0:
        return form->widget_preview;
    case 4:
        return form->widget_preview_1;
    case 1:
        return form->widget_preview_2;
    case 2:
        return form->widget_preview_3;
    case 3:
        return form->widget_preview_4;
    default:
        return nullptr;
    }
}

void CmosRyzSettingsWidget::updatePreview(QSharedPointer<ZEKASettings> settings)
{
    if (!settings)
        return;
    PreviewPlot* plot = plotOfChannel(settings->getChannelIndex());
    if (!plot)
        return;
    plot->show();
    plot->clearGraphs();
    if (settings->getMode() == nsZEKA::Mode::Input) {
        plot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    const nsSignalPreview::Curve curve = nsSignalPreview::generateZEKASignalPreview(settings);
    // The curve holds the x values first and the y values second; with fewer than two vectors,
    // at(1) below would be out of range.
    if (curve.size() < 2 || curve.at(0).isEmpty()) {
        qCDebug(lcCmosRyz) << Q_FUNC_INFO << " points are empty";
        return;
    }
    plot->clearGraphs();
    QCPGraph* graph = plot->addGraph();
    // The last argument tells QCustomPlot that the x values are already ascending, so it does not
    // sort them; the generator has to deliver them in that order.
    graph->setData(curve.at(0), curve.at(1), true);
    graph->setPen(QPen(QColor(QStringLiteral("#3d8ec9"))));
    plot->yAxis->setRange(-0.1, 5.5);
    plot->xAxis->setRange(0, 0.25);
    plot->replot(QCustomPlot::rpRefreshHint);
}
