#pragma once

#include "pluginframework/ImageOperation.h"

// The cell finding of the image processing plug-in, as far as it is built: it stands behind
// the plug-in's "Find Cells" button with its output suffix, but finds no cells yet. A run
// says so and returns no region.
class FindCellsOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit FindCellsOperation(QObject* parent = nullptr);
    ~FindCellsOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }

    static inline const QString notAvailableText = QStringLiteral("Cell finding is not available yet.");
};
