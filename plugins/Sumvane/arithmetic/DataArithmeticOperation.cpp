/*
 * Calculates one or two new traces from pairs of existing ones, each pair scaled by two constants
 * and joined by an arithmetic operation. The form's signals copy each choice into a member and
 * refresh the result names; compute then works from those members and the given traces, not from
 * the widgets. It checks that the needed traces exist, has calculateResult append each result to
 * mData.series, and then either leaves the results there with their names or, for a file, passes
 * them through the model to be written. Problems go through report or sendErrorFile, depending on
 * where the traces came from.
 */
#include "plugins/Sumvane/arithmetic/DataArithmeticOperation.h"

#include "common/FreeNames.h"
#include "common/Prompt.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceProcessor.h"
#include "plugins/Sumvane/arithmetic/ArithmeticOperations.h"
#include "plugins/Sumvane/arithmetic/PluginComboBox.h"

#include "ui_ArithmeticOptionsWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QThread>

namespace {
const QString kApplying = QStringLiteral("Applying Arithmetic Operation...");
const QString kDone = QStringLiteral("Done");
// The tag for a missing trace, as opposed to timeBaseTag for a pair whose times do not match.
const QString kHeaderTag = QStringLiteral("header");
} // namespace

DataArithmeticOperation::DataArithmeticOperation(QObject* parent)
    : TracesOperation(parent), mForm(new Ui::ArithmeticOptionsWidget), mWidget(new QWidget)
{
    mFactory = new OperationFactory(this);
    mBatchCapable = true;
    mRunsConcurrently = false;
    mExtraCalculation = false;
    mSuffix = resultName;
    mForm->setupUi(mWidget);

    // The boxes are filled before connectForm, so no slot runs on a half-built object. The members
    // those slots would have set are therefore given their values by hand below.
    mForm->cb_operation->clear();
    mForm->cb_operation->addItems(mFactory->symbols());
    mForm->cb_operation_2->clear();
    mForm->cb_operation_2->addItems(mFactory->symbols());
    for (QComboBox* box : {mForm->cb_operand_1, mForm->cb_operand_2, mForm->cb_operand_3, mForm->cb_operand_4,
                           mForm->cb_operation, mForm->cb_operation_2})
        centerPluginComboBox(box);
    // The second calculation starts hidden together with its button; batchOptionsWidget is what
    // brings the button up.
    mForm->pb_extraOperation->hide();
    setExtraCalculationVisible(false);
    // Has to agree with the first entry of symbols(), which is "-" and is what both boxes show
    // after being filled. If that order changes, the form would show one operation and calculate
    // another until the user picks one.
    mOperation = QStringLiteral("-");
    mOperation2 = QStringLiteral("-");
    mArithmetic = mFactory->operationForSymbol(mOperation);
    mArithmetic2 = mFactory->operationForSymbol(mOperation2);
    mConstantOne = mForm->dsb_mul1->value();
    mConstantTwo = mForm->dsb_mul2->value();
    mConstantThree = mForm->dsb_mul3->value();
    mConstantFour = mForm->dsb_mul4->value();
    mForm->line_outputName->setEnabled(false);
    mForm->line_outputName2->setEnabled(false);
    connectForm();
    connectLoader(false);
}

DataArithmeticOperation::~DataArithmeticOperation()
{
    // The form object holds only pointers to the widgets, so it is deleted apart from mWidget,
    // under which they were built.
    delete mForm;
    releaseWidget(mWidget);
}

void DataArithmeticOperation::connectForm()
{
    // Passes on the text of the new entry instead of its index, since operands and operations are
    // looked up by text. An emptied box reports index -1, which reaches the slot as an empty
    // string.
    auto text = [](QComboBox* box, auto slot, DataArithmeticOperation* self) {
        QObject::connect(box, qOverload<int>(&QComboBox::currentIndexChanged), self,
                         [box, slot, self] { (self->*slot)(box->currentText()); });
    };
    text(mForm->cb_operand_1, &DataArithmeticOperation::setOperandOne, this);
    text(mForm->cb_operand_2, &DataArithmeticOperation::setOperandTwo, this);
    text(mForm->cb_operation, &DataArithmeticOperation::setOperation, this);
    connect(mForm->pb_extraOperation, &QPushButton::clicked, this, &DataArithmeticOperation::onExtraOperationClicked);
    text(mForm->cb_operand_3, &DataArithmeticOperation::setOperandThree, this);
    text(mForm->cb_operand_4, &DataArithmeticOperation::setOperandFour, this);
    text(mForm->cb_operation_2, &DataArithmeticOperation::setOperation2, this);
    connect(mForm->dsb_mul1, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &DataArithmeticOperation::setConstantOne);
    connect(mForm->dsb_mul2, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &DataArithmeticOperation::setConstantTwo);
    connect(mForm->dsb_mul3, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &DataArithmeticOperation::setConstantThree);
    connect(mForm->dsb_mul4, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &DataArithmeticOperation::setConstantFour);
    // editingFinished comes from the user's editing and not from setText, so the names that
    // updateOutputName writes into the field do not come back through this slot.
    connect(mForm->line_outputName, &QLineEdit::editingFinished, this, &DataArithmeticOperation::onOutputNameTextChanged);
    connect(mForm->line_outputName2, &QLineEdit::editingFinished, this,
            &DataArithmeticOperation::onOutputNameTextChanged2);
    connect(mForm->cb_modifyName, &QCheckBox::toggled, this, &DataArithmeticOperation::onModifyToggled);
    connect(mForm->cb_modifyName2, &QCheckBox::toggled, this, &DataArithmeticOperation::onModifyToggled2);
}

void DataArithmeticOperation::setExtraCalculationVisible(bool visible)
{
    for (QWidget* w : {static_cast<QWidget*>(mForm->cb_operand_3), static_cast<QWidget*>(mForm->cb_operand_4),
                       static_cast<QWidget*>(mForm->cb_operation_2), static_cast<QWidget*>(mForm->label_4),
                       static_cast<QWidget*>(mForm->label_5), static_cast<QWidget*>(mForm->label_6),
                       static_cast<QWidget*>(mForm->dsb_mul3), static_cast<QWidget*>(mForm->dsb_mul4),
                       static_cast<QWidget*>(mForm->lb_outputName2), static_cast<QWidget*>(mForm->line_outputName2),
                       static_cast<QWidget*>(mForm->cb_modifyName2)})
        w->setVisible(visible);
}

// Both steps reach the operand slots: clear() sets the operand to an empty string and addItems()
// then selects the first header. Earlier choices are lost; with headers "A" and "B" all four
// operands end up as "A".
void DataArithmeticOperation::fillOperands(const QStringList& headers)
{
    for (QComboBox* box : {mForm->cb_operand_1, mForm->cb_operand_2, mForm->cb_operand_3, mForm->cb_operand_4}) {
        box->clear();
        box->addItems(headers);
    }
}

// Refills the operand boxes on each call, so a caller gets a form that is back at the first trace.
QWidget* DataArithmeticOperation::optionsWidget()
{
    fillOperands(mTracesToProcess);
    return mWidget;
}

QWidget* DataArithmeticOperation::batchOptionsWidget()
{
    mForm->pb_extraOperation->setVisible(true);
    return optionsWidget();
}

void DataArithmeticOperation::setHeaders(QStringList headers)
{
    mTracesToProcess = headers;
    fillOperands(headers);
}

void DataArithmeticOperation::setOperandOne(const QString& operand)
{
    mOperandOne = operand;
    updateResultHeaders();
    updateOutputName(1);
}

void DataArithmeticOperation::setOperandTwo(const QString& operand)
{
    mOperandTwo = operand;
    updateResultHeaders();
    updateOutputName(1);
}

void DataArithmeticOperation::setOperation(const QString& symbol)
{
    mOperation = symbol;
    // Null for a symbol the factory does not know, an empty one included; compute checks for that
    // before using it.
    mArithmetic = mFactory->operationForSymbol(symbol);
    updateResultHeaders();
    updateOutputName(1);
}

void DataArithmeticOperation::onExtraOperationClicked()
{
    mExtraCalculation = !mExtraCalculation;
    setExtraCalculationVisible(mExtraCalculation);
    mForm->pb_extraOperation->setText(mExtraCalculation ? QStringLiteral("Remove Extra Calculation")
                                                        : QStringLiteral("Add Calculation"));
}

void DataArithmeticOperation::setOperandThree(const QString& operand)
{
    mOperandThree = operand;
    updateResultHeaders();
    updateOutputName(2);
}

void DataArithmeticOperation::setOperandFour(const QString& operand)
{
    mOperandFour = operand;
    updateResultHeaders();
    updateOutputName(2);
}

void DataArithmeticOperation::setOperation2(const QString& symbol)
{
    mOperation2 = symbol;
    mArithmetic2 = mFactory->operationForSymbol(symbol);
    updateResultHeaders();
    updateOutputName(2);
}

void DataArithmeticOperation::setConstantOne(double constant)
{
    mConstantOne = constant;
    updateResultHeaders();
    updateOutputName(1);
}

void DataArithmeticOperation::setConstantTwo(double constant)
{
    mConstantTwo = constant;
    updateResultHeaders();
    updateOutputName(1);
}

void DataArithmeticOperation::setConstantThree(double constant)
{
    mConstantThree = constant;
    updateResultHeaders();
    updateOutputName(2);
}

void DataArithmeticOperation::setConstantFour(double constant)
{
    mConstantFour = constant;
    updateResultHeaders();
    updateOutputName(2);
}

void DataArithmeticOperation::onOutputNameTextChanged()
{
    mOutputName = mForm->line_outputName->text();
}

void DataArithmeticOperation::onOutputNameTextChanged2()
{
    mOutputName2 = mForm->line_outputName2->text();
}

void DataArithmeticOperation::onModifyToggled(bool checked)
{
    mForm->line_outputName->setEnabled(checked);
}

void DataArithmeticOperation::onModifyToggled2(bool checked)
{
    mForm->line_outputName2->setEnabled(checked);
}

// Rebuilds the result names and the list of chosen traces from the members. With an operand of the
// first pair empty, as happens while the boxes are being refilled, the chosen list stays empty,
// the previous result names remain and no signal goes out.
void DataArithmeticOperation::updateResultHeaders()
{
    mSelectedHeaders.clear();
    if (mOperandOne.isEmpty() || mOperandTwo.isEmpty())
        return;
    // The order of the arguments is fixed by the pattern: operand, its constant, symbol, operand,
    // its constant. updateOutputName fills the same pattern in the same order, so the announced
    // name and the default output name agree; change them together.
    QStringList names{arithmeticResultNamePattern.arg(mOperandOne)
                          .arg(mConstantOne)
                          .arg(mOperation)
                          .arg(mOperandTwo)
                          .arg(mConstantTwo)};
    mSelectedHeaders << mOperandOne << mOperandTwo;
    if (mExtraCalculation) {
        names << arithmeticResultNamePattern.arg(mOperandThree)
                     .arg(mConstantThree)
                     .arg(mOperation2)
                     .arg(mOperandFour)
                     .arg(mConstantFour);
        mSelectedHeaders << mOperandThree << mOperandFour;
    }
    mResultHeaders = names;
    emit resultHeadersChanged(names);
}

// Takes 1 for the first pair and 2 for the second; other numbers do nothing. A ticked modify box
// means the name belongs to the user, so later changes of operand, constant or operation leave it
// as it is.
void DataArithmeticOperation::updateOutputName(int calculation)
{
    if (calculation == 1) {
        if (mForm->cb_modifyName->isChecked())
            return;
        // The member is set directly, as setText does not trigger the slot that reads the field.
        mOutputName =
            arithmeticResultNamePattern.arg(mOperandOne).arg(mConstantOne).arg(mOperation).arg(mOperandTwo).arg(mConstantTwo);
        mForm->line_outputName->setText(mOutputName);
    } else if (calculation == 2) {
        if (mForm->cb_modifyName2->isChecked())
            return;
        mOutputName2 = arithmeticResultNamePattern.arg(mOperandThree)
                           .arg(mConstantThree)
                           .arg(mOperation2)
                           .arg(mOperandFour)
                           .arg(mConstantFour);
        mForm->line_outputName2->setText(mOutputName2);
    }
}

// Reads the operands as they are now, with the second pair only while the extra calculation is on.
// A trace may appear twice, which does no harm to the lookup in hasHeaders.
QStringList DataArithmeticOperation::requiredHeaders() const
{
    QStringList headers{mOperandOne, mOperandTwo};
    if (mExtraCalculation)
        headers << mOperandThree << mOperandFour;
    return headers;
}

// Stops at the first missing trace, so one problem gives one message however many are missing. A
// null map counts as missing every header.
bool DataArithmeticOperation::hasHeaders(DataSeries::DataMapPtr traces, const QStringList& headers)
{
    for (const QString& header : headers) {
        if (!traces || !traces->contains(header)) {
            mIsResultValid = false;
            if (mIsFromFile)
                emit sendErrorFile(mData.filePath, kHeaderTag);
            else
                report(kHeaderTag, QStringLiteral("<b>Trace not found</b><br>%1").arg(header.toHtmlEscaped()));
            return false;
        }
    }
    return true;
}

void DataArithmeticOperation::report(const QString& tag, const QString& text)
{
    qWarning() << Q_FUNC_INFO << tag << text;
    // For a file only the path and the tag are sent on; the full text goes to the log alone.
    if (mIsFromFile) {
        emit sendErrorFile(mData.filePath, tag);
        return;
    }
    // Runs on a worker: the message waits for the GUI thread.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [text] { Prompt::warning(nullptr, QStringLiteral("Error"), text); }, Qt::QueuedConnection);
}

// Returns true exactly when it has appended a result to mData.series, and compute relies on this
// to keep names and results in step. Both names must already have been found by hasHeaders, since
// the pointers are dereferenced without a further check.
bool DataArithmeticOperation::calculateResult(const QString& a, const QString& b, double c1, double c2,
                                              Analysis::ArithmeticOperation* arithmetic, const QString& outputName)
{
    const DataSeries* seriesA = mData.dataMap->value(a);
    const DataSeries* seriesB = mData.dataMap->value(b);
    // The inputs are read where they lie and the result is built once and moved into the
    // list: for traces of 10^7 points each copy costs as much as the calculation.
    bool paired = false;
    // With "-", constants 2 and 1 and values 5 and 3, a point becomes 2 x 5 - 1 x 3 = 7. If A has
    // 11 points from 0 to 1 s, paired stays true while each pair lies within 0.5 x 1 / 10 = 0.05
    // s. An empty trace also counts as paired and gives an empty result.
    QVector<QCPGraphData> points = arithmetic->calculate(*seriesA, *seriesB, c1, c2, paired);
    if (!paired) {
        report(timeBaseTag, QStringLiteral("<b>Traces on different time bases</b><br>%1 and %2 were not combined.")
                                .arg(a.toHtmlEscaped(), b.toHtmlEscaped()));
        return false;
    }
    DataSeries result;
    result.setData(std::move(points));
    // Asked of the result, because points has been moved from by now.
    const int count = result.size();
    result.setHeader(outputName);
    result.setNames(outputName, outputName); // the stored group and trace name
    // The device the result comes from: A's.
    QString device = seriesA->getGroupName();
    // Without a group name on A, the output name decides: one containing "Antenna", in upper or
    // lower case, gets its own device name, others fall under "Console".
    if (device.isEmpty())
        device = outputName.contains(QLatin1String("Antenna"), Qt::CaseInsensitive) ? outputName + QStringLiteral(" device")
                                                                                    : QStringLiteral("Console");
    result.setGroupName(device);
    // Fewer points than A (a shorter B): the result's times are a time base of their own.
    result.setTimeAxisHeader(count == seriesA->size()
                                 ? seriesA->getTimeAxisHeader()
                                 : QStringLiteral("Time(s) %1").arg(outputName));
    mData.series.append(std::move(result));
    return true;
}

// The traces are stored in mData first, as calculateResult reads them from there. Results of an
// earlier run are dropped before the first calculation; cancelling is looked at after each one.
void DataArithmeticOperation::compute(DataSeries::DataMapPtr traces)
{
    if (!traces || traces->isEmpty())
        return;
    reportBusy(kApplying);
    mData.dataMap = traces;
    if (!mArithmetic || !hasHeaders(traces, requiredHeaders()) || (mExtraCalculation && !mArithmetic2)) {
        mBusy.store(false);
        return;
    }
    mData.series.clear();
    QStringList names;
    // A name is added only for a result that was appended, so names.at(i) belongs to series.at(i).
    // If the first pair is refused and the second succeeds, both lists hold just the second at
    // index 0.
    if (calculateResult(mOperandOne, mOperandTwo, mConstantOne, mConstantTwo, mArithmetic, mOutputName))
        names << mOutputName;
    if (isCanceled())
        return;
    // Works on the input traces like the first pair; the first result goes to mData.series and not
    // into the map, so it cannot be an operand here.
    if (mExtraCalculation
        && calculateResult(mOperandThree, mOperandFour, mConstantThree, mConstantFour, mArithmetic2, mOutputName2))
        names << mOutputName2;
    if (isCanceled())
        return;
    mData.headers.clear();
    if (!mIsFromFile)
        mData.headers = names;
    mData.suffix = resultName;
    if (mIsFromFile)
        saveCalculatedTraces(names);
    else
        mData.suffix.clear(); // each result is added under its output name alone
    reportFinished(kDone);
}

// Puts the results into the model and writes those that were stored, under the keys the model gave
// them.
void DataArithmeticOperation::saveCalculatedTraces(const QStringList& names)
{
    // Cleared first, so that a run that writes nothing does not leave the path of an earlier file
    // behind.
    mWrittenPath.clear();
    mIsLoading.store(true);
    QStringList stored;
    for (int i = 0; i < mData.series.size() && i < names.size(); ++i) {
        // A copy, so the renaming below leaves the entry in mData.series as it is.
        DataSeries result = mData.series.at(i);
        // An empty result, as from an empty input trace, is not stored and gets no column.
        if (result.size() == 0)
            continue;
        result.setHeader(names.at(i));
        result.setNames(names.at(i), names.at(i));
        // The key the model stores it under (it keeps keys unique).
        const QStringList before = mModel->getHeaders();
        mModel->addDataSeries(result);
        for (const QString& key : mModel->getHeaders()) {
            if (!before.contains(key)) {
                stored << key;
                break;
            }
        }
    }
    // The model took the results on this thread.
    mIsLoading.store(false);
    if (stored.isEmpty() || isCanceled())
        return;
    // The map holds everything in the model, the inputs included; the list of stored keys picks
    // out the results.
    writeResultFile(mModel->getHeaderMap(), stored);
}
