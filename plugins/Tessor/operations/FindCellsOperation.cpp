#include "plugins/Tessor/operations/FindCellsOperation.h"

#include "common/constants/ProcessingConstants.h"

#include <QDebug>

FindCellsOperation::FindCellsOperation(QObject* parent) : ImageOperation(parent)
{
    mSuffix = cellsSuffix;
}

FindCellsOperation::~FindCellsOperation() = default;

void FindCellsOperation::process(QString& file)
{
    qWarning().noquote() << Q_FUNC_INFO << notAvailableText << file << "left as it is";
    emit reportProgress(notAvailableText, 100);
}

void FindCellsOperation::run(operationData& data)
{
    mData = data;
    emit reportProgress(notAvailableText, 100);
}
