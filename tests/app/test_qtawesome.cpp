/*
 * Checks that icon-font glyphs are painted in the colour asked for, by rendering icons to pixmaps
 * and counting pixels near that colour. Each drawing test builds its own QtAwesome, so options set
 * in one do not reach another. The tests that expect a glyph call initFontAwesome() before icon();
 * the last one leaves it out on purpose. The shared access pointer is touched by the first test
 * alone, which puts it back to null.
 */
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "common/HasAccessToQtAwesome.h"
#include "platform/qtawesome/QtAwesome.h"

class TestQtAwesome : public QObject
{
    Q_OBJECT

private slots:
    void accessIsNullUntilSet();
    // QtTest runs this slot first and then calls the slot of the same name without _data once per
    // row.
    void glyphIsDrawnInRequestedColour_data();
    void glyphIsDrawnInRequestedColour();
    void defaultOptionsApplyAndPerIconOptionsWin();
    void missingFontGivesEmptyIconWithoutCrash();
};

static int countPixels(const QImage& image, const QColor& colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Nearly opaque pixels count, so faint antialiased edges are left out. With tolerance
            // 8, a wanted red of 200 accepts 192 to 208, and green and blue must match as well.
            if (c.alpha() > 200 && qAbs(c.red() - colour.red()) <= tolerance
                && qAbs(c.green() - colour.green()) <= tolerance && qAbs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

void TestQtAwesome::accessIsNullUntilSet()
{
    QCOMPARE(HasAccessToQtAwesome::getQtAwesome(), static_cast<QtAwesome*>(nullptr));
    QtAwesome awesome;
    HasAccessToQtAwesome::setQtAwesome(&awesome);
    QCOMPARE(HasAccessToQtAwesome::getQtAwesome(), &awesome);
    // The pointer refers to a local object, so it must be cleared before that object goes out of
    // scope.
    HasAccessToQtAwesome::setQtAwesome(nullptr);
}

void TestQtAwesome::glyphIsDrawnInRequestedColour_data()
{
    QTest::addColumn<int>("codePoint");
    QTest::addColumn<int>("mode");
    // Each row sets just the option belonging to its icon mode, so finding the colour shows that
    // this mode reads that key.
    QTest::addColumn<QString>("optionKey");
    QTest::newRow("times normal") << 0xF00D << int(QIcon::Normal) << "color";
    QTest::newRow("play disabled") << 0xF04B << int(QIcon::Disabled) << "color-disabled";
    QTest::newRow("hddo selected") << 0xF0A0 << int(QIcon::Selected) << "color-selected";
    QTest::newRow("refresh active") << 0xF021 << int(QIcon::Active) << "color-active";
}

void TestQtAwesome::glyphIsDrawnInRequestedColour()
{
    QFETCH(int, codePoint);
    QFETCH(int, mode);
    QFETCH(QString, optionKey);
    QtAwesome awesome;
    QVERIFY(awesome.initFontAwesome());
    const QColor wanted(200, 30, 40);
    QVariantMap options;
    options.insert(optionKey, wanted);
    const QImage image =
        awesome.icon(codePoint, options).pixmap(QSize(48, 48), static_cast<QIcon::Mode>(mode)).toImage();
    QVERIFY2(countPixels(image, wanted, 8) > 40, "glyph pixels expected in the chosen colour");
}

void TestQtAwesome::defaultOptionsApplyAndPerIconOptionsWin()
{
    QtAwesome awesome;
    QVERIFY(awesome.initFontAwesome());
    const QColor theme(78, 156, 207);
    awesome.setDefaultOption(QStringLiteral("color"), theme);
    QImage image = awesome.icon(0xF019).pixmap(QSize(32, 32)).toImage();
    QVERIFY(countPixels(image, theme, 8) > 20);

    const QColor white(255, 255, 255);
    QVariantMap options{{QStringLiteral("color"), white}};
    image = awesome.icon(0xF019, options).pixmap(QSize(32, 32)).toImage();
    QVERIFY(countPixels(image, white, 8) > 20);
    // White and the theme differ by 177 in red, far beyond the tolerance, so one theme pixel would
    // mean the default leaked through.
    QCOMPARE(countPixels(image, theme, 8), 0);
}

void TestQtAwesome::missingFontGivesEmptyIconWithoutCrash()
{
    QtAwesome awesome; // not initialised: as if the font were missing
    const QImage image = awesome.icon(0xF00D).pixmap(QSize(32, 32)).toImage();
    // A null pixmap gives a 0 by 0 image and passes too; otherwise every pixel must be fully
    // transparent.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(qAlpha(image.pixel(x, y)), 0);
}

QTEST_MAIN(TestQtAwesome)
#include "test_qtawesome.moc"
