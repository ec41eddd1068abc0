#include "plugins/Sumvane/arithmetic/ArithmeticOperations.h"

#include "common/UsableCores.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <system_error>
#include <vector>

namespace Analysis {

ArithmeticOperation::ArithmeticOperation(const QString& name, const QString& symbol)
    : QObject(nullptr), mName(name), mSymbol(symbol)
{
}

ArithmeticOperation::~ArithmeticOperation() = default;

namespace {
// The least points of a stretch: 4 MiB of result, as from there on a stretch's storage is
// made resident in one call. A result of fewer is calculated on the calling thread alone:
// starting a thread would cost more than it saves.
constexpr int kLeastPointsPerThread = 1 << 18;
// The pass is bound by the memory and the page faults of new storage; beyond a few threads
// it only takes cores from the rest of the program.
constexpr int kMostThreads = 4;
// Stretches per thread, taken in turn as each thread finishes one.
constexpr int kStretchesPerThread = 4;

// Points [from, to) of the result. No branch in the loop: a pair apart is remembered, not
// left at, so that the loop stays a run of plain loads and stores (refusing is rare).
// Returns whether a pair lies apart.
template <typename F>
bool combineStretch(const QCPGraphData* __restrict pa, const QCPGraphData* __restrict pb, QCPGraphData* __restrict out,
                    int from, int to, double tolerance, const F& formula)
{
    GraphPointsBuilder::makeResident(out + from, out + to);
    bool apart = false;
    for (int i = from; i < to; ++i) {
        apart |= !(std::fabs(pa[i].key - pb[i].key) <= tolerance);
        out[i].key = pa[i].key;
        out[i].value = formula(pa[i].value, pb[i].value);
    }
    return apart;
}
} // namespace

template <typename F>
QVector<QCPGraphData> ArithmeticOperation::combine(const DataSeries& a, const DataSeries& b, F formula, bool& paired)
{
    const int n = std::min(a.size(), b.size());
    paired = true;
    if (n <= 0)
        return {};
    const QCPGraphData* pa = a.getData()->constBegin();
    const QCPGraphData* pb = b.getData()->constBegin();
    double tolerance = 0.0;
    if (n == 1) {
        // One point each: only the same time pairs them.
        paired = pa[0].key == pb[0].key;
    } else {
        tolerance = 0.5 * (pa[n - 1].key - pa[0].key) / (n - 1);
        paired = std::isfinite(tolerance);
    }
    if (!paired)
        return {};
    QVector<QCPGraphData> points = GraphPointsBuilder::unfilled(n);
    QCPGraphData* out = points.data();
    // A large result is written in stretches on several threads: the page faults of its new
    // storage (160 MB for 10^7 points) cost more than the arithmetic, and the system takes
    // them on several cores at once. Each point is calculated as on one thread, so the
    // values are the same whatever the count. The threads take the next stretch as they
    // finish one, so that a thread slowed by the rest of the machine holds up none.
    const int threads = std::clamp(std::min(usableCores(), n / kLeastPointsPerThread), 1, kMostThreads);
    const int stretches = threads == 1 ? 1 : std::min(threads * kStretchesPerThread, n / kLeastPointsPerThread);
    std::atomic<int> next{0};
    std::atomic<bool> apart{false};
    auto work = [&] {
        for (int part = next++; part < stretches; part = next++) {
            const int from = int(qint64(n) * part / stretches);
            const int to = int(qint64(n) * (part + 1) / stretches);
            if (combineStretch(pa, pb, out, from, to, tolerance, formula))
                apart = true;
        }
    };
    std::vector<std::future<void>> others;
    for (int thread = 1; thread < threads; ++thread) {
        try {
            others.push_back(std::async(std::launch::async, work));
        } catch (const std::system_error&) {
            break; // no thread to be had: the others take its stretches
        }
    }
    work();
    for (std::future<void>& other : others)
        other.get();
    if (apart) {
        paired = false;
        return {};
    }
    return points;
}

QVector<QCPGraphData> Addition::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2, bool& paired)
{
    const auto formula = [c1, c2](double x, double y) { return c1 * x + c2 * y; };
    return combine(a, b, formula, paired);
}

QVector<QCPGraphData> Subtraction::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2,
                                             bool& paired)
{
    const auto formula = [c1, c2](double x, double y) { return c1 * x - c2 * y; };
    return combine(a, b, formula, paired);
}

QVector<QCPGraphData> Multiplication::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2,
                                                bool& paired)
{
    const auto formula = [c1, c2](double x, double y) { return (c1 * x) * (c2 * y); };
    return combine(a, b, formula, paired);
}

QVector<QCPGraphData> Division::calculate(const DataSeries& a, const DataSeries& b, double c1, double c2, bool& paired)
{
    const auto formula = [c1, c2](double x, double y) { return (c1 * x) / (c2 * y); };
    return combine(a, b, formula, paired);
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
