#include "consolewidgets/ZoomingMenu.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>

#include "common/Prompt.h"
#include "common/constants/ConsoleConstants.h"

ZoomingMenu::ZoomingMenu(QWidget* parent)
    : QDialog(parent), mProperties(QSharedPointer<ZoomingProperties>::create())
{
    setWindowTitle(zoomingMenuTitle);
    auto* layout = new QFormLayout(this);
    const auto box = [this](const char* name, double min, double max, double value) {
        auto* b = new QDoubleSpinBox(this);
        b->setObjectName(QLatin1String(name));
        b->setRange(min, max);
        b->setDecimals(3);
        b->setValue(value);
        return b;
    };
    mOptimalTime = new QCheckBox(tr("Optimal time range"), this);
    mTimeMin = box("dsb_timeMin", 0.0, 86400.0, mProperties->timeMin);
    mTimeMax = box("dsb_timeMax", 0.0, 86400.0, mProperties->timeMax);
    mSynchronized = new QCheckBox(tr("Synchronize value axes"), this);
    mOptimalValue = new QCheckBox(tr("Optimal value range"), this);
    mValueMin = box("dsb_valueMin", -1000.0, 1000.0, mProperties->valueMin);
    mValueMax = box("dsb_valueMax", -1000.0, 1000.0, mProperties->valueMax);
    layout->addRow(mOptimalTime);
    layout->addRow(tr("Time min (s)"), mTimeMin);
    layout->addRow(tr("Time max (s)"), mTimeMax);
    layout->addRow(mSynchronized);
    layout->addRow(mOptimalValue);
    layout->addRow(tr("Value min (V)"), mValueMin);
    layout->addRow(tr("Value max (V)"), mValueMax);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (acceptRanges())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool ZoomingMenu::acceptRanges()
{
    const bool timeOk = mTimeMin->value() < mTimeMax->value();
    const bool valueOk = mValueMin->value() < mValueMax->value();
    for (QDoubleSpinBox* b : {mTimeMin, mTimeMax})
        b->setStyleSheet(timeOk ? QString() : QStringLiteral("background-color: red;"));
    for (QDoubleSpinBox* b : {mValueMin, mValueMax})
        b->setStyleSheet(valueOk ? QString() : QStringLiteral("background-color: red;"));
    if (!timeOk || !valueOk) {
        Prompt::warning(nullptr, zoomingMenuTitle, rangeConfigurationErrorText);
        return false;
    }
    mProperties->isOptimalTimeRange = mOptimalTime->isChecked();
    mProperties->timeMin = mTimeMin->value();
    mProperties->timeMax = mTimeMax->value();
    mProperties->isSynchronized = mSynchronized->isChecked();
    mProperties->isOptimalValueRange = mOptimalValue->isChecked();
    mProperties->valueMin = mValueMin->value();
    mProperties->valueMax = mValueMax->value();
    emit zoomingPropertiesChanged();
    return true;
}
