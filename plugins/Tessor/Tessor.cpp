#include "plugins/Tessor/Tessor.h"

#include "common/constants/ProcessingConstants.h"
#include "platform/qtawesome/QtAwesome.h"
#include "plugins/Tessor/operations/AlignOperation.h"
#include "plugins/Tessor/operations/DfOverFOperation.h"
#include "plugins/Tessor/operations/FindCellsOperation.h"
#include "plugins/Tessor/operations/ProjectionOperation.h"
#include "plugins/Tessor/operations/RemoveBackgroundOperation.h"

#include <QToolButton>
#include <QVariantMap>

namespace {
constexpr int kAlignJustifyGlyph = 0xF039;
constexpr int kEraserGlyph = 0xF12D;
constexpr int kMagicGlyph = 0xF0D0;

QIcon fontIcon(int code)
{
    if (QtAwesome* awesome = HasAccessToQtAwesome::getQtAwesome())
        return awesome->icon(code, QVariantMap());
    return QIcon();
}
} // namespace

Tessor::Tessor(QObject* parent) : ButtonFactory(parent) {}

Tessor::~Tessor() = default;

QList<QToolButton*> Tessor::buttons()
{
    const QList<QPair<QString, QIcon>> rows{
        {alignButtonText, fontIcon(kAlignJustifyGlyph)},
        {removeBackgroundButtonText, fontIcon(kEraserGlyph)},
        {dfOverFButtonText, QIcon(QStringLiteral(":/images/images/icon_df.png"))},
        {findCellsButtonText, fontIcon(kMagicGlyph)},
        {stackProjectionButtonText, QIcon(QStringLiteral(":/images/images/icon_stack.png"))},
    };
    QList<QToolButton*> list;
    for (const auto& row : rows) {
        QToolButton* button = createButton(row.first, row.second, this);
        button->setStyleSheet(buttonStyleSheet);
        list.append(button);
    }
    return list;
}

QSharedPointer<Operation> Tessor::createOperation(QString name)
{
    QSharedPointer<Operation> operation;
    if (name == alignButtonText)
        operation.reset(new AlignOperation);
    else if (name == dfOverFButtonText)
        operation.reset(new DfOverFOperation);
    else if (name == findCellsButtonText)
        operation.reset(new FindCellsOperation);
    else if (name == stackProjectionButtonText)
        operation.reset(new ProjectionOperation);
    else if (name == removeBackgroundButtonText)
        operation.reset(new RemoveBackgroundOperation);
    return operation;
}
