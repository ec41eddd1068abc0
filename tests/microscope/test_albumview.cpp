// The snapshot album: labels and paging, the 8-bit upside-down display of stored images, and
// the questions asked on closing with unsaved images.
#include <QtTest>

#include <QCloseEvent>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <opencv2/core.hpp>

#include "microscope/AlbumModel.h"
#include "microscope/AlbumView.h"
#include "image/OpenCvGraphicsWidget.h"
#include "tests/support/ScriptedPrompt.h"

namespace {

// A 16-bit frame of the given size whose pixels are all `fill`, with a few chosen pixels.
Image frame(int size, quint16 fill, QList<QPair<QPoint, quint16>> pixels = {})
{
    cv::Mat m(size, size, CV_16UC1, cv::Scalar(fill));
    // A point is (x, y) while Mat::at takes (row, column), hence y first. The points must lie
    // inside the frame, and the element type must match CV_16UC1.
    for (const auto& p : pixels)
        m.at<quint16>(p.first.y(), p.first.x()) = p.second;
    Image image;
    // cv::Mat counts the references to its pixels, so the image stays valid after m is gone
    // whether setMat copies or shares them.
    image.setMat(m);
    return image;
}

// Reads the pixels from the scene item, so the tests see what is displayed and not what is stored.
// Without a child named "viewer" the result is a null image.
QImage shownImage(AlbumView& album)
{
    auto* view = album.findChild<OpenCvGraphicsWidget*>("viewer");
    return view ? view->imageItem()->pixmap().toImage() : QImage();
}

} // namespace

class TestAlbumView : public QObject
{
    Q_OBJECT

private slots:
    void freshAlbum();
    void labelsAfterAdding_data();
    void labelsAfterAdding();
    void pagingShowsChosenImage();
    void shownScaledAndUpsideDown();
    void closing_data();
    void closing();
};

// An album without images must still answer: the first image is an empty matrix and the list is
// empty, with no failure.
void TestAlbumView::freshAlbum()
{
    AlbumView album;
    QCOMPARE(album.windowTitle(), QString("Album"));
    QCOMPARE(album.windowModality(), Qt::WindowModal);
    QVERIFY(album.getFirstImage().getMat().empty());
    QVERIFY(album.getImages().isEmpty());
    album.setTimeSerieMode(false);
    // isHidden() is used because the album is not shown here; isVisible() would be false for every
    // child and prove nothing.
    QVERIFY(album.findChild<QScrollBar*>("sd_time")->isHidden());
    QVERIFY(album.findChild<QLabel*>("lb_time")->isHidden());
    album.setTitle("Sensor 2");
    QCOMPARE(album.windowTitle(), QString("Sensor 2"));
    // Only the end is compared, which leaves room for an icon in front of the word.
    QVERIFY(album.findChild<QPushButton*>("pb_save")->text().endsWith("Save"));

    QSignalSpy save(&album, &AlbumView::saveClicked);
    QTest::mouseClick(album.findChild<QPushButton*>("pb_save"), Qt::LeftButton);
    QCOMPARE(save.count(), 1);
    // The signal hands over the album itself, so one receiver can serve several albums.
    QCOMPARE(save.at(0).at(0).value<AlbumView*>(), &album);
}

// Labels count from 1 and the scroll bar from 0, so three images read "3 / 3" while the bar ends
// at 2.
void TestAlbumView::labelsAfterAdding_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("scrollMaximum");

    QTest::newRow("first image") << 1 << "1 / 1" << 0;
    QTest::newRow("third image") << 3 << "3 / 3" << 2;
}

// Adding an image moves the album on to it: label, scroll bar, model index and picture must all
// agree on the newest one.
void TestAlbumView::labelsAfterAdding()
{
    QFETCH(int, count);
    QFETCH(QString, label);
    QFETCH(int, scrollMaximum);

    AlbumView album;
    album.setTimeSerieMode(false);
    // The fills are 100, 200, 300, so each image can be told apart: with three images the last one
    // is shown as 300 / 4 = 75.
    for (int i = 0; i < count; ++i)
        album.addImage(frame(8, quint16(100 * (i + 1))));
    QCOMPARE(album.findChild<QLabel*>("lb_image")->text(), label);
    auto* bar = album.findChild<QScrollBar*>("sd_image");
    QCOMPARE(bar->maximum(), scrollMaximum);
    QCOMPARE(bar->value(), count - 1);
    QCOMPARE(album.model()->getCurrentImageIndex(), count - 1);
    QVERIFY(album.model()->hasUnsavedImages());
    // The newest image is shown: 100 * count counts at a quarter.
    QCOMPARE(qGray(shownImage(album).pixel(0, 0)), 25 * count);
    QCOMPARE(album.getImages().size(), count);
    // The first image is the oldest one, not the one currently shown.
    QCOMPARE(album.getFirstImage().getMat().at<quint16>(0, 0), quint16(100));
    // Adding images must not bring back the time controls that were switched off above.
    QVERIFY(album.findChild<QScrollBar*>("sd_time")->isHidden());
}

// Moves the scroll bar and expects label and picture to follow. The fills 400 and 800 show as 100
// and 200; after adding, the bar stands at 2, so setting it to 0 is a real change and emits its
// signal.
void TestAlbumView::pagingShowsChosenImage()
{
    AlbumView album;
    for (int i = 0; i < 3; ++i)
        album.addImage(frame(8, quint16(400 * (i + 1))));
    auto* bar = album.findChild<QScrollBar*>("sd_image");
    bar->setValue(0);
    QCOMPARE(album.findChild<QLabel*>("lb_image")->text(), QString("1 / 3"));
    QCOMPARE(qGray(shownImage(album).pixel(3, 3)), 100);
    bar->setValue(1);
    QCOMPARE(album.findChild<QLabel*>("lb_image")->text(), QString("2 / 3"));
    QCOMPARE(qGray(shownImage(album).pixel(3, 3)), 200);
    // An index outside the list keeps the current image.
    album.updateCurrentImage(7);
    QCOMPARE(album.model()->getCurrentImageIndex(), 1);
    album.updateCurrentImage(-1);
    QCOMPARE(album.model()->getCurrentImageIndex(), 1);
}

// Checks scale, rounding, ceiling and flip with a single frame. A quarter of 1020 is 255, the
// highest grey that needs no clipping; 4 gives 1, 6 gives 1.5, and 4095 would give 1023.75 and is
// held at 255.
void TestAlbumView::shownScaledAndUpsideDown()
{
    AlbumView album;
    // Top row: 1020 at column 0, 4 at column 1, 2 at column 2, above the ceiling at column 3.
    album.addImage(frame(16, 0, {{QPoint(0, 0), 1020}, {QPoint(1, 0), 4}, {QPoint(2, 0), 6}, {QPoint(3, 0), 4095}}));
    const QImage shown = shownImage(album);
    QCOMPARE(shown.size(), QSize(16, 16));
    // The stored top row is shown at the bottom.
    QCOMPARE(qGray(shown.pixel(0, 15)), 255);
    // The columns keep their order, so the picture is flipped top to bottom only and not rotated.
    QCOMPARE(qGray(shown.pixel(1, 15)), 1);
    QCOMPARE(qGray(shown.pixel(2, 15)), 2); // 1.5 rounds to the even neighbour
    QCOMPARE(qGray(shown.pixel(3, 15)), 255);
    // The top row now shows the stored bottom row, which is all zeros.
    QCOMPARE(qGray(shown.pixel(0, 0)), 0);
    // The album keeps its image as it was given.
    const cv::Mat stored = album.getImages().first().getMat();
    // Still 16 bits and unflipped: the conversion for display must work on a copy, or saving would
    // lose the measured counts.
    QCOMPARE(stored.type(), CV_16UC1);
    QCOMPARE(stored.at<quint16>(0, 0), quint16(1020));
    QCOMPARE(stored.at<quint16>(0, 1), quint16(4));
    // The view takes exactly the image's size.
    auto* view = album.findChild<OpenCvGraphicsWidget*>("viewer");
    QCOMPARE(view->minimumSize(), QSize(16, 16));
    QCOMPARE(view->maximumSize(), QSize(16, 16));
}

// The events column lists the signals in the order they must arrive. A question is due only when
// there are unsaved images; forced mode changes the buttons offered, not whether it asks.
void TestAlbumView::closing_data()
{
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("savedByController");
    QTest::addColumn<bool>("forced");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("closes");

    // Marks the rows in which no question may come up, so no answer is prepared for them.
    const int none = QMessageBox::NoButton;
    QTest::newRow("no images: closes at once") << false << false << false << none << false
                                               << QStringList{"closing"} << true;
    // Cancel is the one answer that keeps the window open, and then neither signal may be sent.
    QTest::newRow("unsaved, Cancel keeps the window")
        << true << false << false << int(QMessageBox::Cancel) << true << QStringList{} << false;
    // The save must be announced before the closing, while the album is still there to be read.
    QTest::newRow("unsaved, Yes saves then closes")
        << true << false << false << int(QMessageBox::Yes) << true << QStringList{"save", "closing"} << true;
    QTest::newRow("unsaved, No closes without saving")
        << true << false << false << int(QMessageBox::No) << true << QStringList{"closing"} << true;
    // The images are still in the album here; only the unsaved flag has been cleared.
    QTest::newRow("saved by the controller: no question")
        << true << true << false << none << false << QStringList{"closing"} << true;
    // Forced mode offers no way back, so both of its answers end with the window closed.
    QTest::newRow("forced, Save and quit")
        << true << false << true << int(QMessageBox::Save) << true << QStringList{"save", "closing"} << true;
    QTest::newRow("forced, Quit without saving")
        << true << false << true << int(QMessageBox::Close) << true << QStringList{"closing"} << true;
    QTest::newRow("forced, no saved images: closes at once")
        << false << false << true << none << false << QStringList{"closing"} << true;
}

void TestAlbumView::closing()
{
    QFETCH(bool, unsaved);
    QFETCH(bool, savedByController);
    QFETCH(bool, forced);
    QFETCH(int, answer);
    QFETCH(bool, asks);
    QFETCH(QStringList, events);
    QFETCH(bool, closes);

    // Has to exist before close() is called, because the question comes up inside that call.
    // Declared ahead of the album, it also outlives it.
    ScriptedPrompt prompt;
    if (answer != QMessageBox::NoButton)
        prompt.queueButton(QMessageBox::StandardButton(answer));
    AlbumView album;
    // Otherwise closing the last visible window could make the application quit between the rows.
    album.setAttribute(Qt::WA_QuitOnClose, false);
    if (unsaved) {
        album.addImage(frame(8, 10));
        album.addImage(frame(8, 20));
    }
    // Must follow the adding, since addImage sets the unsaved flag again.
    if (savedByController)
        album.setUnsavedImages(false);
    album.setForcedClose(forced);
    album.show();

    // Both signals write to one list, which checks their order as well; two separate spies would
    // only give counts.
    QStringList seen;
    connect(&album, &AlbumView::saveClicked, this, [&seen] { seen << "save"; });
    connect(&album, &AlbumView::closing, this, [&seen] { seen << "closing"; });

    // close() returns whether the close event was accepted. It runs to the end before returning,
    // so the list is complete on the next line.
    QCOMPARE(album.close(), closes);
    QCOMPARE(seen, events);
    QCOMPARE(prompt.count("message"), asks ? 1 : 0);
    if (asks) {
        // There is a first entry for certain, since the count of 1 was checked just before and a
        // failed QCOMPARE leaves the function.
        const ScriptedPrompt::Asked asked = prompt.asked().first();
        QCOMPARE(asked.title, QString("Save images?"));
        QCOMPARE(asked.text, QString("Do you want to save images before closing?"));
        if (forced) {
            QCOMPARE(asked.buttons, QMessageBox::StandardButtons(QMessageBox::Close | QMessageBox::Save));
            QCOMPARE(asked.buttonTexts.value(QMessageBox::Close), QString("Quit without saving"));
            QCOMPARE(asked.buttonTexts.value(QMessageBox::Save), QString("Save and quit"));
        } else {
            QCOMPARE(asked.buttons,
                     QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel));
            // Cancel is the default, so a hasty Enter neither saves nor throws anything away.
            QCOMPARE(asked.defaultButton, QMessageBox::Cancel);
        }
    }
    QCOMPARE(album.isVisible(), !closes);
    // Closing does not empty the album, not even after the answer No.
    QCOMPARE(album.getImages().size(), unsaved ? 2 : 0);
}

QTEST_MAIN(TestAlbumView)
#include "test_albumview.moc"
