/*
 * Builds the about box: a logo on the left and, beside it, a column with the program name in a
 * larger bold font, the version, the maker's rights lines, a web site link, links to other
 * programs and a row of support and OK buttons. Every link and support button goes through
 * OpenOrSay, so a missing browser or mail program ends in a warning rather than in silence. The
 * dialog is window-modal over its parent and has a fixed size, so all its texts must fit in 503 by
 * 290 pixels.
 */
#include "common/ui/about_form.h"

#include "common/ui/maker.h"
#include "common/ui/pictures.h"
#include "common/ui/seam.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace common {

namespace {

// A blue, underlined label with a hand cursor that opens an address.
QLabel *Link(const QString &text, const QString &address, QWidget *owner)
{
    // Both the address and the text are HTML-escaped before they go into the anchor, so a name
    // holding "<" or "&" shows as typed and cannot break the markup.
    auto *label = new QLabel(
        QString("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped()));
    // Without the mouse-accessible flag the label would draw the link but never emit
    // linkActivated.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    label->setCursor(Qt::PointingHandCursor);
    // The owner is the connection's context, so the handler goes away with the owner; the clicked
    // href is opened with the owner as parent of any warning.
    QObject::connect(label, &QLabel::linkActivated, owner,
                     [owner](const QString &link) { OpenOrSay(owner, QUrl(link)); });
    return label;
}

} // namespace

TAboutForm::TAboutForm(const QString &programName, const QString &version, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle("About");
    setWindowModality(Qt::WindowModal);
    auto *top = new QHBoxLayout(this);
    auto *strip = new QLabel;
    strip->setPixmap(PicturePixmap("logo", QSize(96, 96)));
    strip->setAlignment(Qt::AlignTop);
    top->addWidget(strip);

    auto *text = new QVBoxLayout;
    // Stretch factor 1 gives the text column all the width the logo leaves over.
    top->addLayout(text, 1);
    labProgramName = new QLabel(programName);
    QFont big = labProgramName->font();
    // Four points above the label's own size, e.g. a 9-point default becomes 13 points.
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    labProgramName->setFont(big);
    labVersion = new QLabel("Version " + version);
    text->addWidget(labProgramName);
    text->addWidget(labVersion);
    text->addWidget(new QLabel(maker::kRights));
    text->addWidget(new QLabel(maker::kRightsLine2));
    text->addWidget(new QLabel("Visit our website"));
    labWebsite = Link(maker::kWebsite, maker::kWebsite, this);
    text->addWidget(labWebsite);
    text->addSpacing(12);

    auto *more = new QHBoxLayout;
    more->addWidget(new QLabel("<b>More video converting softwares</b>"));
    labMore = Link("(More)", maker::kWebsite, this);
    more->addWidget(labMore);
    more->addStretch(1);
    text->addLayout(more);
    // Pointers to the three members let one loop fill Label8 to Label10 in order from
    // kOtherPrograms; the count 3 must match that array's size.
    QLabel **others[] = {&Label8, &Label9, &Label10};
    for (int i = 0; i < 3; ++i) {
        *others[i] = Link(maker::kOtherPrograms[i].name, maker::kOtherPrograms[i].page, this);
        text->addWidget(*others[i]);
    }
    text->addStretch(1);

    auto *buttons = new QHBoxLayout;
    btnTech = new QPushButton("Tech Support");
    btnSales = new QPushButton("Sales Support");
    btnOK = new QPushButton("&OK");
    buttons->addStretch(1);
    buttons->addWidget(btnTech);
    buttons->addWidget(btnSales);
    buttons->addWidget(btnOK);
    text->addLayout(buttons);
    // Enter closes the box: it never writes to support by itself.
    btnTech->setAutoDefault(false);
    btnSales->setAutoDefault(false);
    btnOK->setDefault(true);
    btnOK->setFocus();
    connect(btnTech, &QPushButton::clicked, this,
            [this] { OpenOrSay(this, QUrl(QString("mailto:") + maker::kTechSupport)); });
    connect(btnSales, &QPushButton::clicked, this,
            [this] { OpenOrSay(this, QUrl(QString("mailto:") + maker::kSalesSupport)); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // A fixed size also means the dialog cannot be resized by the user.
    setFixedSize(503, 290);
}

} // namespace common
