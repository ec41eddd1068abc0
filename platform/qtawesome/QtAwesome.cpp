/*
 * Turns a character code and an option map into a QIcon whose glyph is drawn as text whenever the
 * icon is painted. initFontAwesome registers the font and keeps its family name; icon copies that
 * name and the merged options into an engine. It must therefore run before icon: an engine made
 * earlier holds an empty family and stays blank, and later changes of the defaults do not reach
 * existing icons.
 */
#include "platform/qtawesome/QtAwesome.h"

#include <QFile>
#include <QFontDatabase>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QApplication>
#include <QDebug>
#include "common/LogCategories.h"

namespace {

// Paints one glyph; the options are resolved once, when the icon is made.
class QtAwesomeIconEngine : public QIconEngine
{
public:
    QtAwesomeIconEngine(const QString& family, int character, const QVariantMap& options)
        : mFamily(family), mCharacter(character), mOptions(options)
    {
    }

    QIconEngine* clone() const override { return new QtAwesomeIconEngine(mFamily, mCharacter, mOptions); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Q_UNUSED(state)
        if (mFamily.isEmpty() || rect.isEmpty())
            return;
        QColor colour = colourFor(mode);
        const double scale = mOptions.value(QStringLiteral("scale-factor"), 0.9).toDouble();
        // Rounded from the rect's height: 16 pixels at 0.9 give 14.4, so 14. At least 1, because
        // QFont refuses a pixel size of zero or less.
        const int pixelSize = qMax(1, qRound(rect.height() * scale));
        QFont glyphFont(mFamily);
        glyphFont.setPixelSize(pixelSize);

        QString text = mOptions.value(QStringLiteral("text")).toString();
        if (text.isEmpty())
            text = QString(QChar(static_cast<ushort>(mCharacter)));

        // The painter belongs to the caller, so its pen, font and hints are put back afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setPen(colour);
        painter->setFont(glyphFont);
        painter->drawText(rect, Qt::AlignCenter | Qt::AlignVCenter, text);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new pixmap's content is undefined, and paint may return without drawing.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

private:
    // Tries the mode's own key, then "color", then a fixed grey. A mode key that is set but gives
    // no valid colour goes straight to the grey, without trying "color".
    QColor colourFor(QIcon::Mode mode) const
    {
        const char* key = "color";
        switch (mode) {
        case QIcon::Disabled: key = "color-disabled"; break;
        case QIcon::Active: key = "color-active"; break;
        case QIcon::Selected: key = "color-selected"; break;
        case QIcon::Normal: break;
        }
        QVariant v = mOptions.value(QString::fromLatin1(key));
        if (!v.isValid())
            v = mOptions.value(QStringLiteral("color"));
        QColor colour = v.value<QColor>();
        if (!colour.isValid())
            colour = QColor(v.toString());
        if (!colour.isValid()) {
            // No colour chosen: follow the widget palette so icons stay visible on any style.
            colour = mode == QIcon::Disabled ? QColor(70, 70, 70, 60) : QColor(50, 50, 50);
        }
        return colour;
    }

    QString mFamily;
    int mCharacter;
    QVariantMap mOptions;
};

} // namespace

QtAwesome::QtAwesome(QObject* parent) : QObject(parent)
{
    // Registers the resource explicitly, as a linker may drop the automatic registration from a
    // static library.
    Q_INIT_RESOURCE(qtawesome);
}

QtAwesome::~QtAwesome() = default;

QString QtAwesome::fontResourcePath()
{
    return QStringLiteral(":/fonts/fontawesome-4.7.0.ttf");
}

bool QtAwesome::initFontAwesome()
{
    // The family is set only on success, so a loaded font is not registered twice and a failed
    // load can be tried again.
    if (!mFontFamily.isEmpty())
        return true;
    QFile file(fontResourcePath());
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcPlatform) << Q_FUNC_INFO << "font resource missing:" << fontResourcePath();
        return false;
    }
    const QByteArray data = file.readAll();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id < 0) {
        qCDebug(lcPlatform) << Q_FUNC_INFO << "font could not be loaded";
        return false;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return false;
    mFontFamily = families.first();
    return true;
}

void QtAwesome::setDefaultOption(const QString& name, const QVariant& value)
{
    mDefaultOptions.insert(name, value);
}

QVariant QtAwesome::defaultOption(const QString& name) const
{
    // An unset name gives an invalid QVariant.
    return mDefaultOptions.value(name);
}

QIcon QtAwesome::icon(int character, const QVariantMap& options)
{
    // Starts from a copy of the defaults, so an icon's own options win and the defaults stay
    // unchanged.
    QVariantMap merged = mDefaultOptions;
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        merged.insert(it.key(), it.value());
    // The QIcon takes ownership of the engine.
    return QIcon(new QtAwesomeIconEngine(mFontFamily, character, merged));
}

QFont QtAwesome::font(int size) const
{
    QFont f(mFontFamily);
    f.setPixelSize(size);
    return f;
}
