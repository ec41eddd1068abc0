#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "pluginframework/TracesOperation.h"

class OperationFactory;
namespace Analysis {
class ArithmeticOperation;
}
namespace Ui
{
class ArithmeticOptionsWidget;
}

// Makes one trace, or two, of the form (c1 x A) op (c2 x B) from pairs of traces; op is
// subtraction (the default), addition, multiplication or division. A result is named after
// its formula, "(A * 1) - (B * 1)", unless the user types a name ("Modify"). In a batch the
// results of a file go to "<input>_Calculated.orvex". The second calculation can be switched
// on only in the batch dialog.
//
// Points are paired by position, and only where A and B lie on one time base (their paired
// times within half of A's sampling interval): traces on different time bases are refused
// and reported (in a batch with the tag "timebase", otherwise by a message), never combined.
class DataArithmeticOperation : public TracesOperation
{
    Q_OBJECT

public:
    explicit DataArithmeticOperation(QObject* parent = nullptr);
    ~DataArithmeticOperation() override;

    static inline const QString resultName = QStringLiteral("Calculated");
    static inline const QString arithmeticResultNamePattern = QStringLiteral("(%1 * %2) %3 (%4 * %5)");
    static inline const QString timeBaseTag = QStringLiteral("timebase");

    QWidget* optionsWidget() override;
    // Shows "Add Calculation", then the same widget.
    QWidget* batchOptionsWidget() override;
    void readOptions() override {}
    void compute(DataSeries::DataMapPtr traces) override;

    QStringList requiredHeaders() const;
    bool hasHeaders(DataSeries::DataMapPtr traces, const QStringList& headers);
    QString outputName() const { return mOutputName; }
    QString outputName2() const { return mOutputName2; }
    bool extraCalculation() const { return mExtraCalculation; }

public slots:
    void setHeaders(QStringList headers) override;

private slots:
    void setOperandOne(const QString& operand);
    void setOperandTwo(const QString& operand);
    void setOperation(const QString& symbol);
    void onExtraOperationClicked();
    void setOperandThree(const QString& operand);
    void setOperandFour(const QString& operand);
    void setOperation2(const QString& symbol);
    void setConstantOne(double constant);
    void setConstantTwo(double constant);
    void setConstantThree(double constant);
    void setConstantFour(double constant);
    void onOutputNameTextChanged();
    void onOutputNameTextChanged2();
    void onModifyToggled(bool checked);
    void onModifyToggled2(bool checked);

private:
    void connectForm();
    void setExtraCalculationVisible(bool visible);
    void updateResultHeaders();
    void updateOutputName(int calculation);
    // False (nothing appended) when A and B lie on different time bases.
    bool calculateResult(const QString& a, const QString& b, double c1, double c2,
                         Analysis::ArithmeticOperation* arithmetic, const QString& outputName);
    void saveCalculatedTraces(const QStringList& names);
    void fillOperands(const QStringList& headers);
    void report(const QString& tag, const QString& text);

    Ui::ArithmeticOptionsWidget* mForm = nullptr;
    OperationFactory* mFactory = nullptr;
    QString mOperandOne;
    QString mOperandTwo;
    QString mOperandThree;
    QString mOperandFour;
    QString mOperation = QStringLiteral("-");
    QString mOperation2 = QStringLiteral("-");
    double mConstantOne = 1.0;
    double mConstantTwo = 1.0;
    double mConstantThree = 1.0;
    double mConstantFour = 1.0;
    bool mExtraCalculation = false;
    Analysis::ArithmeticOperation* mArithmetic = nullptr;
    Analysis::ArithmeticOperation* mArithmetic2 = nullptr;
    QString mOutputName;
    QString mOutputName2;
    QPointer<QWidget> mWidget;
};
