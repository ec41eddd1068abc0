/*
 * Edits the display filter of one electrode as a row of editors and keeps the result in
 * mFilterParams. The constructor builds the editors, sets the defaults, fills the combo boxes and
 * connects the slots last. From then on a change by the user or by the owning page goes through
 * the same slots, which set the editor, read back the value it accepted and store that. The filter
 * type decides which cut-offs can be edited, the family decides which ripple can, and the cut-off
 * pair is checked after its values are stored.
 */
#include "consolewidgets/IntanElectrodeSettingWidget.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "widgets/QDoubleSpinBoxWithError.h"
#include "widgets/FormWidgets.h"

namespace
{
// The rate and the cut-off ceiling are starting values; the owner replaces them through
// setSamplingRate and setCutoffMaximum.
constexpr double defaultSamplingRate = 20000.0;
constexpr int defaultOrder = 4;
constexpr double cutoffCeiling = 5000.0;

QLabel* columnTitle(QWidget* parent, const char* name, const QString& text)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(QString::fromLatin1(name));
    QFont font = parent->font();
    font.setBold(true);
    font.setWeight(QFont::Bold);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    return title;
}

// A column title at least `width` wide, and never narrower than its text.
void atLeast(QLabel* title, int width)
{
    title->setMinimumWidth(qMax(width, title->sizeHint().width()));
}

// The special text is shown at the minimum, so a cut-off of 0 reads as "-", meaning no cut-off.
// The box starts disabled because the first filter type, None, uses neither cut-off.
void setupHertzBox(QDoubleSpinBoxWithError* box, const char* name)
{
    box->setObjectName(QString::fromLatin1(name));
    box->setFixedWidth(120);
    box->setEnabled(false);
    box->setRange(0, cutoffCeiling);
    box->setValue(0);
    box->setSpecialValueText(QStringLiteral("-"));
    box->setSuffix(QStringLiteral(" Hz"));
    box->setAlignment(Qt::AlignCenter);
}
} // namespace

// The order matters: resetFilter writes to the editors buildForm makes and formats the name from
// the electrode number, and the slots are connected last so that filling the combo boxes triggers
// none. Index 4 gives number 5, label "E5" and name "Electrode #5".
IntanElectrodeSettingWidget::IntanElectrodeSettingWidget(int electrodeIndex, QWidget* parent) : QWidget(parent)
{
    buildForm();
    mElectrodeNumber = electrodeIndex + 1;
    resetFilter();
    initView();
    initConnections();
}

IntanElectrodeSettingWidget::~IntanElectrodeSettingWidget() = default;

void IntanElectrodeSettingWidget::buildForm()
{
    setObjectName(QStringLiteral("IntanElectrodeSettingWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(1054, 49);
    // The row sits in a titled group: its own texts are plain, its column titles bold.
    setFont(formWidgets::plainFont(font()));
    // As tall as its column titles and editors: a row never grows, nor cuts its titles.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    const QMargins m = row->contentsMargins();
    // Only the top and bottom margins shrink, to keep the stacked rows close together; the left
    // and right ones stay those of the style.
    row->setContentsMargins(m.left(), 2, m.right(), 2);

    // Puts a title above its editor, or above a layout when one is given. The electrode column
    // passes a null editor with its layout, so the layout has to be tested first.
    auto column = [&](QLabel* title, QWidget* editor, QLayout* editorLayout = nullptr) {
        auto* c = new QVBoxLayout;
        c->setSpacing(1);
        c->addWidget(title);
        if (editorLayout)
            c->addLayout(editorLayout);
        else
            c->addWidget(editor, 0, Qt::AlignHCenter);
        row->addLayout(c);
    };

    lb_electrode = columnTitle(this, "lb_electrode", QStringLiteral("Electrode(s) ID"));
    atLeast(lb_electrode, 180);
    electrode_number = formWidgets::label("electrode_number", QStringLiteral("E1"), this);
    electrode_number->setFixedWidth(30);
    electrode_number->setAlignment(Qt::AlignCenter);
    electrode_name = new QLineEdit(QStringLiteral("Electrode #1"), this);
    electrode_name->setObjectName(QStringLiteral("electrode_name"));
    electrode_name->setMinimumWidth(150);
    electrode_name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    electrode_name->setAlignment(Qt::AlignCenter);
    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(1);
    idRow->addWidget(electrode_number);
    idRow->addWidget(electrode_name);
    column(lb_electrode, nullptr, idRow);

    lb_family = columnTitle(this, "lb_family", QStringLiteral("Filter Family"));
    atLeast(lb_family, 120);
    filter_family = new QComboBox(this);
    filter_family->setObjectName(QStringLiteral("filter_family"));
    filter_family->setFixedWidth(120);
    column(lb_family, filter_family);

    lb_type = columnTitle(this, "lb_type", QStringLiteral("Filter Type"));
    atLeast(lb_type, 120);
    filter_type = new QComboBox(this);
    filter_type->setObjectName(QStringLiteral("filter_type"));
    filter_type->setFixedWidth(120);
    column(lb_type, filter_type);

    lb_order = columnTitle(this, "lb_order", QStringLiteral("Filter Order"));
    atLeast(lb_order, 75);
    filter_order = new QSpinBox(this);
    filter_order->setObjectName(QStringLiteral("filter_order"));
    filter_order->setFixedWidth(75);
    // Orders outside 1 to 10 are held to the nearest end by the box, and onFilterOrderChanged
    // relies on that.
    filter_order->setRange(1, 10);
    filter_order->setValue(defaultOrder);
    filter_order->setAlignment(Qt::AlignCenter);
    column(lb_order, filter_order);

    lb_lower = columnTitle(this, "lb_lower", QStringLiteral("Lower Cutoff Freq."));
    atLeast(lb_lower, 120);
    cutoff_low = new QDoubleSpinBoxWithError(this);
    setupHertzBox(cutoff_low, "cutoff_low");
    column(lb_lower, cutoff_low);

    lb_upper = columnTitle(this, "lb_upper", QStringLiteral("Upper Cutoff Freq."));
    atLeast(lb_upper, 120);
    cutoff_high = new QDoubleSpinBoxWithError(this);
    setupHertzBox(cutoff_high, "cutoff_high");
    column(lb_upper, cutoff_high);

    lb_passband = columnTitle(this, "lb_passband", QStringLiteral("Passband Ripple"));
    atLeast(lb_passband, 120);
    passband_ripple = new QDoubleSpinBox(this);
    passband_ripple->setObjectName(QStringLiteral("passband_ripple"));
    passband_ripple->setFixedWidth(120);
    passband_ripple->setEnabled(false);
    // Three decimals have to be set before any ripple is, because the box rounds a value to its
    // decimals when it is set.
    passband_ripple->setDecimals(3);
    passband_ripple->setRange(0, 12);
    passband_ripple->setValue(0);
    passband_ripple->setSpecialValueText(QStringLiteral("-"));
    passband_ripple->setSuffix(QStringLiteral(" dB"));
    passband_ripple->setAlignment(Qt::AlignCenter);
    column(lb_passband, passband_ripple);

    lb_stopband = columnTitle(this, "lb_stopband", QStringLiteral("Stopband Ripple"));
    atLeast(lb_stopband, 120);
    stopband_ripple = new QDoubleSpinBox(this);
    stopband_ripple->setObjectName(QStringLiteral("stopband_ripple"));
    stopband_ripple->setFixedWidth(120);
    stopband_ripple->setEnabled(false);
    // The minimum is 2 and not 0, so "-" appears here at 2 dB. A ripple of 0 therefore cannot be
    // held by the box; onStopbandRippleChanged keeps it in the stored parameters instead.
    stopband_ripple->setRange(2, 60);
    stopband_ripple->setValue(2);
    stopband_ripple->setSpecialValueText(QStringLiteral("-"));
    stopband_ripple->setSuffix(QStringLiteral(" dB"));
    stopband_ripple->setAlignment(Qt::AlignCenter);
    column(lb_stopband, stopband_ripple);
}

void IntanElectrodeSettingWidget::initView()
{
    electrode_number->setText(intanElectrodeLabelFormat.arg(mElectrodeNumber));
    electrode_name->setText(mElectrodeName);
    // The labels are added in the order of the enums and of the name maps, so a combo index can be
    // used directly as a key of intanFilterFamilyMap or intanFilterTypeMap.
    filter_family->clear();
    filter_family->addItems(intanFilterFamilyLabels);
    filter_family->setCurrentIndex(0);
    filter_type->clear();
    filter_type->addItems(intanFilterTypeLabels);
    filter_type->setCurrentIndex(0);
    cutoff_low->setIsMax(false);
    cutoff_high->setIsMax(true);
    cutoff_low->setIsError(false);
    cutoff_high->setIsError(false);
    // Each cut-off box knows the other one, which is how onCutoffFrequencyChanged finds the value
    // to compare with.
    cutoff_low->setAssociate(cutoff_high);
    cutoff_high->setAssociate(cutoff_low);
}

void IntanElectrodeSettingWidget::initConnections()
{
    connect(filter_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanElectrodeSettingWidget::onFilterTypeChanged);
    connect(filter_family, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IntanElectrodeSettingWidget::onFilterFamilyChanged);
    connect(filter_order, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &IntanElectrodeSettingWidget::onFilterOrderChanged);
    // The value is stored before the pair is checked.
    connect(cutoff_low, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanElectrodeSettingWidget::onLowerCutoffFrequencyChanged);
    // Slots of one signal run in the order they were connected, so both store slots have to stay
    // ahead of the check slots below.
    connect(cutoff_high, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanElectrodeSettingWidget::onUpperCutoffFrequencyChanged);
    connect(cutoff_low, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanElectrodeSettingWidget::onCutoffFrequencyChanged);
    connect(cutoff_high, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanElectrodeSettingWidget::onCutoffFrequencyChanged);
    connect(passband_ripple, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanElectrodeSettingWidget::onPassbandRippleChanged);
    connect(stopband_ripple, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &IntanElectrodeSettingWidget::onStopbandRippleChanged);
}

// Sets the editors and the stored values separately, because an editor that already holds its
// default sends no signal, and during construction no slot is connected yet. The combo boxes are
// still empty on that first call, so only the stored names count then.
void IntanElectrodeSettingWidget::resetFilter()
{
    mElectrodeName = intanElectrodeNameFormat.arg(mElectrodeNumber);
    mFilterParams.isActivated = false;
    filter_type->setCurrentIndex(0);
    mFilterParams.filterType = intanFilterTypeMap.value(0);
    filter_family->setCurrentIndex(0);
    mFilterParams.filterFamily = intanFilterFamilyMap.value(0);
    filter_order->setValue(defaultOrder);
    mFilterParams.order = defaultOrder;
    cutoff_low->setValue(0);
    cutoff_high->setValue(0);
    mFilterParams.lowCutoff = 0;
    mFilterParams.highCutoff = 0;
    passband_ripple->setValue(0);
    mFilterParams.passBandRipple = 0;
    stopband_ripple->setValue(0); // takes its minimum
    // Has to follow the box: if that held 30, setting 0 moves it to 2 and the slot stores 2, which
    // this line turns into 0.
    mFilterParams.stopBandRipple = 0;
    mFilterParams.samplingRate = defaultSamplingRate;
}

// Changing the index runs onFilterTypeChanged, which also enables and clears the cut-off boxes.
// The name is stored here as well, for the case where the index was already selected and no signal
// comes.
void IntanElectrodeSettingWidget::setFilterTypeIndex(int index)
{
    filter_type->setCurrentIndex(index);
    mFilterParams.filterType = intanFilterTypeMap.value(index);
}

void IntanElectrodeSettingWidget::setFilterFamilyIndex(int index)
{
    filter_family->setCurrentIndex(index);
    mFilterParams.filterFamily = intanFilterFamilyMap.value(index);
}

// Only the stored parameter changes; the limits of the cut-off boxes are moved separately by
// setCutoffMaximum.
void IntanElectrodeSettingWidget::setSamplingRate(double hz)
{
    mFilterParams.samplingRate = hz;
}

// A value above the new maximum is pulled down to it and the slots store the result; raising the
// maximum later does not bring the old value back. A band of 3000 to 4000 Hz limited to 500
// becomes 500 and 500, which the check marks as an error because the two are equal.
void IntanElectrodeSettingWidget::setCutoffMaximum(double hz)
{
    cutoff_low->setMaximum(hz);
    cutoff_high->setMaximum(hz);
}

// Lets a stack of rows show the column titles once, above its first visible row.
void IntanElectrodeSettingWidget::setHeaderHidden(bool hidden)
{
    for (QLabel* title : {lb_electrode, lb_family, lb_type, lb_order, lb_lower, lb_upper, lb_passband, lb_stopband})
        title->setHidden(hidden);
}

bool IntanElectrodeSettingWidget::isCutoffValid() const
{
    // Only the upper box is asked, so the answer relies on the two boxes sharing one error state,
    // as the class comment describes.
    return !cutoff_high->isError();
}

// A cut-off the type does not use is disabled and set to 0. If that changes the box, its slot
// stores the 0, so no old frequency stays in the parameters. isActivated is true for the four real
// filter types and false for None.
void IntanElectrodeSettingWidget::onFilterTypeChanged(int index)
{
    switch (index) {
    case BandPass:
    case BandStop:
        cutoff_low->setEnabled(true);
        cutoff_high->setEnabled(true);
        mFilterParams.isActivated = true;
        break;
    case LowPass:
        cutoff_low->setEnabled(false);
        cutoff_low->setValue(0);
        cutoff_high->setEnabled(true);
        mFilterParams.isActivated = true;
        break;
    case HighPass:
        cutoff_low->setEnabled(true);
        cutoff_high->setEnabled(false);
        cutoff_high->setValue(0);
        mFilterParams.isActivated = true;
        break;
    default:
        cutoff_low->setEnabled(false);
        cutoff_low->setValue(0);
        cutoff_high->setEnabled(false);
        cutoff_high->setValue(0);
        mFilterParams.isActivated = false;
        break;
    }
    mFilterParams.filterType = intanFilterTypeMap.value(index);
}

void IntanElectrodeSettingWidget::onFilterFamilyChanged(int index)
{
    switch (index) {
    case ChebyshevI:
        passband_ripple->setEnabled(true);
        stopband_ripple->setEnabled(false);
        stopband_ripple->setValue(0);
        break;
    case ChebyshevII:
        passband_ripple->setEnabled(false);
        passband_ripple->setValue(0);
        stopband_ripple->setEnabled(true);
        break;
    default:
        passband_ripple->setEnabled(false);
        passband_ripple->setValue(0);
        stopband_ripple->setEnabled(false);
        stopband_ripple->setValue(0);
        break;
    }
    mFilterParams.filterFamily = intanFilterFamilyMap.value(index);
}

void IntanElectrodeSettingWidget::onFilterOrderChanged(int value)
{
    // Setting the value and reading it back limits it: 15 becomes 10. The change may call this
    // slot again with 10, but the box then holds that already and sends nothing more, so the calls
    // end there.
    filter_order->setValue(value);
    mFilterParams.order = filter_order->value();
}

// The stored values are what the boxes hold: a value beyond a box's range is held to it.
void IntanElectrodeSettingWidget::onLowerCutoffFrequencyChanged(double value)
{
    cutoff_low->setValue(value);
    mFilterParams.lowCutoff = cutoff_low->value();
}

void IntanElectrodeSettingWidget::onUpperCutoffFrequencyChanged(double value)
{
    // The box's maximum depends on the sampling rate, so with a limit of 500 a value of 3000 is
    // stored as 500.
    cutoff_high->setValue(value);
    mFilterParams.highCutoff = cutoff_high->value();
}

void IntanElectrodeSettingWidget::onPassbandRippleChanged(double value)
{
    passband_ripple->setValue(value);
    // Reading back also rounds to the box's three decimals, so 0.0124 is stored as 0.012.
    mFilterParams.passBandRipple = passband_ripple->value();
}

void IntanElectrodeSettingWidget::onStopbandRippleChanged(double value)
{
    stopband_ripple->setValue(value);
    // A value below the minimum is stored as given, unlike in the other slots: 0 stays 0 although
    // the box shows its minimum of 2. Values from 2 upward are stored as the box holds them, so 70
    // becomes 60.
    mFilterParams.stopBandRipple = value < stopband_ripple->minimum() ? value : stopband_ripple->value();
}

// Judges the box that sent the signal against its partner, so it works only as a slot; a direct
// call has no sender and returns.
void IntanElectrodeSettingWidget::onCutoffFrequencyChanged(double value)
{
    auto* box = qobject_cast<QDoubleSpinBoxWithError*>(sender());
    if (!box || !box->getAssociate())
        return;
    const double other = box->getAssociate()->value();
    const int type = filter_type->currentIndex();
    bool error = false;
    // The upper cut-off is wrong below the lower one or equal to it, except that both may be 0
    // when the type is not low-pass. The lower one is wrong above the upper one, except for
    // high-pass, whose upper box is held at 0. For a band, 300 and 300 is an error, while 0 and 0
    // is not.
    if (box->isMax())
        error = value < other || (value == other && (value != 0 || type == LowPass));
    else
        error = (value > other && type != HighPass) || (value == other && value != 0);
    box->setIsError(error);
}
