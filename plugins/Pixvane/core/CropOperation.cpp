#include "plugins/Pixvane/core/CropOperation.h"

#include "common/Prompt.h"

#include <QWidget>

namespace {
const QString kCaption = QStringLiteral("Load file to choose crop frame");
const QString kFilter = QStringLiteral("Image files (*.tif *.tiff *.orvex)");
} // namespace

CropOperation::CropOperation(QObject* parent) : ImageOperation(parent) {}

CropOperation::~CropOperation() = default;

void CropOperation::process(QString&) {}

void CropOperation::run(operationData&) {}

void CropOperation::chooseCropFrame()
{
    const QString file = Prompt::instance().openFileName(qobject_cast<QWidget*>(parent()), kCaption, QString(), kFilter);
    mCurrentImage = firstFrame(file);
}

void CropOperation::setCropRect(Contour roi)
{
    mCropRect = roi.boundingRect();
}
