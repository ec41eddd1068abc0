#include "plugins/Cropwise/Cropwise.h"

#include "common/constants/AnalyzerConstants.h"
#include "plugins/Cropwise/CropwiseConstants.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Cropwise/operations/BinningOperation.h"
#include "plugins/Cropwise/operations/DiscardFrameOperation.h"
#include "plugins/Pixvane/core/ConvertOperation.h"
#include "plugins/Pixvane/core/CropOperation.h"

#include <QToolButton>
#include <QVariantMap>

namespace {
constexpr int kCropGlyph = 0xF125;
constexpr int kThLargeGlyph = 0xF009;
constexpr int kTrashGlyph = 0xF1F8;
constexpr int kAlignJustifyGlyph = 0xF039;

QIcon fontIcon(int code)
{
    if (QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome())
        return awesome->icon(code, QVariantMap());
    return QIcon();
}
} // namespace

Cropwise::Cropwise(QObject* parent) : ButtonFactory(parent) {}

Cropwise::~Cropwise() = default;

QList<QToolButton*> Cropwise::buttons()
{
    struct Row
    {
        QString text;
        int glyph;
        QString help;
    };
    const QList<Row> rows{
        {cropButtonText, kCropGlyph, tr("<b>Crop</b> keeps a rectangle of every frame of the stack.")},
        {binButtonText, kThLargeGlyph, tr("<b>Bin</b> joins neighbouring pixels of every frame into one.")},
        {discardFrameButtonText, kTrashGlyph, tr("<b>Discard Frame</b> leaves frames out of the stack.")},
        {convertOperationName, kAlignJustifyGlyph, tr("<b>Convert</b> writes the stack as a data file, or a data file's frames as a TIFF stack.")},
    };
    QList<QToolButton*> list;
    for (const auto& row : rows) {
        QToolButton* button = createButton(row.text, fontIcon(row.glyph), this, row.help);
        button->setStyleSheet(buttonStyleSheet);
        list.append(button);
    }
    return list;
}

QSharedPointer<Operation> Cropwise::createOperation(QString name)
{
    QSharedPointer<Operation> operation;
    if (name == binButtonText)
        operation.reset(new BinningOperation);
    else if (name == cropButtonText)
        operation.reset(new CropOperation);
    else if (name == discardFrameButtonText)
        operation.reset(new DiscardFrameOperation);
    else if (name == convertOperationName)
        operation.reset(new ConvertOperation);
    return operation;
}
