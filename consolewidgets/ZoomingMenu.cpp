/*
 * Edits the zoom ranges in a modal dialog and keeps two records: the one handed out by
 * getZoomingProperties() and a saved copy. A change in a range box runs onRangeChanged(), which
 * flags an empty or reversed range on both boxes of the pair; onModifyClicked() checks those flags
 * before it copies the widgets into both records and signals the change. Leaving without Modify
 * writes the saved copy back into the widgets. The optimal and synced choices of the Y axis
 * exclude each other through their toggled slots, though both may be off.
 */
#include "consolewidgets/ZoomingMenu.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "common/Prompt.h"
#include "common/constants/WidgetConstants.h"
#include "common/constants/ConsoleConstants.h"
#include "widgets/QDoubleSpinBoxWithError.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "widgets/FormWidgets.h"

// buildForm() comes first because the style sheets, connections and pairs below use the widget
// pointers it fills. The values it sets reach no slot of this class, as nothing is connected yet.
ZoomingMenu::ZoomingMenu(QWidget* parent)
    : QDialog(parent),
      mProperties(QSharedPointer<ZoomingProperties>::create()),
      mSavedProperties(QSharedPointer<ZoomingProperties>::create())
{
    buildForm();
    setWindowTitle(zoomingMenuTitle);
    setWindowModality(Qt::ApplicationModal);
    gb_timeAxis->setStyleSheet(groupBoxTitleTopCenterStyle);
    gb_yAxis->setStyleSheet(groupBoxTitleTopCenterStyle);

    connect(pb_modify, &QPushButton::clicked, this, &ZoomingMenu::onModifyClicked);
    connect(pb_cancel, &QPushButton::clicked, this, &ZoomingMenu::onCancelClicked);
    connect(cb_syncY, &QCheckBox::toggled, this, &ZoomingMenu::onSyncToggled);
    connect(cb_optimalTime, &QCheckBox::toggled, this, &ZoomingMenu::onOptimalTimeToggled);
    connect(cb_optimalY, &QCheckBox::toggled, this, &ZoomingMenu::onOptimalYToggled);
    mRangeBoxes = {dsb_maxTime, dsb_minTime, dsb_maxY, dsb_minY};
    for (QDoubleSpinBoxWithError* box : qAsConst(mRangeBoxes))
        connect(box, qOverload<double>(&QDoubleSpinBoxWithError::valueChanged), this, &ZoomingMenu::onRangeChanged);

    // Ties each limit to its opposite, so that onRangeChanged() finds the partner to compare with
    // and learns from isMax in which direction.
    const struct
    {
        QDoubleSpinBoxWithError* box;
        double value;
        QDoubleSpinBoxWithError* associate;
        bool isMax;
    } pairs[] = {{dsb_maxTime, 10.0, dsb_minTime, true},
                 {dsb_minTime, 0.0, dsb_maxTime, false},
                 {dsb_maxY, 5.5, dsb_minY, true},
                 {dsb_minY, -0.5, dsb_maxY, false}};
    for (const auto& pair : pairs) {
        pair.box->setDefaultValue(pair.value);
        pair.box->setAssociate(pair.associate);
        pair.box->setIsMax(pair.isMax);
    }
    // Fills both records from the form, so a Cancel before the first Modify has values to go back
    // to.
    applyWidgetValues();
}

ZoomingMenu::~ZoomingMenu() = default;

void ZoomingMenu::buildForm()
{
    setObjectName(QStringLiteral("ZoomingMenu"));
    resize(325, 308);
    const QFont titleFont = formWidgets::titleFont(font());
    QFont plainFont = font();
    plainFont.setWeight(QFont::Normal);
    QFont labelFont = plainFont;
    labelFont.setBold(true);

    auto* layout = new QVBoxLayout(this);
    const auto label = [&](const QString& name, QWidget* parent) {
        auto* l = new QLabel(tr("Minimum Value :"), parent);
        l->setObjectName(name);
        l->setFont(labelFont);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    const auto spinBox = [&](const QString& name, const QString& suffix, double min, double max, double value,
                             QWidget* parent) {
        auto* box = new QDoubleSpinBoxWithError(parent);
        box->setObjectName(name);
        box->setFont(plainFont);
        box->setSuffix(suffix);
        // Decimals precede the range because Qt rounds the limits to them: with the default two,
        // the 0.001 s lower limit of the maximum time would be lost. The range precedes the value,
        // since the default minimum of 0 would clamp -0.5 V.
        box->setDecimals(3);
        box->setRange(min, max);
        box->setValue(value);
        box->setAlignment(Qt::AlignCenter);
        return box;
    };
    const auto checkBox = [&](const QString& name, const QString& text, QWidget* parent) {
        auto* box = new QCheckBox(text, parent);
        box->setObjectName(name);
        box->setFont(plainFont);
        return box;
    };

    gb_timeAxis = new QGroupBox(tr("Time axis"), this);
    gb_timeAxis->setObjectName(QStringLiteral("gb_timeAxis"));
    gb_timeAxis->setFont(titleFont);
    auto* timeGrid = new QGridLayout(gb_timeAxis);
    QLabel* minTimeLabel = label(QStringLiteral("lb_minTime"), gb_timeAxis);
    QLabel* maxTimeLabel = label(QStringLiteral("lb_maxTime"), gb_timeAxis);
    maxTimeLabel->setText(tr("Maximum Value :"));
    dsb_minTime = spinBox(QStringLiteral("dsb_minTime"), QStringLiteral(" s."), 0, 10000000, 0, gb_timeAxis);
    dsb_maxTime = spinBox(QStringLiteral("dsb_maxTime"), QStringLiteral(" s."), 0.001, 1000000000, 10, gb_timeAxis);
    cb_optimalTime = checkBox(QStringLiteral("cb_optimalTime"), tr("Use OPTIMAL zooming range"), gb_timeAxis);
    timeGrid->addWidget(minTimeLabel, 0, 0);
    timeGrid->addWidget(maxTimeLabel, 0, 1);
    timeGrid->addWidget(dsb_minTime, 1, 0);
    timeGrid->addWidget(dsb_maxTime, 1, 1);
    timeGrid->addWidget(cb_optimalTime, 2, 0, 1, 2);
    layout->addWidget(gb_timeAxis);

    gb_yAxis = new QGroupBox(tr("Y-Axis"), this);
    gb_yAxis->setObjectName(QStringLiteral("gb_yAxis"));
    gb_yAxis->setFont(titleFont);
    auto* yGrid = new QGridLayout(gb_yAxis);
    cb_syncY = checkBox(QStringLiteral("cb_syncY"), tr("Synced zoom on all Y-Axis"), gb_yAxis);
    QLabel* minYLabel = label(QStringLiteral("lb_minY"), gb_yAxis);
    QLabel* maxYLabel = label(QStringLiteral("lb_maxY"), gb_yAxis);
    maxYLabel->setText(tr("Maximum Value :"));
    dsb_minY = spinBox(QStringLiteral("dsb_minY"), QStringLiteral(" V."), -25, 25, -0.5, gb_yAxis);
    dsb_maxY = spinBox(QStringLiteral("dsb_maxY"), QStringLiteral(" V."), -25, 25, 5.5, gb_yAxis);
    // Matches the unchecked cb_syncY: toggled fires only on a change, so onSyncToggled() does not
    // run for the starting state.
    dsb_minY->setEnabled(false);
    dsb_maxY->setEnabled(false);
    cb_optimalY = checkBox(QStringLiteral("cb_optimalY"), tr("Use OPTIMAL zooming range"), gb_yAxis);
    yGrid->addWidget(cb_syncY, 0, 0, 1, 2);
    yGrid->addWidget(minYLabel, 1, 0);
    yGrid->addWidget(maxYLabel, 1, 1);
    yGrid->addWidget(dsb_minY, 2, 0);
    yGrid->addWidget(dsb_maxY, 2, 1);
    yGrid->addWidget(cb_optimalY, 3, 0, 1, 2);
    layout->addWidget(gb_yAxis);

    auto* buttons = new QHBoxLayout;
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pb_modify = new QPushButton(tr("Modify"), this);
    pb_modify->setObjectName(QStringLiteral("pb_modify"));
    pb_modify->setStyleSheet(confirmButtonStyle);
    pb_cancel = new QPushButton(tr("Cancel"), this);
    pb_cancel->setObjectName(QStringLiteral("pb_cancel"));
    pb_cancel->setStyleSheet(cancelButtonStyle);
    buttons->addWidget(pb_modify);
    buttons->addWidget(pb_cancel);
    layout->addLayout(buttons);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// Disabled boxes keep their limits, and applyWidgetValues() still stores them beside
// isOptimalTime.
void ZoomingMenu::onOptimalTimeToggled(bool isToggled)
{
    dsb_minTime->setEnabled(!isToggled);
    dsb_maxTime->setEnabled(!isToggled);
}

// Unchecking cb_syncY runs onSyncToggled(false), which disables the two Y boxes. If it was
// unchecked already, they are disabled already.
void ZoomingMenu::onOptimalYToggled(bool isToggled)
{
    if (isToggled)
        cb_syncY->setChecked(false);
}

void ZoomingMenu::onSyncToggled(bool isToggled)
{
    dsb_minY->setEnabled(isToggled);
    dsb_maxY->setEnabled(isToggled);
    if (isToggled) {
        // Blocked signals keep this uncheck from calling back into onOptimalYToggled(); afterwards
        // the previous blocking state is put back.
        const bool blocked = cb_optimalY->blockSignals(true);
        cb_optimalY->setChecked(false);
        cb_optimalY->blockSignals(blocked);
    }
}

// Sets the same flag on the changed box and its partner, so correcting either one clears both.
// Equal limits count as an error: with a minimum of 2, a maximum of 2 is flagged and 2.001 is
// accepted.
void ZoomingMenu::onRangeChanged(double value)
{
    auto* sender = qobject_cast<QDoubleSpinBoxWithError*>(QObject::sender());
    if (!sender || !sender->getAssociate())
        return;
    QDoubleSpinBoxWithError* associate = sender->getAssociate();
    const bool isError = sender->isMax() ? value <= associate->value() : value >= associate->value();
    sender->setIsError(isError);
    associate->setIsError(isError);
}

// Relies on the flags left by onRangeChanged() and compares no values itself. All four boxes
// count, disabled ones included.
bool ZoomingMenu::hasInvalidRange() const
{
    for (const QDoubleSpinBoxWithError* box : mRangeBoxes)
        if (box->isError())
            return true;
    return false;
}

void ZoomingMenu::showRangeError()
{
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Critical;
    box.title = QStringLiteral("Error");
    box.text = rangeConfigurationErrorText;
    box.buttons = QMessageBox::Ok;
    Prompt::instance().box(this, box);
}

// An invalid range leaves the dialog open and both records untouched. Otherwise the records are
// filled before the signal, so directly connected receivers read the new values, and before
// accept(), so a later restore finds them as the saved state.
void ZoomingMenu::onModifyClicked(bool)
{
    if (hasInvalidRange()) {
        showRangeError();
        return;
    }
    applyWidgetValues();
    emit zoomingPropertiesChanged();
    accept();
}

// reject() restores once more; that pass finds the widgets at the saved values already.
void ZoomingMenu::onCancelClicked(bool)
{
    restoreWidgetValues();
    reject();
}

void ZoomingMenu::reject()
{
    restoreWidgetValues();
    QDialog::reject();
}

void ZoomingMenu::closeEvent(QCloseEvent* event)
{
    restoreWidgetValues();
    QDialog::closeEvent(event);
}

// Writes into the existing mProperties object instead of replacing it, so holders of the shared
// pointer see the new values.
void ZoomingMenu::applyWidgetValues()
{
    mProperties->minTime = dsb_minTime->value();
    mProperties->maxTime = dsb_maxTime->value();
    mProperties->minY = dsb_minY->value();
    mProperties->maxY = dsb_maxY->value();
    mProperties->isOptimalTime = cb_optimalTime->isChecked();
    mProperties->isOptimalY = cb_optimalY->isChecked();
    mProperties->isSyncedY = cb_syncY->isChecked();
    *mSavedProperties = *mProperties;
}

void ZoomingMenu::restoreWidgetValues()
{
    *mProperties = *mSavedProperties;
    const ZoomingProperties saved = *mSavedProperties;
    // The two Y choices are never both true in the saved record, so the toggled slots cannot undo
    // one another here.
    cb_optimalTime->setChecked(saved.isOptimalTime);
    cb_optimalY->setChecked(saved.isOptimalY);
    cb_syncY->setChecked(saved.isSyncedY);
    // These calls also refresh the error flags. Going from 0 and 10 back to a saved 20 and 30, the
    // minimum 20 is first flagged against 10, then the maximum 30 clears both.
    dsb_minTime->setValue(saved.minTime);
    dsb_maxTime->setValue(saved.maxTime);
    dsb_minY->setValue(saved.minY);
    dsb_maxY->setValue(saved.maxY);
}
