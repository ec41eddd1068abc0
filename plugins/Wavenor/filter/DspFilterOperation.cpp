/*
 * Ties the filter form to the filter run. The constructor and readOptions copy the widgets into
 * mParams, and compute filters with that copy, so an edit made after readOptions does not change a
 * run. Edits go through onValueChange, which checks the cut-offs and redraws the response, and a
 * change of type or of the chosen traces also renews the announced result names. compute passes
 * the traces to DspFilterFactory::process, keeps an empty series for each refused trace and
 * reports the refusals, then saves the results when they came from a file.
 */
#include "plugins/Wavenor/filter/DspFilterOperation.h"

#include "common/Prompt.h"
#include "plugins/Wavenor/filter/ResponsePlot.h"

#include "ui_DspFilterOptionWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include "common/HandOver.h"

namespace {
const QString kApplying = QStringLiteral("Applying Filter...");
const QString kDone = QStringLiteral("Done");

// One entry of the rate box: text is the label and hertz goes in as the item's data, which
// formParam reads back. The two differ because the label is rounded, as with "1.0 kSps *C" and
// 1008.
struct RateChoice
{
    const char* text;
    int hertz;
};
// The console's sampling rates; the response is drawn for the chosen one.
const RateChoice kRates[] = {
    {"0.3 kSps *C", 372}, {"1.0 kSps *C", 1008}, {"2.5 kSps *C", 2534}, {"6.0 kSps *C", 6041}, {"12.0 kSps *C", 12166},
};
// Position in kRates, here 12166 Hz. The rate box is hidden, so this choice sets the maximum of
// both cut-off boxes: 12166 / 2 = 6083 Hz. Whether a cut-off suits a trace is decided later, from
// the trace's measured rate.
constexpr int kDefaultRateIndex = 4;
// Position in DspFilterFactory::typeNames(), so it has to follow any change in the order of that
// list.
constexpr int kDefaultTypeIndex = 2; // "LowPass"
} // namespace

// Fills the form before connecting its signals, so that adding items and setting the current index
// does not run the slots on a half-built form. The state those slots would have set is made by the
// one direct call of updateFrequencyControls.
DspFilterOperation::DspFilterOperation(QObject* parent)
    : TracesOperation(parent), ui(new Ui::DspFilterOptionWidget), mWidget(new QWidget)
{
    ui->setupUi(mWidget);
    mIsFormReady = false;
    mLowHint = lowHint;
    mHighHint = highHint;
    mResponsePlot = ui->qcp_response;

    QCPAxis* x = mResponsePlot->xAxis;
    // A logarithmic axis cannot hold 0, so the range starts at 1 Hz. plotResponse sets both ranges
    // again with each drawing.
    x->setRange(1.0, 12000.0);
    x->setScaleType(QCPAxis::stLogarithmic);
    x->setTicker(QSharedPointer<QCPAxisTickerLog>::create());
    mResponsePlot->yAxis->setRange(-100.0, 1.0);
    x->setLabel(QStringLiteral("Frequency [ Hz ]"));
    mResponsePlot->yAxis->setLabel(QStringLiteral("Gain [ dB ]"));

    // Files of a batch one after another: the form's model and loader serve one at a time.
    mRunsConcurrently = false;
    mBatchCapable = true;

    for (const RateChoice& rate : kRates)
        ui->cb_samplingRate->addItem(QString::fromLatin1(rate.text), rate.hertz);
    ui->cb_samplingRate->setCurrentIndex(kDefaultRateIndex);
    ui->cb_samplingRate->hide();
    ui->label_7->hide();
    ui->cb_FilterName->addItems(DspFilterFactory::familyNames());
    ui->cb_type->addItems(DspFilterFactory::typeNames());
    ui->cb_type->setCurrentIndex(kDefaultTypeIndex);
    // Hidden boxes still count: formParams reads the order, the ripples and the family from them,
    // so they filter with the values the form was built with. The casts give the braced list the
    // single element type that the loop needs.
    for (QWidget* hidden : {static_cast<QWidget*>(ui->dsb_passRipple), static_cast<QWidget*>(ui->lb_passRipple),
                            static_cast<QWidget*>(ui->dsb_stopRipple), static_cast<QWidget*>(ui->lb_stopRipple),
                            static_cast<QWidget*>(ui->label_2), static_cast<QWidget*>(ui->lb_order),
                            static_cast<QWidget*>(ui->sb_order), static_cast<QWidget*>(ui->cb_FilterName)})
        hidden->hide();
    // Has to be set before the next call, which ends in onValueChange: that first pass limits the
    // cut-off boxes and draws the first curve, and with the flag still false it would leave the
    // plot empty.
    mIsFormReady = true;
    updateFrequencyControls();

    connect(ui->cb_samplingRate, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DspFilterOperation::onValueChange);
    for (QDoubleSpinBox* box : {ui->dsb_low, ui->dsb_high, ui->dsb_passRipple, ui->dsb_stopRipple})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &DspFilterOperation::onValueChange);
    connect(ui->sb_order, qOverload<int>(&QSpinBox::valueChanged), this, &DspFilterOperation::onValueChange);
    // Two slots hang on the type box and run in the order of connection: first the cut-off boxes
    // and the curve are brought up to date, then the result names are announced with the new type.
    connect(ui->cb_type, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &DspFilterOperation::updateFrequencyControls);
    connect(ui->cb_type, qOverload<int>(&QComboBox::currentIndexChanged), this, &DspFilterOperation::onHeaderSelected);
    connect(ui->list_Frames, &QListWidget::itemSelectionChanged, this, &DspFilterOperation::onHeaderSelected);
    connect(ui->cb_FilterName, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { onFilterNameChange(ui->cb_FilterName->currentText()); });

    // A run without readOptions still filters with what the form shows.
    mParams = formParams();
    mSuffix = mParams.type;
    connectLoader(false);
}

// ui is only a set of pointers to the widgets. The widgets, the response plot among them, belong
// to mWidget, which is released separately.
DspFilterOperation::~DspFilterOperation()
{
    delete ui;
    releaseWidget(mWidget);
}

// Also reads boxes that are disabled or hidden. That does no harm to the cut-offs, since the
// design uses just those its type needs: a low-pass ignores the value left in the low box.
DspFilterFactory::DspFilterParam DspFilterOperation::formParams() const
{
    return filterform::formParam(*ui, ui->cb_FilterName);
}

QWidget* DspFilterOperation::optionsWidget()
{
    offerHeaders(ui->list_Frames);
    return mWidget;
}

void DspFilterOperation::setHeaders(QStringList headers)
{
    setOfferedHeaders(ui->list_Frames, headers);
}

// Takes the snapshot that compute works from. Widgets may be touched on the GUI thread only, while
// compute runs on a worker, so what a run needs from the form has to be copied here.
void DspFilterOperation::readOptions()
{
    takeChosenTraces(ui->list_Frames);
    mParams = formParams();
    mSuffix = mParams.type;
}

// Enables the boxes the type uses: a low-pass has only the high value, a high-pass only the low
// one, and the two band types have both.
void DspFilterOperation::updateFrequencyControls()
{
    const QString type = ui->cb_type->currentText();
    if (type == DspFilterFactory::lowPassTypeName) {
        ui->lb_warning->setText(mHighHint);
        ui->dsb_low->setEnabled(false);
        ui->dsb_high->setEnabled(true);
    } else if (type == DspFilterFactory::highPassTypeName) {
        ui->lb_warning->setText(mLowHint);
        ui->dsb_low->setEnabled(true);
        ui->dsb_high->setEnabled(false);
    } else {
        ui->lb_warning->setText(QString());
        ui->dsb_low->setEnabled(true);
        ui->dsb_high->setEnabled(true);
    }
    // The hint wraps: at its narrowest it keeps the height of all its lines.
    ui->lb_warning->setMinimumHeight(ui->lb_warning->heightForWidth(ui->lb_warning->minimumWidth()));
    // The same numbers can be valid for one type and not for another, so the check and the curve
    // are renewed. With low 500 and high 300, a low-pass is drawn but a band-pass is refused.
    onValueChange();
}

// Checks the limits before drawing. While the values are invalid the method stops here, so the
// plot and the slope label keep what they showed for the last valid values.
void DspFilterOperation::onValueChange()
{
    const double rate = ui->cb_samplingRate->currentData().toDouble();
    if (filterform::hasInvalidCutoff(ui->dsb_low, ui->dsb_high, rate, ui->cb_type->currentText()))
        return;
    const DspFilterFactory::DspFilterParam p = formParams();
    if (mIsFormReady)
        filterform::plotResponse(mResponsePlot, p);
    // A Butterworth filter falls by 20 dB per decade for each order, so order 10 shows 200. For
    // the other families the label keeps its last text.
    if (p.family == DspFilterFactory::butterworthName)
        ui->lb_slope->setText(QString::number(p.order * 20));
}

// Shows the ripple box that the family's design takes: pass band for ChebyshevI, stop band for
// ChebyshevII, none for the other two. An unknown name leaves the boxes as they are.
void DspFilterOperation::onFilterNameChange(const QString& filterName)
{
    if (filterName == DspFilterFactory::butterworthName || filterName == DspFilterFactory::besselName) {
        ui->dsb_passRipple->hide();
        ui->lb_passRipple->hide();
        ui->dsb_stopRipple->hide();
        ui->lb_stopRipple->hide();
    } else if (filterName == DspFilterFactory::chebyshevIName) {
        ui->dsb_passRipple->show();
        ui->lb_passRipple->show();
        ui->dsb_stopRipple->hide();
        ui->lb_stopRipple->hide();
    } else if (filterName == DspFilterFactory::chebyshevIIName) {
        ui->dsb_passRipple->hide();
        ui->lb_passRipple->hide();
        ui->dsb_stopRipple->show();
        ui->lb_stopRipple->show();
    }
}

void DspFilterOperation::onHeaderSelected()
{
    changeResultHeader();
}

// Sets mSuffix from the live form, so it can run ahead of mParams until the next readOptions.
void DspFilterOperation::changeResultHeader()
{
    // The results are stored and shown as "<header> <type>", so that is what the next step
    // of a workflow is offered and later looks for.
    mSuffix = formParams().type;
    announceChosenHeaders(ui->list_Frames);
}

// Runs one filter pass over the chosen traces. A null or empty map, or a run already under way,
// returns before anything is reported.
void DspFilterOperation::compute(DataSeries::DataMapPtr traces)
{
    if (!traces || traces->isEmpty() || isBusy())
        return;
    reportBusy(kApplying);
    mData.headers = mIsFromFile ? mSelectedHeaders : mTracesToProcess;
    if (!checkSelectedHeaders(traces)) {
        // This way out calls neither reportCanceled nor reportFinished, so the busy flag is
        // cleared by hand; left set, it would make the isBusy test above turn away the next run.
        mBusy.store(false);
        return;
    }
    QList<DspFilterFactory::RefusedTrace> refused;
    // A refused trace leaves an empty series at its place, so the results stay in step with
    // mData.headers. A header the map lacks would give no entry and shift those after it, which is
    // why the headers are checked first.
    mData.series = DspFilterFactory::process(mParams, traces, mData.headers, &refused);
    // Taken from mParams and not from mSuffix, which a change in the form can alter while the run
    // is going on.
    mData.suffix = mParams.type;
    // process is not told of a cancel, so the request is looked at once it has returned. A
    // canceled run reports no refusals and saves nothing.
    if (isCanceled()) {
        reportCanceled();
        return;
    }
    // Refusals do not end the run: in a batch the file is reported as failed and is still saved
    // with the traces that could be filtered.
    if (!refused.isEmpty())
        reportRefusals(refused);
    if (mIsFromFile)
        saveResults();
    reportFinished(kDone);
}

// Builds one heading and one line per refused trace. A single cut-off refusal is enough for the
// cut-off heading, even when other traces were refused for other reasons.
QString DspFilterOperation::refusalMessage(const QList<DspFilterFactory::RefusedTrace>& refused)
{
    bool cutoff = false;
    for (const DspFilterFactory::RefusedTrace& r : refused)
        cutoff = cutoff || r.reason == DspFilterFactory::Refusal::CutoffTooHigh;
    QString text = cutoff ? QStringLiteral("<b>Cutoff Frequency Too High</b>") : QStringLiteral("<b>Trace(s) not filtered</b>");
    text += QStringLiteral("<br>");
    for (const DspFilterFactory::RefusedTrace& r : refused) {
        // The header is escaped because the message is HTML, where a "<" in a trace name would be
        // taken for a tag. Both texts go into one arg call, so a "%2" inside a header is not
        // replaced.
        text += QStringLiteral("%1: %2").arg(r.header.toHtmlEscaped(), DspFilterFactory::refusalText(r.reason));
        // A rate of 0 means that it could not be measured, and is left out. Six digits turn
        // 12165.98 into 12166.
        if (r.samplingRate > 0.0)
            text += QStringLiteral(" (sampling rate %1 Hz)").arg(r.samplingRate, 0, 'g', 6);
        text += QStringLiteral("<br>");
    }
    return text;
}

// Logs each refused trace, then tells the user once, by whichever way fits the run.
void DspFilterOperation::reportRefusals(const QList<DspFilterFactory::RefusedTrace>& refused)
{
    for (const DspFilterFactory::RefusedTrace& r : refused)
        qWarning() << Q_FUNC_INFO << "not filtered:" << r.header << DspFilterFactory::refusalText(r.reason);
    // A batch shows no dialog, which would hold up the files still waiting: the whole file gets
    // one entry, however many of its traces were refused.
    if (mIsFromFile) {
        emit sendErrorFile(mData.filePath, refusalTag);
        return;
    }
    // This runs on a worker: the message waits for the GUI thread, and does not depend on
    // this operation still being there when it is shown.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const QString text = refusalMessage(refused);
    QMetaObject::invokeMethod(
        app, handOver::posted([text] { Prompt::warning(nullptr, errorTitle, text); }), Qt::QueuedConnection);
}
