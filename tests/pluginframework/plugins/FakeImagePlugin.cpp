/*
 * Offers a button and an operation named "Invert", which writes the complement of a file's bytes
 * to a new file beside it. run() works on its own copy of the data, prefers frames in memory,
 * turns to the file path only without them, and hands the copy back at the end.
 */
#include "tests/pluginframework/plugins/FakeImagePlugin.h"

#include <QAction>
#include <QFile>
#include <QToolButton>

#include "pluginframework/Operation.h"

namespace {
class InvertOperation : public Operation
{
public:
    InvertOperation() { mSuffix = QStringLiteral("_Inverted"); }

    void process(QString& file) override
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            emit sendErrorFile(file, QStringLiteral("big"));
            return;
        }
        QByteArray bytes = in.readAll();
        for (char& c : bytes)
            c = static_cast<char>(~c);
        const QString product = file + mSuffix;
        QFile out(product);
        if (!out.open(QIODevice::WriteOnly)) {
            emit sendErrorFile(file, QStringLiteral("big"));
            return;
        }
        out.write(bytes);
        out.close();
        removeIntermediateFile(file);
        // The caller's path now names the product, for example "a.tif_Inverted" for "a.tif", and
        // run() returns it in the data. removeIntermediateFile needs the old name, so it comes
        // first.
        file = product;
        if (!isSingleDataSet())
            emit concurrentProgress(QStringLiteral("Inverted"), 1);
    }

    void run(operationData& data) override
    {
        mData = data;
        reportProgressStep(QStringLiteral("Inverting..."), 0);
        if (!mData.frames.isEmpty()) {
            // Frames in memory: the result is one frame fewer, made in this copy.
            mData.frames.removeLast();
            mData.frames.prepend(Image());
        } else if (!mData.filePath.isEmpty()) {
            process(mData.filePath);
        }
        reportProgressStep(QStringLiteral("Inverting..."), 100);
        data = mData;
    }

    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    void readOptions() override {}
};
} // namespace

QList<QToolButton*> FakeImagePlugin::buttons()
{
    auto* button = new QToolButton;
    auto* action = new QAction(QStringLiteral("Invert"), this);
    button->setDefaultAction(action);
    return {button};
}

QSharedPointer<Operation> FakeImagePlugin::createOperation(QString name)
{
    if (name == QLatin1String("Invert"))
        return QSharedPointer<Operation>(new InvertOperation);
    // An unknown name gives a null pointer, which runDirect and runBatch turn into false.
    return {};
}
