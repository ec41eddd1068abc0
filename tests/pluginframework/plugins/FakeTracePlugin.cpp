/*
 * Offers a button and an operation named "Double", which works on the trace map in memory and does
 * nothing to files. run() copies the data, appends a series and a header for each map entry, and
 * hands the copy back.
 */
#include "tests/pluginframework/plugins/FakeTracePlugin.h"

#include <QAction>
#include <QToolButton>

#include "pluginframework/Operation.h"

namespace {
class DoubleOperation : public Operation
{
public:
    DoubleOperation()
    {
        mSuffix = QStringLiteral("_Doubled");
        mBatchCapable = false;
    }

    void process(QString&) override {}

    void run(operationData& data) override
    {
        mData = data;
        // Without a map no series is added.
        if (mData.dataMap) {
            for (auto it = mData.dataMap->cbegin(); it != mData.dataMap->cend(); ++it) {
                DataSeries result(*it.value());
                QVector<QPointF> points;
                // The key stays and the value doubles: point (1, 3) of trace "A" becomes (1, 6) in
                // series "A_Doubled".
                for (auto p = it.value()->getData()->constBegin(); p != it.value()->getData()->constEnd(); ++p)
                    points << QPointF(p->key, 2 * p->value);
                result.setData(points);
                result.setHeader(it.key() + mSuffix);
                result.setProcessed(true);
                mData.series << result;
                mData.headers << result.getHeader();
            }
        }
        data = mData;
    }

    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    void readOptions() override {}
};
} // namespace

QList<QToolButton*> FakeTracePlugin::buttons()
{
    auto* button = new QToolButton;
    button->setDefaultAction(new QAction(QStringLiteral("Double"), this));
    return {button};
}

QSharedPointer<Operation> FakeTracePlugin::createOperation(QString name)
{
    if (name == QLatin1String("Double"))
        return QSharedPointer<Operation>(new DoubleOperation);
    return {};
}
