#include "plugins/Tessor/operations/AlignOperation.h"

#include "common/constants/ProcessingConstants.h"

#include <QDebug>

AlignOperation::AlignOperation(QObject* parent) : ImageOperation(parent)
{
    mSuffix = alignedSuffix;
}

AlignOperation::~AlignOperation() = default;

void AlignOperation::process(QString& file)
{
    qWarning().noquote() << Q_FUNC_INFO << notAvailableText << file << "left as it is";
    emit reportProgress(notAvailableText, 100);
}

void AlignOperation::run(operationData& data)
{
    mData = data;
    emit reportProgress(notAvailableText, 100);
}
