#include "plugins/Sumvane/arithmetic/ArithmeticOperations.h"

#include <algorithm>
#include <cmath>

namespace Analysis {

ArithmeticOperation::ArithmeticOperation(const QString& name, const QString& symbol)
    : QObject(nullptr), mName(name), mSymbol(symbol)
{
}

ArithmeticOperation::~ArithmeticOperation() = default;

bool ArithmeticOperation::pairable(const DataSeries& a, const DataSeries& b)
{
    const int n = std::min(a.size(), b.size());
    if (n <= 1) {
        // One point each: only the same time pairs them.
        return n <= 0 || a.getData()->at(0)->key == b.getData()->at(0)->key;
    }
    auto ia = a.getData()->constBegin();
    auto ib = b.getData()->constBegin();
    const double first = ia->key;
    const double last = (a.getData()->constBegin() + (n - 1))->key;
    const double tolerance = 0.5 * (last - first) / (n - 1);
    if (!std::isfinite(tolerance))
        return false;
    for (int i = 0; i < n; ++i, ++ia, ++ib) {
        if (!(std::fabs(ia->key - ib->key) <= tolerance))
            return false;
    }
    return true;
}

template <typename F>
QVector<QCPGraphData> ArithmeticOperation::combine(const DataSeries& a, const DataSeries& b, F formula)
{
    const int n = std::min(a.size(), b.size());
    if (n <= 0)
        return {};
    GraphPointsBuilder points(n);
    auto ia = a.getData()->constBegin();
    auto ib = b.getData()->constBegin();
    for (int i = 0; i < n; ++i, ++ia, ++ib)
        points.append(ia->key, formula(ia->value, ib->value));
    return points.take();
}

QVector<QCPGraphData> Addition::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2)
{
    return combine(a, b, [c1, c2](double x, double y) { return c1 * x + c2 * y; });
}

QVector<QCPGraphData> Subtraction::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2)
{
    return combine(a, b, [c1, c2](double x, double y) { return c1 * x - c2 * y; });
}

QVector<QCPGraphData> Multiplication::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2)
{
    return combine(a, b, [c1, c2](double x, double y) { return (c1 * x) * (c2 * y); });
}

QVector<QCPGraphData> Division::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2)
{
    return combine(a, b, [c1, c2](double x, double y) { return (c1 * x) / (c2 * y); });
}

} // namespace Analysis

namespace {
// One set of operations for the process: they outlive every factory, and go with the
// library's statics at exit.
const QMap<QString, Analysis::ArithmeticOperation*>& sharedOperations()
{
    static Analysis::Addition addition;
    static Analysis::Subtraction subtraction;
    static Analysis::Multiplication multiplication;
    static Analysis::Division division;
    static const QMap<QString, Analysis::ArithmeticOperation*> operations = {
        {QStringLiteral("addition"), &addition},
        {QStringLiteral("subtraction"), &subtraction},
        {QStringLiteral("multiplication"), &multiplication},
        {QStringLiteral("division"), &division},
    };
    return operations;
}
} // namespace

OperationFactory::OperationFactory(QObject* parent) : QObject(parent), mOperations(sharedOperations()) {}

OperationFactory::~OperationFactory() = default;

QStringList OperationFactory::symbols() const
{
    QStringList list;
    for (const char* name : {"subtraction", "addition", "multiplication", "division"})
        list << mOperations.value(QLatin1String(name))->symbol();
    return list;
}

Analysis::ArithmeticOperation* OperationFactory::operationForSymbol(const QString& symbol) const
{
    for (auto it = mOperations.cbegin(); it != mOperations.cend(); ++it) {
        if (it.value()->symbol() == symbol)
            return it.value();
    }
    return nullptr;
}
