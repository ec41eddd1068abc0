/*
 * Lets the user edit a copy of the codec parameters and keeps that copy in step with the controls.
 * The constructor builds the form, fills the two combo boxes and only then connects signals to
 * slots. From then on a changed control writes its field into mCodecParameters, and changes to
 * name, folder, extension or number also recompose the target file. setCodecParameters runs the
 * other way, pushing a record through the controls and reading the numbers back as the controls
 * hold them. OK and Cancel only close the dialog, so the caller decides by the result whether to
 * fetch the copy.
 */
#include "camera/CameraSavingMenu.h"

#include "common/Prompt.h"
#include "widgets/ComboBoxUtils.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The colours run from green at the left to red at the right, as a low CRF means better quality.
// On the slider's 0 to 51 scale solid green ends at 40 %, about 20, and full yellow comes at 60 %,
// about 31, so the starting value of 23 lies just past the green.
const char* crfGroove =
    "QSlider::groove:horizontal {border: 1px solid #999999;height: 8px;background: qlineargradient(x1:0, y1:0, "
    "x2:1, y2:0, stop:0 #2ecc71, stop:0.40 #2ecc71, stop:0.60 #f1c40f, stop:0.80 #c0392b, stop:1 #c0392b);margin: "
    "2px 0;}";
const char* bitrateGroove =
    "QSlider::groove:horizontal {border: 1px solid #999999;height: 8px;background: qlineargradient(x1:0, y1:0, "
    "x2:1, y2:0, stop:0 #2ecc71, stop:0.55 #2ecc71, stop:0.90 #f1c40f stop:1 #c0392b);margin: 2px 0;}";
const char* quantizerGroove =
    "QSlider::groove:horizontal {border: 1px solid #999999;height: 8px;background: qlineargradient(x1:0, y1:0, "
    "x2:1, y2:0, stop:0 #2ecc71, stop:0.20 #2ecc71, stop:0.60 #f1c40f stop:1 #c0392b);margin: 2px 0;}";
const char* titleCentered = "QGroupBox::title {subcontrol-position: top center;}";

// Returns the widget it was given with its concrete type, so a control can be created, named and
// assigned in one expression.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox* spinBox(const char* name, int minimum, int maximum, int value, QWidget* parent)
{
    auto* box = named(new QSpinBox(parent), name);
    // The range must come before the value, because a new QSpinBox covers 0 to 99 and clamps to
    // that: setting 8000 first would leave 99.
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

QSlider* slider(const char* name, int minimum, int maximum, int pageStep, int value, const char* style,
                QWidget* parent)
{
    auto* s = named(new QSlider(Qt::Horizontal, parent), name);
    // Range before value here too; a new QSlider also ends at 99 and would cut a bitrate of 8000
    // down to it.
    s->setRange(minimum, maximum);
    s->setPageStep(pageStep);
    s->setValue(value);
    s->setStyleSheet(QLatin1String(style));
    return s;
}

// A slider between two end labels.
QWidget* sliderRow(QSlider* s, const QString& left, const QString& right, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(left, row));
    // Only the slider has a stretch factor, so it takes the spare width and the labels keep their
    // natural size. Adding it to the layout also moves it from its first parent to the row.
    layout->addWidget(s, 1);
    layout->addWidget(new QLabel(right, row));
    return row;
}

// Ties a slider and its spin box both ways; both feed one slot.
template <class Slot>
void tie(QSlider* s, QSpinBox* box, CameraSavingMenu* menu, Slot slot)
{
    // The two-way link does not run for ever because setValue emits only when the value changes.
    // Moving the slider from 23 to 30 sets the box to 30, the box sets the slider to 30 again, and
    // that last step is silent. The slot, however, runs once for the box and once for the slider,
    // so whatever is passed here must give the same result when called twice with one value.
    QObject::connect(s, &QSlider::valueChanged, box, &QSpinBox::setValue);
    QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), s, &QSlider::setValue);
    QObject::connect(s, &QSlider::valueChanged, menu, slot);
    QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), menu, slot);
}

} // namespace

CameraSavingMenu::CameraSavingMenu(QWidget* parent) : QDialog(parent)
{
    mExtensions = CodecParameters::fileExtensions();
    // Names and presets are matched by position: entry 5 is "Medium" in one list and "medium" in
    // the other. An entry added to or moved in one list needs the same change in the other. The
    // names are translated for display; the presets are the fixed strings stored in the codec
    // parameters.
    mSpeedNames = QStringList{tr("Ultra Fast"), tr("Super Fast"), tr("Very Fast"), tr("Faster"), tr("Fast"),
                   tr("Medium"),     tr("Slow"),       tr("Slower"),    tr("Very Slow")};
    mSpeedPresets = QStringList{QStringLiteral("ultrafast"), QStringLiteral("superfast"), QStringLiteral("veryfast"),
                     QStringLiteral("faster"),    QStringLiteral("fast"),      QStringLiteral("medium"),
                     QStringLiteral("slow"),      QStringLiteral("slower"),    QStringLiteral("veryslow")};
    // Must come before everything below, which uses the widgets this call creates.
    buildForm();

    setWindowTitle(tr("Saving Menu"));
    setWindowModality(Qt::ApplicationModal);
    pb_ok->setStyleSheet(QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;"));
    pb_cancel->setStyleSheet(QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;"));
    for (QGroupBox* box : {gb_fileSettings, gb_mp4, gb_mpeg})
        box->setStyleSheet(QLatin1String(titleCentered));

    // The extension is stored as item data as well as text, because setCodecParameters searches
    // the data and onExtensionChanged reads it.
    for (const QString& extension : qAsConst(mExtensions))
        cb_extension->addItem(extension, extension);
    for (int i = 0; i < mSpeedNames.size(); ++i)
        cb_encodeSpeed->addItem(mSpeedNames.at(i), mSpeedPresets.at(i));
    // These first choices are made before the slots are connected, so they do not write back into
    // mCodecParameters. That is also why the settings page is chosen by hand after them.
    cb_encodeSpeed->setCurrentIndex(mSpeedPresets.indexOf(mCodecParameters.speedPreset));
    cb_extension->setCurrentIndex(mExtensions.indexOf(mCodecParameters.fileExtension));
    showPageOfExtension(cb_extension->currentIndex());
    setComboBoxCentered(cb_extension);
    setComboBoxCentered(cb_encodeSpeed);

    connect(pb_ok, &QPushButton::clicked, this, &CameraSavingMenu::onAcceptClicked);
    connect(pb_cancel, &QPushButton::clicked, this, &CameraSavingMenu::onCancelClicked);
    connect(pb_browse, &QPushButton::clicked, this, &CameraSavingMenu::onBrowseClicked);
    connect(le_filename, &QLineEdit::textChanged, this, &CameraSavingMenu::onFilenameChanged);
    connect(sb_fileIndex, QOverload<int>::of(&QSpinBox::valueChanged), this, &CameraSavingMenu::onFileIndexChanged);
    connect(cb_extension, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraSavingMenu::onExtensionChanged);
    connect(cb_encodeSpeed, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CameraSavingMenu::onSpeedChanged);
    connect(sb_qualityDiff, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CameraSavingMenu::onQualityDifferenceChanged);
    connect(sb_threadCount, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CameraSavingMenu::onThreadCountChanged);
    // Each pair shares one slot, so it does not matter whether the user drags the slider or types
    // in the box.
    tie(slider_qualityCRF, sb_qualityCRF, this, &CameraSavingMenu::onQualityCRFChanged);
    tie(slider_bitrate, sb_bitrate, this, &CameraSavingMenu::onBitrateChanged);
    tie(slider_qualityBest, sb_qualityBest, this, &CameraSavingMenu::onQualityBestChanged);
    tie(slider_qualityWorst, sb_qualityWorst, this, &CameraSavingMenu::onQualityWorstChanged);

    // Nothing has triggered a slot yet, so the first target name has to be composed here.
    composeTargetFile();
}

// Creates and lays out the controls without connecting any of them; the constructor does that
// afterwards. The initial numbers given here are replaced as soon as setCodecParameters is called.
void CameraSavingMenu::buildForm()
{
    setObjectName(QStringLiteral("CameraSavingMenu"));
    resize(550, 390);
    setMinimumSize(550, 390);
    // Bold is meant for the group box titles only, but child widgets inherit a parent's font. The
    // normal copy is therefore set on every descendant once the pages are complete; a control
    // added after that loop would come out bold.
    QFont bold = font();
    bold.setBold(true);
    QFont normal = font();
    normal.setBold(false);

    auto* layout = new QVBoxLayout(this);
    tabWidget = named(new QTabWidget(this), "tabWidget");
    layout->addWidget(tabWidget, 1);

    // General: the file.
    auto* general = new QWidget(tabWidget);
    auto* generalLayout = new QVBoxLayout(general);
    gb_fileSettings = named(new QGroupBox(tr("File Settings"), general), "gb_fileSettings");
    gb_fileSettings->setFont(bold);
    auto* fileGrid = new QGridLayout(gb_fileSettings);
    auto* lb_filename = named(new QLabel(tr("Filename :"), gb_fileSettings), "lb_filename");
    le_filename = named(new QLineEdit(mCodecParameters.filename, gb_fileSettings), "le_filename");
    pb_browse = named(new QPushButton(tr("..."), gb_fileSettings), "pb_browse");
    pb_browse->setMaximumWidth(40);
    cb_extension = named(new QComboBox(gb_fileSettings), "cb_extension");
    auto* lb_fileIndex = named(new QLabel(tr("File Index :"), gb_fileSettings), "lb_fileIndex");
    sb_fileIndex = spinBox("sb_fileIndex", 0, 9999, 0, gb_fileSettings);
    auto* lb_targetFile = named(new QLabel(tr("Target File :"), gb_fileSettings), "lb_targetFile");
    le_targetFile = named(new QLineEdit(gb_fileSettings), "le_targetFile");
    // This field only displays the composed name. Its text comes from composeTargetFile, so typing
    // here could not reach the record.
    le_targetFile->setReadOnly(true);
    le_targetFile->setEnabled(false);
    fileGrid->addWidget(lb_filename, 0, 0);
    fileGrid->addWidget(le_filename, 0, 1);
    fileGrid->addWidget(cb_extension, 0, 2);
    fileGrid->addWidget(pb_browse, 0, 3);
    fileGrid->addWidget(lb_fileIndex, 1, 0);
    fileGrid->addWidget(sb_fileIndex, 1, 1);
    fileGrid->addWidget(lb_targetFile, 2, 0);
    fileGrid->addWidget(le_targetFile, 2, 1, 1, 3);
    generalLayout->addWidget(gb_fileSettings);
    generalLayout->addStretch(1);
    tabWidget->addTab(general, tr("General"));

    // Encoding: one page per container family.
    auto* encoding = new QWidget(tabWidget);
    auto* encodingLayout = new QVBoxLayout(encoding);
    stackedWidget = named(new QStackedWidget(encoding), "stackedWidget");
    encodingLayout->addWidget(stackedWidget);

    // Created without a parent because the stacked widget takes ownership when the page is added.
    // The order of adding matters: this becomes page 0 and the MPEG / AVI box page 1, the numbers
    // showPageOfExtension uses.
    gb_mp4 = named(new QGroupBox(tr("MP4 / MKV Settings")), "gb_mp4");
    gb_mp4->setFont(bold);
    auto* mp4 = new QFormLayout(gb_mp4);
    cb_encodeSpeed = named(new QComboBox(gb_mp4), "cb_encodeSpeed");
    auto* lb_infoRatio = named(new QLabel(tr("* This give a certain encoding speed to compression ratio. A slower "
                                             "encoding will provide better compression (smaller output file)"),
                                          gb_mp4),
                               "lb_infoRatio");
    lb_infoRatio->setWordWrap(true);
    lb_infoRatio->setStyleSheet(QStringLiteral("color: #3d8ec9"));
    sb_qualityCRF = spinBox("sb_qualityCRF", 1, 51, 23, gb_mp4);
    slider_qualityCRF = slider("slider_qualityCRF", 0, 51, 2, 23, crfGroove, gb_mp4);
    mp4->addRow(named(new QLabel(tr("Encoding Speed :"), gb_mp4), "lb_encodeSpeed"), cb_encodeSpeed);
    mp4->addRow(lb_infoRatio);
    mp4->addRow(named(new QLabel(tr("Quality Factor (CRF) :"), gb_mp4), "lb_qualityMP4"), sb_qualityCRF);
    mp4->addRow(sliderRow(slider_qualityCRF, tr("Loseless"), tr("Poor"), gb_mp4));
    stackedWidget->addWidget(gb_mp4);

    gb_mpeg = named(new QGroupBox(tr("MPEG / AVI Settings")), "gb_mpeg");
    gb_mpeg->setFont(bold);
    auto* mpeg = new QFormLayout(gb_mpeg);
    sb_bitrate = spinBox("sb_bitrate", 1000, 40000, 8000, gb_mpeg);
    sb_bitrate->setSingleStep(10);
    sb_bitrate->setSuffix(QStringLiteral(" Kbps"));
    slider_bitrate = slider("slider_bitrate", 1000, 40000, 100, 8000, bitrateGroove, gb_mpeg);
    // Puts 40000 at the left end and 1000 at the right, to agree with the "Highest" and "Lowest"
    // labels and keep the better quality on the left as on the other sliders. Only the drawing is
    // mirrored; the values are unchanged.
    slider_bitrate->setInvertedAppearance(true);
    sb_qualityBest = spinBox("sb_qualityBest", 1, 31, 1, gb_mpeg);
    slider_qualityBest = slider("slider_qualityBest", 1, 31, 2, 1, quantizerGroove, gb_mpeg);
    sb_qualityWorst = spinBox("sb_qualityWorst", 1, 31, 15, gb_mpeg);
    slider_qualityWorst = slider("slider_qualityWorst", 1, 31, 2, 15, quantizerGroove, gb_mpeg);
    sb_qualityDiff = spinBox("sb_qualityDiff", 1, 10, 1, gb_mpeg);
    sb_threadCount = spinBox("sb_threadCount", 0, 16, 1, gb_mpeg);
    // Qt shows this text in place of the minimum, so a thread count of 0 reads "Auto" while
    // value() still returns 0.
    sb_threadCount->setSpecialValueText(tr("Auto"));
    auto* lb_qualityDiff = named(new QLabel(tr("Max. Quality Difference :"), gb_mpeg), "lb_qualityDiff");
    lb_qualityDiff->setWordWrap(true);
    mpeg->addRow(named(new QLabel(tr("Bitrate :"), gb_mpeg), "lb_bitrate"), sb_bitrate);
    mpeg->addRow(sliderRow(slider_bitrate, tr("Highest"), tr("Lowest"), gb_mpeg));
    mpeg->addRow(named(new QLabel(tr("Best Quality Factor :"), gb_mpeg), "lb_qualityBest"), sb_qualityBest);
    mpeg->addRow(sliderRow(slider_qualityBest, tr("Loseless"), tr("Poor"), gb_mpeg));
    mpeg->addRow(named(new QLabel(tr("Worst Quality Factor :"), gb_mpeg), "lb_qualityWorst"), sb_qualityWorst);
    mpeg->addRow(sliderRow(slider_qualityWorst, tr("Loseless"), tr("Poor"), gb_mpeg));
    mpeg->addRow(lb_qualityDiff, sb_qualityDiff);
    mpeg->addRow(named(new QLabel(tr("Thread Count :"), gb_mpeg), "lb_threadCount"), sb_threadCount);
    stackedWidget->addWidget(gb_mpeg);
    tabWidget->addTab(encoding, tr("Encoding"));

    // Controls inside the bold group boxes keep a normal weight.
    for (QGroupBox* box : {gb_fileSettings, gb_mp4, gb_mpeg})
        for (QWidget* child : box->findChildren<QWidget*>())
            child->setFont(normal);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    pb_ok = named(new QPushButton(tr("OK"), this), "pb_ok");
    pb_cancel = named(new QPushButton(tr("Cancel"), this), "pb_cancel");
    buttons->addWidget(pb_ok);
    buttons->addWidget(pb_cancel);
    layout->addLayout(buttons);
    tabWidget->setCurrentIndex(0);
}

// Builds the name from the whole record, so a field must be stored before this is called. The
// slots for encoder settings do not call it.
void CameraSavingMenu::composeTargetFile()
{
    mCodecParameters.targetFile = CodecParameters::composeTargetFile(mCodecParameters);
    le_targetFile->setText(mCodecParameters.targetFile);
}

void CameraSavingMenu::showPageOfExtension(int index)
{
    // The first two extensions share the MP4 / MKV page and those from position 2 on use the MPEG
    // / AVI page, so this depends on the order of CodecParameters::fileExtensions(). An index of
    // -1, an empty choice, shows page 0.
    stackedWidget->setCurrentIndex(index > 1 ? 1 : 0);
}

void CameraSavingMenu::setCodecParameters(CodecParameters params)
{
    // The whole record is replaced before any control moves, because the quality slots compare
    // against it. With an old range of 1 to 15 and a new one of 20 to 25, setting the best factor
    // to 20 is checked against the new 25 and accepted; against the old 15 it would be pulled
    // down. The controls below are fed from params, which their slots cannot alter.
    mCodecParameters = params;
    composeTargetFile();

    const int speed = cb_encodeSpeed->findData(params.speedPreset);
    // findData gives -1 for a preset the list does not have, and selecting -1 would empty the box.
    if (speed >= 0)
        cb_encodeSpeed->setCurrentIndex(speed);
    slider_qualityCRF->setValue(params.crf);
    slider_bitrate->setValue(params.bitrateKbps);
    slider_qualityBest->setValue(params.quantizerMin);
    slider_qualityWorst->setValue(params.quantizerMax);
    sb_qualityDiff->setValue(params.quantizerDiff);
    sb_threadCount->setValue(params.threadCount);
    le_filename->setText(params.filename);
    sb_fileIndex->setValue(params.fileIndex);

    const int extension = cb_extension->findData(params.fileExtension);
    if (extension >= 0)
        cb_extension->setCurrentIndex(extension);
    // Called directly because selecting the extension that is already current emits no signal.
    showPageOfExtension(cb_extension->currentIndex());

    // A value the controls cannot show was clamped; the record takes what they show, also
    // when the control already showed the clamped value and so reported no change.
    mCodecParameters.crf = sb_qualityCRF->value();
    mCodecParameters.bitrateKbps = sb_bitrate->value();
    mCodecParameters.quantizerMin = sb_qualityBest->value();
    mCodecParameters.quantizerMax = sb_qualityWorst->value();
    mCodecParameters.quantizerDiff = sb_qualityDiff->value();
    mCodecParameters.threadCount = sb_threadCount->value();
    mCodecParameters.fileIndex = sb_fileIndex->value();
    // Composed a second time because the read-back can change the file number. A number of 12000
    // is clamped to 9999; if the box already showed 9999 no slot ran, and the target name would
    // still carry 12000.
    composeTargetFile();
}

void CameraSavingMenu::onAcceptClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    accept();
}

// Does not undo the edits: the copy keeps them after a cancel. A caller must check the result of
// exec() before taking the parameters.
void CameraSavingMenu::onCancelClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    reject();
}

void CameraSavingMenu::onBrowseClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    const QString folder =
        Prompt::instance().existingDirectory(this, tr("Choose File Directory"), mCodecParameters.filepath);
    // An empty answer means no folder was chosen, so the previous one stays.
    if (folder.isEmpty())
        return;
    mCodecParameters.filepath = folder;
    composeTargetFile();
}

void CameraSavingMenu::onFilenameChanged(QString filename)
{
    mCodecParameters.filename = filename;
    composeTargetFile();
}

void CameraSavingMenu::onExtensionChanged(int index)
{
    showPageOfExtension(index);
    // A combo box reports -1 when it has no selection; there is no item data to read then, and the
    // stored extension is kept.
    if (index < 0)
        return;
    mCodecParameters.fileExtension = cb_extension->itemData(index).toString();
    composeTargetFile();
}

void CameraSavingMenu::onFileIndexChanged(int index)
{
    mCodecParameters.fileIndex = index;
    composeTargetFile();
}

// Updates the record alone, as do the other encoder slots; the target name is not recomposed.
void CameraSavingMenu::onSpeedChanged(int index)
{
    if (index >= 0)
        mCodecParameters.speedPreset = cb_encodeSpeed->itemData(index).toString();
}

void CameraSavingMenu::onQualityCRFChanged(int value)
{
    mCodecParameters.crf = value;
}

void CameraSavingMenu::onBitrateChanged(int value)
{
    mCodecParameters.bitrateKbps = value;
}

// Keeps quantizerMin no higher than quantizerMax; equal values are allowed. With a maximum of 15,
// dragging this slider to 20 stores 15 and sets the spin box to 15, which takes the slider back
// with it. Setting the box calls this slot again with 15, which passes the test and ends the
// chain.
void CameraSavingMenu::onQualityBestChanged(int value)
{
    if (value > mCodecParameters.quantizerMax) {
        mCodecParameters.quantizerMin = mCodecParameters.quantizerMax;
        sb_qualityBest->setValue(mCodecParameters.quantizerMax);
    } else {
        mCodecParameters.quantizerMin = value;
    }
}

// The same rule from the other side: with a minimum of 10, a worst factor of 4 is stored as 10 and
// the control returns to 10. The factor being moved gives way, and the other one is left alone.
void CameraSavingMenu::onQualityWorstChanged(int value)
{
    if (value < mCodecParameters.quantizerMin) {
        mCodecParameters.quantizerMax = mCodecParameters.quantizerMin;
        sb_qualityWorst->setValue(mCodecParameters.quantizerMin);
    } else {
        mCodecParameters.quantizerMax = value;
    }
}

void CameraSavingMenu::onQualityDifferenceChanged(int value)
{
    mCodecParameters.quantizerDiff = value;
}

void CameraSavingMenu::onThreadCountChanged(int value)
{
    mCodecParameters.threadCount = value;
}
