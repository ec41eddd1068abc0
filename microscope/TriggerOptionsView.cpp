/*
 * Runs the dialog for triggered acquisition by holding one TriggerSettings struct and reporting
 * changes to it. Each edit slot updates its field in mSettings and sends the whole struct through
 * sendTriggerSettings, while the start button ends in startTrigger. setTriggerCapabilities narrows
 * the choices to what the firmware offers, and the item data of the mode box keeps the mode
 * numbers valid when an entry is removed. During an acquisition blockView locks part of the
 * inputs, and progress is pushed in from outside.
 */
#include "microscope/TriggerOptionsView.h"

#include <QCloseEvent>
#include <QThread>
#include <QTimer>

#include "widgets/ComboBoxUtils.h"
#include "platform/qtawesome/QtAwesome.h"

#include "ui_TriggerOptionsView.h"

namespace {
constexpr int rocketGlyph = 0xF135;
constexpr int stopGlyph = 0xF04D;
// After a stop the Start button stays locked this long, so a stop is not followed at once by
// a new start.
constexpr int restartLockMs = 500;
} // namespace

TriggerOptionsView::TriggerCapabilities TriggerOptionsView::capabilitiesForFirmware(int major, int minor)
{
    TriggerCapabilities capabilities;
    if (major < 2) {
        const bool trigIn = major > 1 || (major == 1 && minor >= 7);
        const bool trigOut = major > 1 || (major == 1 && minor >= 17);
        capabilities.trigInSupport = trigIn ? 3 : 1;
        capabilities.trigOutSupport = trigOut ? 3 : 0;
        capabilities.isDualSensor = false;
    } else {
        const int support = major >= 3 ? 3 : 0;
        capabilities.trigInSupport = support;
        capabilities.trigOutSupport = support;
        capabilities.isDualSensor = true;
    }
    return capabilities;
}

TriggerOptionsView::TriggerOptionsView(QWidget* parent) : QDialog(parent), ui(new Ui::TriggerOptionsView)
{
    // Registering the type by name lets the settings travel through queued connections, such as
    // those to another thread.
    qRegisterMetaType<TriggerOptionsView::TriggerSettings>("TriggerOptionsView::TriggerSettings");
    ui->setupUi(this);
    setComboBoxCentered(ui->cb_mode);
    ui->pb_start->setIcon(glyphIcon(rocketGlyph));
    ui->lb_gatedMode->hide();
    // The mode number is stored with its entry because an index shifts when setTriggerCapabilities
    // removes the entry before it.
    ui->cb_mode->setItemData(0, 1, Qt::UserRole);
    ui->cb_mode->setItemData(1, 2, Qt::UserRole);

    connect(ui->pb_start, &QPushButton::toggled, this, &TriggerOptionsView::onStartToggled);
    connect(ui->pb_target, &QPushButton::clicked, this, &TriggerOptionsView::onBrowseClicked);
    connect(ui->cb_gated, &QCheckBox::toggled, this, &TriggerOptionsView::onGatedModeToggled);
    connect(ui->cb_mode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &TriggerOptionsView::onTriggerOutModeChanged);
    connect(ui->sb_images, qOverload<int>(&QSpinBox::valueChanged), this,
            &TriggerOptionsView::onNumberOfFramerPerTrigChanged);
}

// Only the structure of pointers is freed here; the widgets are children of the dialog and go with
// it.
TriggerOptionsView::~TriggerOptionsView()
{
    delete ui;
}

// Without the icon font the button gets an empty icon and keeps its text.
QIcon TriggerOptionsView::glyphIcon(int glyph) const
{
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->icon(glyph) : QIcon();
}

// Works by taking options away and puts none back, so what one call removes stays removed for this
// dialog.
void TriggerOptionsView::setTriggerCapabilities(const TriggerCapabilities& capabilities)
{
    const QString hint = tr("Update microscope firmware to a newer version (%1V%2) to get all the triggering options.");
    const QString atLeast(QChar(0x2265));
    ui->lb_noTrigIn->setText(hint.arg(atLeast, capabilities.isDualSensor ? QStringLiteral("3.0") : QStringLiteral("1.7")));
    ui->lb_noTrigOut->setText(
        hint.arg(atLeast, capabilities.isDualSensor ? QStringLiteral("3.0") : QStringLiteral("1.17")));

    switch (capabilities.trigInSupport) {
    case 1:
        // Remembered because blockView enables the box again after an acquisition and would
        // otherwise bring gated mode back.
        mGatedSupported = false;
        ui->cb_gated->setChecked(false);
        ui->cb_gated->setEnabled(false);
        ui->progressBar->setEnabled(false);
        break;
    case 2:
    case 3:
        break;
    default:
        ui->sw_trigIn->setCurrentIndex(1);
        break;
    }

    switch (capabilities.trigOutSupport) {
    case 1:
        ui->cb_mode->removeItem(1);
        break;
    case 2:
        // The remaining entry moves to index 0 but keeps its item data 2, so the mode sent is
        // still 2.
        ui->cb_mode->removeItem(0);
        break;
    case 3:
        break;
    default:
        ui->sw_trigOut->setCurrentIndex(1);
        break;
    }
}

// The struct is stored before the widgets change. Their slots send mSettings, and each send then
// already carries the other new values.
void TriggerOptionsView::setTriggerSettings(TriggerSettings settings)
{
    mSettings = settings;
    ui->cb_gated->setChecked(settings.isGated);
    ui->sb_images->setValue(settings.framesPerTrigger);
    // Index 1 exists only while both modes are offered; with a single entry left, index 0 is the
    // one choice whatever mode is asked for.
    ui->cb_mode->setCurrentIndex(settings.triggerOutMode == 2 && ui->cb_mode->count() > 1 ? 1 : 0);
}

void TriggerOptionsView::setProgressValue(int value)
{
    ui->progressBar->setValue(value);
}

void TriggerOptionsView::setProgressRange(int minimum, int maximum)
{
    ui->progressBar->setRange(minimum, maximum);
}

void TriggerOptionsView::onFilenameChanged(QString filename)
{
    ui->le_target->setText(filename);
}

void TriggerOptionsView::onBrowseClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
    emit selectSavingFilename();
}

void TriggerOptionsView::onNumberOfFramerPerTrigChanged(int value)
{
    mSettings.framesPerTrigger = value;
    emit sendTriggerSettings(mSettings);
}

void TriggerOptionsView::onTriggerOutModeChanged(int index)
{
    mSettings.triggerOutMode = ui->cb_mode->itemData(index, Qt::UserRole).toInt();
    emit sendTriggerSettings(mSettings);
}

// Gated mode has no frame count to show, so the count and the progress bar give way to a label.
// framesPerTrigger keeps its value and applies again when gated mode is switched off.
void TriggerOptionsView::onGatedModeToggled(bool toggled)
{
    ui->lb_images->setVisible(!toggled);
    ui->sb_images->setVisible(!toggled);
    ui->line->setVisible(!toggled);
    ui->progressBar->setVisible(!toggled);
    ui->lb_gatedMode->setVisible(toggled);
    mSettings.isGated = toggled;
    emit sendTriggerSettings(mSettings);
}

void TriggerOptionsView::onStartToggled(bool toggled)
{
    {
        // Called directly as well as from the button: do not run twice for one change.
        const QSignalBlocker blocker(ui->pb_start);
        // A direct call has to bring the button to the same state, since closeEvent reads it to
        // tell whether an acquisition runs.
        ui->pb_start->setChecked(toggled);
    }
    if (toggled) {
        ui->pb_start->setText(tr("Stop"));
        ui->pb_start->setIcon(glyphIcon(stopGlyph));
    } else {
        ui->pb_start->setText(tr("Start"));
        ui->pb_start->setIcon(glyphIcon(rocketGlyph));
        ui->pb_start->setEnabled(false);
        QTimer::singleShot(restartLockMs, this, &TriggerOptionsView::activateStartButton);
        // Replaces whatever range setProgressRange set for the acquisition that has just ended.
        ui->progressBar->setRange(0, 100);
    }
    blockView(toggled);
    // The settings go out before the start, so a directly connected receiver has the current
    // values when startTrigger arrives.
    emit sendTriggerSettings(mSettings);
    emit startTrigger(toggled);
}

// The trigger output mode is not locked, so it can still be changed, and is sent, during an
// acquisition.
void TriggerOptionsView::blockView(bool blocked)
{
    // Firmware without gated mode keeps the box locked whatever the acquisition does.
    ui->cb_gated->setEnabled(!blocked && mGatedSupported);
    ui->sb_images->setEnabled(!blocked);
    ui->pb_target->setEnabled(!blocked);
}

void TriggerOptionsView::activateStartButton()
{
    ui->pb_start->setEnabled(true);
}

void TriggerOptionsView::closeEvent(QCloseEvent* event)
{
    // onStartToggled also unchecks the button, so closing the dialog again sends no second stop.
    // The sleep holds up this thread for 5 ms before the dialog closes.
    if (ui->pb_start->isChecked()) {
        onStartToggled(false);
        QThread::msleep(5);
    }
    QDialog::closeEvent(event);
}
