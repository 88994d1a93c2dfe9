/*
 * Lays out the About box by hand, without a layout manager: every label and the OK button sit at
 * rectangles in dialog units, scaled to the dialog's font. Widgets are created in template order,
 * which also sets the keyboard tab order. The connection diagram keeps its own pixel size and is
 * centred by position. OK is the default button and accepts the dialog.
 */
#include "ui/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/app_icon.h"
#include "ui/connection_diagram.h"
#include "ui/dialog_units.h"

namespace {

// The parent takes the label as a child, so callers may ignore the returned pointer.
QLabel* CentredLabel(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    label->setGeometry(geometry);
    return label;
}

}  // namespace

CAboutDialog::CAboutDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("About QX"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QxIcon());
    setModal(true);
    const DialogUnits du(font());
    // Never narrower than the diagram with its margins, whatever the font.
    const int width = std::max(du.X(202), kDiagramSize.width() + 2 * du.X(10));
    setFixedSize(width, du.Y(196));

    // Template order, which is also the order of keyboard navigation.
    CentredLabel(this, QString(), du.Rect(5, 5, 190, 10));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("IDOK"));
    ok->setGeometry(du.Rect(75, 175, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    CentredLabel(
        this,
        QStringLiteral("QX %1: a sound card as impedance meter").arg(QStringLiteral(QX_VERSION)),
        du.Rect(5, 15, 190, 20));
    CentredLabel(this,
                 QStringLiteral("Questions and fault reports are welcome "
                                "on the project's issue tracker."),
                 du.Rect(5, 35, 190, 20));
    CentredLabel(this, QString(), du.Rect(5, 150, 190, 20));

    // The picture keeps its own pixel size, centred across the box and in its template rows.
    auto* diagram = new ConnectionDiagram(this);
    diagram->setObjectName(QStringLiteral("IDB_DIAGRAM"));
    const QRect rows = du.Rect(10, 70, 180, 76);
    // The horizontal offset centres the diagram across the full box width. The vertical offset is
    // clamped at 0, so a diagram taller than the rows starts at the rows' top edge and runs
    // downward instead of moving up over the caption.
    diagram->move((width - kDiagramSize.width()) / 2,
                  rows.top() + std::max(0, (rows.height() - kDiagramSize.height()) / 2));
    CentredLabel(this, QStringLiteral("Connections diagram"), du.Rect(5, 60, 190, 10));
    // Focus starts on OK rather than on the first widget created.
    ok->setFocus();
}
