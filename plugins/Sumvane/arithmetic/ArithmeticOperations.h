#pragma once

#include <QMap>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include "pluginframework/DataSeries.h"

namespace Analysis {

// One arithmetic operation between two traces, (c1 x A) op (c2 x B), point by point.
class ArithmeticOperation : public QObject
{
    Q_OBJECT

public:
    ArithmeticOperation(const QString& name, const QString& symbol);
    ~ArithmeticOperation() override;

    // (time of A's point i, value) for i below the shorter count; points are paired by
    // position. Division has no guard: IEEE infinities and NaN.
    // Traces on different time bases must not be combined: paired tells whether every pair
    // lies at the same time, within half of A's sampling interval; when one does not, no
    // points. The times are checked in the pass that calculates: a pass of its own would
    // read both traces once more, as long as the calculation takes.
    virtual QVector<QCPGraphData> calculate(const DataSeries& a, const DataSeries& b, double c1, double c2,
                                            bool& paired) = 0;
    virtual QString name() const { return mName; }
    virtual QString symbol() const { return mSymbol; }

protected:
    template <typename F>
    static QVector<QCPGraphData> combine(const DataSeries& a, const DataSeries& b, F formula, bool& paired);

private:
    QString mName;
    QString mSymbol;
};

class Addition : public ArithmeticOperation
{
    Q_OBJECT
public:
    Addition() : ArithmeticOperation(QStringLiteral("addition"), QStringLiteral("+")) {}
    QVector<QCPGraphData> calculate(const DataSeries& a, const DataSeries& b, double c1, double c2,
                                    bool& paired) override;
};

class Subtraction : public ArithmeticOperation
{
    Q_OBJECT
public:
    Subtraction() : ArithmeticOperation(QStringLiteral("subtraction"), QStringLiteral("-")) {}
    QVector<QCPGraphData> calculate(const DataSeries& a, const DataSeries& b, double c1, double c2,
                                    bool& paired) override;
};

class Multiplication : public ArithmeticOperation
{
    Q_OBJECT
public:
    Multiplication() : ArithmeticOperation(QStringLiteral("multiplication"), QString(QChar(0x00D7))) {}
    QVector<QCPGraphData> calculate(const DataSeries& a, const DataSeries& b, double c1, double c2,
                                    bool& paired) override;
};

class Division : public ArithmeticOperation
{
    Q_OBJECT
public:
    Division() : ArithmeticOperation(QStringLiteral("division"), QString(QChar(0x00F7))) {}
    QVector<QCPGraphData> calculate(const DataSeries& a, const DataSeries& b, double c1, double c2,
                                    bool& paired) override;
};

} // namespace Analysis

// The four arithmetic operations, found by their symbol. They live as long as the process.
class OperationFactory : public QObject
{
    Q_OBJECT

public:
    explicit OperationFactory(QObject* parent = nullptr);
    ~OperationFactory() override;

    // "-", "+", "×", "÷".
    QStringList symbols() const;
    Analysis::ArithmeticOperation* operationForSymbol(const QString& symbol) const;

private:
    QMap<QString, Analysis::ArithmeticOperation*> mOperations;
};
