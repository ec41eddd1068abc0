#pragma once

// Fakes of the photometry analyzer tests: trace plug-ins made in the test process and a
// helper that answers the next modal dialog.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <functional>

#include "pluginframework/OperationData.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "pluginframework/TracesOperation.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"
#include "tests/support/WindowHelpers.h"

// A trace operation that scales every trace it is given by 3, with an options form when
// asked for one; counts its runs and keeps what it was handed.
class ScaleOperation : public TracesOperation
{
    Q_OBJECT

public:
    explicit ScaleOperation(bool withOptions, bool emptyResult = false)
        : mWithOptions(withOptions), mEmptyResult(emptyResult)
    {
        mSuffix = QStringLiteral("x3");
    }
    ~ScaleOperation() override { delete mOptions; }

    void process(QString&) override {}
    void run(operationData& data) override
    {
        ++runs;
        if (mEmptyResult || !data.dataMap)
            return;
        for (auto it = data.dataMap->cbegin(); it != data.dataMap->cend(); ++it) {
            DataSeries result;
            QVector<QPointF> points;
            for (auto p = it.value()->getData()->constBegin(); p != it.value()->getData()->constEnd(); ++p)
                points << QPointF(p->key, 3 * p->value);
            result.setData(points);
            data.series << result;
            data.headers << it.key();
        }
        data.suffix = QStringLiteral("x3");
    }
    void compute(DataSeries::DataMapPtr) override {}
    QWidget* optionsWidget() override
    {
        if (!mWithOptions)
            return nullptr;
        if (!mOptions) {
            mOptions = new QWidget;
            new QLabel(QStringLiteral("Scale options"), mOptions);
        }
        return mOptions;
    }
    QWidget* batchOptionsWidget() override { return optionsWidget(); }
    void readOptions() override {}

    static inline std::atomic<int> runs{0};

public slots:
    void setHeaders(QStringList) override {}

private:
    bool mWithOptions;
    bool mEmptyResult;
    QWidget* mOptions = nullptr;
};

// A data arithmetic plug-in of the test process with the buttons "Scale", "Scale with
// options" and "Nothing" (no result).
class FakeArithmeticPlugin : public QObject, public DataArithmeticInterface
{
    Q_OBJECT
    Q_INTERFACES(ProcessingPluginInterface DataArithmeticInterface)

public:
    QList<QToolButton*> buttons() override
    {
        QList<QToolButton*> list;
        for (const QString& text : {QStringLiteral("Scale"), QStringLiteral("Scale with options"),
                                    QStringLiteral("Nothing")}) {
            auto* button = new QToolButton;
            button->setDefaultAction(new QAction(text, this));
            list << button;
        }
        return list;
    }
    QSharedPointer<Operation> createOperation(QString name) override
    {
        ++created;
        if (name == QLatin1String("Scale"))
            return QSharedPointer<Operation>(new ScaleOperation(false));
        if (name == QLatin1String("Scale with options"))
            return QSharedPointer<Operation>(new ScaleOperation(true));
        if (name == QLatin1String("Nothing"))
            return QSharedPointer<Operation>(new ScaleOperation(false, true));
        return {};
    }
    QAction* action(const QString& text)
    {
        for (QAction* a : findChildren<QAction*>()) {
            if (a->text() == text)
                return a;
        }
        auto* a = new QAction(text, this);
        return a;
    }
    int created = 0;
};

// Answers the data arithmetic and the find-spike interfaces: the find-spike creation must win.
class FakeSpikePlugin : public QObject, public DataArithmeticInterface, public FindSpikeInterface
{
    Q_OBJECT
    Q_INTERFACES(DataArithmeticInterface FindSpikeInterface)

public:
    QList<QToolButton*> buttons() override { return {}; }
    QSharedPointer<Operation> createOperation(QString name) override
    {
        plainCalls << name;
        return {};
    }
    QSharedPointer<Operation> createOperation(QString name, bool forMicroscope) override
    {
        spikeCalls << qMakePair(name, forMicroscope);
        return {};
    }
    QStringList plainCalls;
    QList<QPair<QString, bool>> spikeCalls;
};

// A data arithmetic plug-in of the test process whose one button, "Decimation", makes the
// real decimation.
class DecimatingPlugin : public QObject, public DataArithmeticInterface
{
    Q_OBJECT
    Q_INTERFACES(ProcessingPluginInterface DataArithmeticInterface)

public:
    QList<QToolButton*> buttons() override
    {
        auto* button = new QToolButton;
        button->setDefaultAction(new QAction(QStringLiteral("Decimation"), this));
        return {button};
    }
    QSharedPointer<Operation> createOperation(QString name) override
    {
        if (name == QLatin1String("Decimation"))
            return QSharedPointer<Operation>(new DecimationOperation);
        return {};
    }
};
