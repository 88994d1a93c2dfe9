// The About box, its menu entry, the connection diagram and the application icon.
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/ui/screenshot.h"
#include "tests/ui/ui_fixture.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/connection_diagram.h"

namespace {

// Gives kDiagramSize times scale device pixels with that device pixel ratio, so the painter draws
// in logical coordinates. The red fill lets the later scan find any pixel the diagram left
// unpainted.
QImage RenderDiagram(int scale) {
    QImage image(kDiagramSize * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::red);
    QPainter painter(&image);
    DrawConnectionDiagram(painter);
    return image;
}

// The colour of logical pixel (x, y), sampled at each of its device pixels; black or white
// when they all agree, otherwise grey.
QColor LogicalPixel(const QImage& image, int scale, int x, int y) {
    // At scale 2, logical (85, 58) covers device pixels 170 to 171 by 116 to 117. A line edge
    // falling between them makes the pixel grey, which fails any probe that expects black or
    // white.
    const QRgb first = image.pixel(x * scale, y * scale);
    for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
            if (image.pixel(x * scale + dx, y * scale + dy) != first) {
                return Qt::gray;
            }
        }
    }
    return QColor(first);
}

}  // namespace

// A QtTest class in which each private slot is a test; a slot ending in _data supplies the rows of
// the slot of the same name.
class AboutDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void OpensFromTheMenuEntryAndCloses_data();
    void OpensFromTheMenuEntryAndCloses();
    void WindowMenuOffersTheAboutEntry();
    void DiagramSitsOnThePixelGrid_data();
    void DiagramSitsOnThePixelGrid();
    void IconHasBothSizesInBlackAndWhite();
};

void AboutDialogTest::OpensFromTheMenuEntryAndCloses_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Esc") << "esc";
    QTest::newRow("close box") << "close";
}

// The About box is modal, so trigger() blocks in its event loop. The checks therefore run from a
// zero-delay timer that fires inside that loop, record what they see, and close the box in the
// chosen way. If no modal box is active, the lambda returns early and seen.open stays false.
void AboutDialogTest::OpensFromTheMenuEntryAndCloses() {
    QFETCH(QString, how);
    DialogFixture f;
    QVERIFY(f.ShowActive());
    auto* entry = f.dialog->findChild<QAction*>(QStringLiteral("IDM_ABOUTBOX"));
    QVERIFY(entry != nullptr);
    QCOMPARE(entry->text(), QStringLiteral("&About qx..."));

    // What the open box shows, gathered before it is closed the chosen way.
    struct Seen {
        bool open = false;
        QString title;
        QWidget* owner = nullptr;
        bool diagram = false;
        QStringList labels;
        bool okIsDefault = false;
        int offCentre = 0;
    } seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<CAboutDialog*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        (void)QTest::qWaitForWindowExposed(box);
        seen.open = true;
        seen.title = box->windowTitle();
        seen.owner = box->parentWidget();
        seen.diagram = box->findChild<ConnectionDiagram*>() != nullptr;
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            seen.labels << label->text();
        }
        auto* ok = box->findChild<QPushButton*>(QStringLiteral("IDOK"));
        seen.okIsDefault = ok->isDefault();
        // The Manhattan distance between the centres of the box and of the dialog; under 40 means
        // the box sits over the dialog.
        seen.offCentre =
            (box->geometry().center() - f.dialog->geometry().center()).manhattanLength();
        if (how == QLatin1String("ok")) {
            ok->click();
        } else if (how == QLatin1String("enter")) {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (how == QLatin1String("esc")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->close();
        }
    });
    entry->trigger();  // returns when the box has closed
    QVERIFY(seen.open);
    QCOMPARE(seen.title, QStringLiteral("About QX"));
    QCOMPARE(seen.owner, f.dialog.get());
    QVERIFY(seen.diagram);
    QVERIFY(seen.labels.contains(QStringLiteral("Connections diagram")));
    QVERIFY(seen.okIsDefault);
    QVERIFY2(seen.offCentre < 40, qPrintable(QString::number(seen.offCentre)));  // over the dialog
    // After closing, no modal widget remains and the owning dialog is still shown, so closing the
    // box did not take the dialog with it.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(f.dialog->isVisible());
}

void AboutDialogTest::WindowMenuOffersTheAboutEntry() {
    DialogFixture f;
    QVERIFY(f.ShowActive());
    // Picks the widget one edit height above the centre of the R serial edit, where its caption
    // label sits.
    QWidget* label = f.dialog->childAt(f.Edit("IDC_RSERIAL")->geometry().center() -
                                       QPoint(0, f.Edit("IDC_RSERIAL")->height()));
    QVERIFY(qobject_cast<QLabel*>(label) != nullptr);  // "R serial (Ohm)"
    // A mouse context-menu event at (2, 2) inside the label. The menu that opens is the dialog's
    // QMenu child, which the keyboard step below opens again.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                            label->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(label, &click);
    QMenu* menu = f.dialog->findChild<QMenu*>();
    QVERIFY(menu != nullptr);
    QTRY_VERIFY(menu->isVisible());
    const QStringList entries = MenuEntries(*menu);
    QCOMPARE(entries.last(), QStringLiteral("&About qx..."));
    QCOMPARE(entries.at(entries.size() - 2), QStringLiteral("-"));
    menu->close();
    QTRY_VERIFY(!menu->isVisible());

    // The same menu from the keyboard.
    QTest::keyClick(f.dialog.get(), Qt::Key_Space, Qt::AltModifier);
    QTRY_VERIFY(menu->isVisible());
    menu->close();

    // The About box's look, for a person to judge.
    CAboutDialog about(f.dialog.get());
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY(SaveScreenshots(about, QStringLiteral("about-box")));
}

void AboutDialogTest::DiagramSitsOnThePixelGrid_data() {
    QTest::addColumn<int>("scale");
    QTest::newRow("100 %") << 1;
    QTest::newRow("200 %") << 2;
}

// Probes are logical pixels that must be wholly black or white at both scales. Triplets such as
// (85, 57), (85, 58) and (85, 59) require a wire exactly one pixel thick.
void AboutDialogTest::DiagramSitsOnThePixelGrid() {
    QFETCH(int, scale);
    const QImage image = RenderDiagram(scale);
    const QColor black(Qt::black), white(Qt::white);
    struct Probe {
        int x, y;
        QColor expected;
        const char* what;
    };
    const Probe probes[] = {
        {0, 0, white, "ground of the picture"},
        {269, 122, white, "far corner"},
        {85, 58, black, "output wire"},
        {85, 57, white, "above the output wire"},
        {85, 59, white, "below the output wire"},
        {110, 58, black, "left junction"},
        {148, 58, black, "right junction"},
        {110, 65, black, "drop to the left input"},
        {170, 69, black, "left input wire"},
        {148, 69, black, "R serial wire through the hop"},
        {147, 69, white, "gap under the hop"},
        {144, 69, black, "left input wire at the hop"},
        {148, 75, black, "R serial wire below the hop"},
        {146, 90, black, "resistor side"},
        {148, 90, white, "inside the resistor"},
        {150, 90, black, "resistor side"},
        {148, 104, black, "wire to ground"},
        {143, 109, black, "widest ground bar"},
        {142, 109, white, "beside the widest bar"},
        {153, 109, black, "widest ground bar"},
        {154, 109, white, "beside the widest bar"},
        {145, 111, black, "middle bar"},
        {144, 111, white, "beside the middle bar"},
        {148, 113, black, "narrow bar"},
        {146, 113, white, "beside the narrow bar"},
        {148, 110, white, "between the bars"},
        {121, 40, black, "left component lead"},
        {137, 40, black, "right component lead"},
        {121, 27, white, "inside an open terminal"},
    };
    for (const Probe& p : probes) {
        QVERIFY2(LogicalPixel(image, scale, p.x, p.y) == p.expected,
                 qPrintable(QStringLiteral("%1 at (%2, %3)").arg(p.what).arg(p.x).arg(p.y)));
    }
    // No pixel is left unpainted.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QVERIFY(image.pixel(x, y) != qRgb(255, 0, 0));
        }
    }
}

// Each of 16 and 32 must be offered as a size. The pixmap is taken at ratio 1.0 and converted to
// ARGB32 so that alpha can be read. Only opaque pure black and pure white pixels are counted, and
// each count must exceed the side length: at 16, more than 16 of each.
void AboutDialogTest::IconHasBothSizesInBlackAndWhite() {
    const QIcon icon = QxIcon();
    for (const int size : {16, 32}) {
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage image =
            icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(size, size));
        int black = 0, white = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255 && c.lightness() == 0) {
                    ++black;
                } else if (c.alpha() == 255 && c.lightness() == 255) {
                    ++white;
                }
                // Any pixel that is both coloured and visible fails; transparent pixels may hold
                // any colour.
                QCOMPARE(c.saturation() <= 0 || c.alpha() == 0, true);  // no colour
            }
        }
        QVERIFY2(black > size && white > size, qPrintable(QString::number(size)));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);  // transparent ground
    }
}

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"
