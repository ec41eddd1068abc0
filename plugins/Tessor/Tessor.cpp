#include "plugins/Tessor/Tessor.h"

#include "plugins/Tessor/TessorConstants.h"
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
    struct Row
    {
        QString text;
        QIcon icon;
        QString help;
    };
    const QList<Row> rows{
        {alignButtonText, fontIcon(kAlignJustifyGlyph),
         tr("<b>Align</b> moves every frame of the stack onto a reference frame, so that the cells stay in place.")},
        {removeBackgroundButtonText, fontIcon(kEraserGlyph), tr("<b>Remove background</b> takes the stack's "
                                                                 "background out of every frame.")},
        {dfOverFButtonText, QIcon(QStringLiteral(":/images/images/icon_df.png")),
         tr("<b>%1</b> turns every pixel into its change from a baseline F0, as a fraction of F0.").arg(dfOverFButtonText)},
        {findCellsButtonText, fontIcon(kMagicGlyph), tr("<b>Find Cells</b> finds the cells of the stack and makes a "
                                                        "region of each.")},
        {stackProjectionButtonText, QIcon(QStringLiteral(":/images/images/icon_stack.png")),
         tr("<b>Stack Projection</b> makes one frame of the whole stack: per pixel the maximum, average, sum "
            "or minimum over all frames, as the form sets.")},
    };
    QList<QToolButton*> list;
    for (const auto& row : rows) {
        QToolButton* button = createButton(row.text, row.icon, this, row.help);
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
