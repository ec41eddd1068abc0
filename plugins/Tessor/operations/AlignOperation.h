#pragma once

#include "pluginframework/ImageOperation.h"

// The stack alignment of the image processing plug-in, as far as it is built: it stands
// behind the plug-in's "Align" button with its output suffix and is usable in batches, but
// does not align yet. A run says so and leaves the stack and its file as they are.
class AlignOperation : public ImageOperation
{
    Q_OBJECT

public:
    explicit AlignOperation(QObject* parent = nullptr);
    ~AlignOperation() override;

    void process(QString& file) override;
    void run(operationData& data) override;
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }

    static inline const QString notAvailableText = QStringLiteral("Stack alignment is not available yet.");
};
