/*
 * Builds a modal-style form for describing a digital filter and keeps a frequency response plot in
 * step with it. Each change of a control ends in validateAndDraw, which checks the cut-offs first
 * and redraws only when they pass. A change of family first switches the ripple fields, and a
 * change of type first switches the cut-off fields and the hint. The widgets are the only store of
 * the description: readParam collects it from them on each call.
 */
#include "plugins/Wavenor/filter/DspFilterDialog.h"

#include "plugins/Wavenor/filter/DspFilterOperation.h"
#include "plugins/Wavenor/filter/ResponsePlot.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

// Holds plain pointers and owns none of the widgets; once the layouts are installed they are
// children of the dialog.
struct DspFilterDialog::Form
{
    QComboBox* cb_family = nullptr;
    QComboBox* cb_type = nullptr;
    QLabel* lb_passRipple = nullptr;
    QDoubleSpinBox* dsb_passRipple = nullptr;
    QLabel* lb_stopRipple = nullptr;
    QDoubleSpinBox* dsb_stopRipple = nullptr;
    QSpinBox* sb_order = nullptr;
    QDoubleSpinBox* dsb_low = nullptr;
    QDoubleSpinBox* dsb_high = nullptr;
    QLabel* lb_hint = nullptr;
    QComboBox* cb_samplingRate = nullptr;
};

namespace {
// Hands the widget back with its own type, so that creation, naming and assignment fit in one
// expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The range has to be set before the value: a new spin box stops at 99.99 and would cut a start
// value of 300 down to that.
QDoubleSpinBox* frequencyBox(const char* name, double value)
{
    auto* box = named(new QDoubleSpinBox, name);
    box->setDecimals(2);
    box->setRange(0.0, 15000.0);
    box->setValue(value);
    box->setSuffix(QStringLiteral(" Hz"));
    return box;
}
} // namespace

DspFilterDialog::DspFilterDialog(QWidget* parent)
    : QDialog(parent), ui(new Form), mLowHint(DspFilterOperation::lowHint), mHighHint(DspFilterOperation::highHint)
{
    setWindowTitle(QStringLiteral("Digital Filter"));
    auto* columns = new QHBoxLayout;
    auto* fields = new QFormLayout;

    ui->cb_family = named(new QComboBox, "cb_family");
    ui->cb_family->addItems(DspFilterFactory::familyNames());
    ui->cb_type = named(new QComboBox, "cb_type");
    ui->cb_type->addItems(DspFilterFactory::typeNames());
    // Index 2 of typeNames() is the low-pass, so the form starts with only the upper cut-off in
    // use. The order of that list matters here.
    ui->cb_type->setCurrentIndex(2);
    ui->sb_order = named(new QSpinBox, "sb_order");
    ui->sb_order->setRange(1, DspFilterFactory::maxOrder);
    ui->sb_order->setValue(4);
    ui->lb_passRipple = named(new QLabel(QStringLiteral("PassBand ripple (dB)")), "lb_passRipple");
    ui->dsb_passRipple = named(new QDoubleSpinBox, "dsb_passRipple");
    // Decimals come before the range because the box rounds its limits to them: with the default
    // two, the minimum of 0.001 would become 0.
    ui->dsb_passRipple->setDecimals(3);
    ui->dsb_passRipple->setRange(0.001, 12.0);
    ui->dsb_passRipple->setValue(1.0);
    ui->lb_stopRipple = named(new QLabel(QStringLiteral("StopBand ripple (dB)")), "lb_stopRipple");
    ui->dsb_stopRipple = named(new QDoubleSpinBox, "dsb_stopRipple");
    ui->dsb_stopRipple->setDecimals(1);
    ui->dsb_stopRipple->setRange(3.0, 60.0);
    ui->dsb_stopRipple->setValue(30.0);
    ui->dsb_low = frequencyBox("dsb_low", 300.0);
    ui->dsb_high = frequencyBox("dsb_high", 100.0);
    ui->lb_hint = named(new QLabel, "lb_hint");
    ui->lb_hint->setWordWrap(true);
    ui->cb_samplingRate = named(new QComboBox, "cb_samplingRate");
    // The text is for display only; the number stored as item data is the rate handed to the
    // cut-off check, for example 12166 for "12.0 kSps *C".
    for (const auto& rate : {qMakePair(QStringLiteral("0.3 kSps *C"), 372), qMakePair(QStringLiteral("1.0 kSps *C"), 1008),
                             qMakePair(QStringLiteral("2.5 kSps *C"), 2534), qMakePair(QStringLiteral("6.0 kSps *C"), 6041),
                             qMakePair(QStringLiteral("12.0 kSps *C"), 12166)})
        ui->cb_samplingRate->addItem(rate.first, rate.second);
    ui->cb_samplingRate->setCurrentIndex(4);

    fields->addRow(QStringLiteral("Filter name:"), ui->cb_family);
    fields->addRow(QStringLiteral("Filter design:"), ui->cb_type);
    fields->addRow(QStringLiteral("Order"), ui->sb_order);
    fields->addRow(ui->lb_passRipple, ui->dsb_passRipple);
    fields->addRow(ui->lb_stopRipple, ui->dsb_stopRipple);
    fields->addRow(QStringLiteral("Min:"), ui->dsb_low);
    fields->addRow(QStringLiteral("Max:"), ui->dsb_high);
    fields->addRow(ui->lb_hint);
    fields->addRow(QStringLiteral("Sampling rate:"), ui->cb_samplingRate);
    columns->addLayout(fields);

    mResponsePlot = named(new ResponsePlot, "qcp_response");
    mResponsePlot->setMinimumSize(320, 240);
    mResponsePlot->xAxis->setLabel(QStringLiteral("Frequency [ Hz ]"));
    mResponsePlot->yAxis->setLabel(QStringLiteral("Gain [ dB ]"));
    mResponsePlot->xAxis->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    columns->addWidget(mResponsePlot, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Installing this layout on the dialog and adding the columns to it makes the widgets created
    // without a parent children of the dialog.
    auto* top = new QVBoxLayout(this);
    top->addLayout(columns);
    top->addWidget(buttons);

    // Connected only after the start values are set, so filling the form triggers none of these
    // slots.
    connect(ui->cb_family, qOverload<int>(&QComboBox::currentIndexChanged), this, &DspFilterDialog::updateFilterControls);
    connect(ui->cb_type, qOverload<int>(&QComboBox::currentIndexChanged), this, &DspFilterDialog::updateFrequencyControls);
    for (QDoubleSpinBox* box : {ui->dsb_low, ui->dsb_high, ui->dsb_passRipple, ui->dsb_stopRipple})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &DspFilterDialog::onValueChange);
    connect(ui->sb_order, qOverload<int>(&QSpinBox::valueChanged), this, &DspFilterDialog::onValueChange);
    connect(ui->cb_samplingRate, qOverload<int>(&QComboBox::currentIndexChanged), this, &DspFilterDialog::onValueChange);

    // Has to be set before updateFrequencyControls() below, or plotResponse would skip the first
    // curve.
    mIsFormReady = true;
    // The family starts at index 0, Butterworth, which takes no ripple. updateFilterControls runs
    // only when the family changes, so the start state is set here.
    ui->lb_passRipple->hide();
    ui->dsb_passRipple->hide();
    ui->lb_stopRipple->hide();
    ui->dsb_stopRipple->hide();
    updateFrequencyControls();
}

// Frees only the struct of pointers; the widgets go with the dialog as its children. Defined here
// because Form is incomplete in the header.
DspFilterDialog::~DspFilterDialog()
{
    delete ui;
}

// Takes the widgets as they stand and does not run the cut-off check itself.
DspFilterFactory::DspFilterParam DspFilterDialog::readParam() const
{
    return filterform::formParam(*ui, ui->cb_family);
}

bool DspFilterDialog::hasInvalidCutoff()
{
    return filterform::hasInvalidCutoff(ui->dsb_low, ui->dsb_high, ui->cb_samplingRate->currentData().toDouble(),
                                        ui->cb_type->currentText());
}

void DspFilterDialog::plotResponse(const DspFilterFactory::DspFilterParam& param)
{
    if (mIsFormReady)
        filterform::plotResponse(mResponsePlot, param);
}

// With a cut-off refused, nothing is read or drawn and the plot keeps its previous curve.
void DspFilterDialog::validateAndDraw()
{
    if (!hasInvalidCutoff())
        plotResponse(readParam());
}

// Shows the one ripple the chosen family uses: pass band for Chebyshev I, stop band for Chebyshev
// II, neither for the others. A hidden box keeps its value for when its family is chosen again.
void DspFilterDialog::updateFilterControls()
{
    const QString family = ui->cb_family->currentText();
    ui->lb_passRipple->setVisible(family == DspFilterFactory::chebyshevIName);
    ui->dsb_passRipple->setVisible(family == DspFilterFactory::chebyshevIName);
    ui->lb_stopRipple->setVisible(family == DspFilterFactory::chebyshevIIName);
    ui->dsb_stopRipple->setVisible(family == DspFilterFactory::chebyshevIIName);
    validateAndDraw();
}

// Enables the cut-offs the type uses, matching the factory: a low-pass is built from the upper one
// alone, a high-pass from the lower one alone, and the band types from both. A disabled box keeps
// its number.
void DspFilterDialog::updateFrequencyControls()
{
    const QString type = ui->cb_type->currentText();
    if (type == DspFilterFactory::lowPassTypeName) {
        ui->lb_hint->setText(mHighHint);
        ui->dsb_low->setEnabled(false);
        ui->dsb_high->setEnabled(true);
    } else if (type == DspFilterFactory::highPassTypeName) {
        ui->lb_hint->setText(mLowHint);
        ui->dsb_low->setEnabled(true);
        ui->dsb_high->setEnabled(false);
    } else {
        ui->lb_hint->clear();
        ui->dsb_low->setEnabled(true);
        ui->dsb_high->setEnabled(true);
    }
    validateAndDraw();
}

// Serves cut-offs, ripples, order and sampling rate alike. The rate needs the check too, since a
// cut-off is judged against it.
void DspFilterDialog::onValueChange()
{
    validateAndDraw();
}
