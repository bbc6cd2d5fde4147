/*
 * TRangeSlider holds a whole-number range from min_ to max_ with two positions inside it, kept in
 * order. It paints them as two thumbs on either side of a filled span, and the mouse drags the
 * nearer thumb or, with Shift, both thumbs at once. TEditTimeForm wraps one slider, two arrow
 * buttons that step the ends by one second, and two line edits. Moving the slider rewrites the
 * edits and the length; a valid typed time moves the slider without rewriting the edit. Prepare
 * sets the full and trimmed times in seconds, and StartText and EndText read the result.
 */
#include "dvd/ui/trim_form.h"

#include "common/time_text.h"
#include "common/ui/pictures.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace dvd {

using common::RoundEven;

namespace {

constexpr int kMargin = 13; // the bar runs 13 pixels in from each end

// A typed time as whole seconds, or -1.
int TypedSeconds(const QString &text)
{
    const double seconds = common::TimeTextToSeconds(text);
    // A result below zero is taken as unreadable text and becomes -1, which StartValid and
    // EndValid reject.
    return seconds < 0 ? -1 : RoundEven(seconds);
}

} // namespace

// ------------------------------------------------------------- TRangeSlider

TRangeSlider::TRangeSlider(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(26);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool TRangeSlider::SetMin(int value)
{
    // A minimum equal to or above the current maximum is refused, which keeps min_ below max_.
    if (value >= max_)
        return false;
    min_ = value;
    // The positions are pushed up to stay in the new range and in order: raising the minimum to 50
    // with positions 30 and 40 gives 50 and 50.
    minPosition_ = std::max(minPosition_, min_);
    maxPosition_ = std::max(maxPosition_, minPosition_);
    Changed();
    return true;
}

bool TRangeSlider::SetMax(int value)
{
    if (value <= min_)
        return false;
    max_ = value;
    maxPosition_ = std::min(maxPosition_, max_);
    minPosition_ = std::min(minPosition_, maxPosition_);
    Changed();
    return true;
}

void TRangeSlider::SetMinPosition(int value)
{
    // The lower thumb is clamped between min_ and the upper thumb, so the two thumbs can meet but
    // not cross.
    minPosition_ = std::clamp(value, min_, maxPosition_);
    Changed();
}

void TRangeSlider::SetMaxPosition(int value)
{
    maxPosition_ = std::clamp(value, minPosition_, max_);
    Changed();
}

void TRangeSlider::Changed()
{
    update();
    // RangeChanged is emitted on every change, including changes made in code, which the dialog
    // tells apart through typedChange.
    emit RangeChanged();
}

int TRangeSlider::PixelOf(int value) const
{
    // Example: a width of 226 leaves a 200-pixel span, so with range 0..100 the value 25 sits at
    // 13 + 50 = 63; max(1, ...) guards against a zero-width widget and against division by zero.
    const int span = std::max(1, width() - 2 * kMargin);
    return kMargin + static_cast<int>(double(value - min_) / std::max(1, max_ - min_) * span);
}

int TRangeSlider::ValueAt(int pixel) const
{
    const int span = std::max(1, width() - 2 * kMargin);
    // This is the inverse of PixelOf, rounded: pixel 63 gives 25 again. Pixels beyond the bar give
    // values outside the range, which the setters clamp.
    return min_ + RoundEven(double(pixel - kMargin) / span * (max_ - min_));
}

void TRangeSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect bar(kMargin, 7, width() - 2 * kMargin, 8);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(bar, 3, 3);
    const int lower = PixelOf(minPosition_);
    const int upper = PixelOf(maxPosition_);
    // The pictures are loaded once, on the first paint of any slider, and shared by all of them.
    static const QPixmap range = common::PicturePixmap("range", QSize(48, 48));
    static const QPixmap thumb = common::PicturePixmap("thumb", QSize(20, 44));
    // Only rows 18 to 30 of the range picture are stretched over the span; the lower thumb is
    // drawn just left of its pixel and the upper thumb just right of its pixel, so the two flank
    // the span.
    painter.drawPixmap(QRect(lower, 7, std::max(1, upper - lower), 8), range, QRect(0, 18, 48, 12));
    painter.drawPixmap(QRect(lower - 10, 2, 10, 22), thumb);
    painter.drawPixmap(QRect(upper, 2, 10, 22), thumb);
}

void TRangeSlider::mousePressEvent(QMouseEvent *event)
{
    const int x = static_cast<int>(event->position().x());
    dragOrigin_ = x;
    dragLower_ = minPosition_;
    dragUpper_ = maxPosition_;
    // Shift drags both ends together; otherwise the thumb nearer the press moves, and the lower
    // one wins a tie.
    if (event->modifiers() & Qt::ShiftModifier)
        drag_ = Drag::Both;
    else
        drag_ = std::abs(x - PixelOf(minPosition_)) <= std::abs(x - PixelOf(maxPosition_))
                    ? Drag::Lower
                    : Drag::Upper;
    // The press itself moves the chosen thumb to the pointer at once; for Both, the shift is 0 at
    // the press.
    mouseMoveEvent(event);
}

void TRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    const int x = static_cast<int>(event->position().x());
    switch (drag_) {
    case Drag::None:
        return;
    case Drag::Lower:
        SetMinPosition(ValueAt(x));
        break;
    case Drag::Upper:
        SetMaxPosition(ValueAt(x));
        break;
    case Drag::Both: {
        // The shift is clamped so that neither end leaves the range and the width stays the same:
        // with range 0..100 and positions 20..70, a move of +40 is cut to +30, giving 50..100.
        const int shift =
            std::clamp(ValueAt(x) - ValueAt(dragOrigin_), min_ - dragLower_, max_ - dragUpper_);
        // The members are set directly because each setter would clamp against the other end's old
        // value.
        maxPosition_ = dragUpper_ + shift;
        minPosition_ = dragLower_ + shift;
        Changed();
        break;
    }
    }
}

void TRangeSlider::mouseReleaseEvent(QMouseEvent *)
{
    drag_ = Drag::None;
}

// ------------------------------------------------------------ TEditTimeForm

TEditTimeForm::TEditTimeForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle("Edit the Start & End Time");
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Use the Slide Bar or Edit Boxes to change the Start and End Time."));
    auto *ends = new QHBoxLayout;
    labStartTime = new QLabel("Start Time");
    labEndTime = new QLabel("End Time");
    labEndTime->setAlignment(Qt::AlignRight);
    ends->addWidget(labStartTime);
    ends->addStretch(1);
    ends->addWidget(labEndTime);
    layout->addLayout(ends);
    auto *slider = new QHBoxLayout;
    sbtnStartTime = new QToolButton;
    sbtnStartTime->setArrowType(Qt::LeftArrow);
    sbtnEndTime = new QToolButton;
    sbtnEndTime->setArrowType(Qt::RightArrow);
    tkbTime = new TRangeSlider;
    slider->addWidget(sbtnStartTime);
    slider->addWidget(tkbTime, 1);
    slider->addWidget(sbtnEndTime);
    layout->addLayout(slider);
    auto *edits = new QHBoxLayout;
    edtStartTime = new QLineEdit;
    edtEndTime = new QLineEdit;
    labLength = new QLabel("Length:");
    edits->addWidget(new QLabel("Start:"));
    edits->addWidget(edtStartTime);
    edits->addWidget(new QLabel("End:"));
    edits->addWidget(edtEndTime);
    edits->addWidget(labLength, 1);
    layout->addLayout(edits);
    auto *buttons = new QHBoxLayout;
    btnOK = new QPushButton("&OK");
    btnCancel = new QPushButton("&Cancel");
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    setFixedSize(456, 181);

    connect(tkbTime, &TRangeSlider::RangeChanged, this, [this] {
        // typedChange marks a slider change made from a line edit, so the edit keeps its text as
        // typed instead of being rewritten by ShowRange.
        if (tkbTime->typedChange) {
            tkbTime->typedChange = false;
            return;
        }
        ShowRange();
    });
    connect(sbtnStartTime, &QToolButton::clicked, this, [this] {
        // The arrow buttons step by one second and stop at the ends of the range.
        if (tkbTime->MinPosition() > tkbTime->Min())
            tkbTime->SetMinPosition(tkbTime->MinPosition() - 1);
    });
    connect(sbtnEndTime, &QToolButton::clicked, this, [this] {
        if (tkbTime->MaxPosition() < tkbTime->Max())
            tkbTime->SetMaxPosition(tkbTime->MaxPosition() + 1);
    });
    connect(edtStartTime, &QLineEdit::textEdited, this, &TEditTimeForm::edtStartTimeKeyUp);
    connect(edtEndTime, &QLineEdit::textEdited, this, &TEditTimeForm::edtEndTimeKeyUp);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEditTimeForm::Prepare(double fullStart, double fullEnd, double trimStart, double trimEnd,
                            const QString &fullStartText, const QString &fullEndText)
{
    // Min 0 first, so that any new Max is taken whatever the last range was.
    tkbTime->SetMin(std::min(0, tkbTime->Max() - 1));
    tkbTime->SetMax(RoundEven(fullEnd));
    tkbTime->SetMin(RoundEven(fullStart));
    // The upper thumb goes to the end first, so that the lower thumb, which is clamped against it,
    // can take any trimStart inside the range.
    tkbTime->SetMaxPosition(tkbTime->Max());
    tkbTime->SetMinPosition(RoundEven(trimStart));
    tkbTime->SetMaxPosition(RoundEven(trimEnd));
    labStartTime->setText(fullStartText);
    labEndTime->setText(fullEndText);
    ShowRange();
}

void TEditTimeForm::ShowRange()
{
    edtStartTime->setText(common::SecondsToTimeText(tkbTime->MinPosition()));
    edtEndTime->setText(common::SecondsToTimeText(tkbTime->MaxPosition()));
    labLength->setText("Length:" +
                       common::SecondsToTimeText(tkbTime->MaxPosition() - tkbTime->MinPosition()));
}

bool TEditTimeForm::StartValid(int *value) const
{
    const int v = TypedSeconds(edtStartTime->text());
    if (value)
        *value = v;
    // A start must be readable, no earlier than the range start and before the upper thumb: with
    // the end at 300 s, a start of 300 s is refused and 299 s is accepted.
    return v != -1 && v >= tkbTime->Min() && v < tkbTime->MaxPosition();
}

bool TEditTimeForm::EndValid(int *value) const
{
    const int v = TypedSeconds(edtEndTime->text());
    if (value)
        *value = v;
    // Like StartValid in reverse: the end must come after the lower thumb and no later than the
    // range end.
    return v != -1 && v > tkbTime->MinPosition() && v <= tkbTime->Max();
}

void TEditTimeForm::edtStartTimeKeyUp()
{
    int v = 0;
    if (!StartValid(&v)) {
        // On invalid text the slider stays where it is, and the label shows the error until the
        // next valid edit or slider move.
        labLength->setText("Invalid Start Time.");
        return;
    }
    tkbTime->typedChange = true;
    tkbTime->SetMinPosition(v);
    labLength->setText("Length:" +
                       common::SecondsToTimeText(tkbTime->MaxPosition() - tkbTime->MinPosition()));
}

void TEditTimeForm::edtEndTimeKeyUp()
{
    int v = 0;
    if (!EndValid(&v)) {
        labLength->setText("Invalid End Time");
        return;
    }
    tkbTime->typedChange = true;
    tkbTime->SetMaxPosition(v);
    labLength->setText("Length:" +
                       common::SecondsToTimeText(tkbTime->MaxPosition() - tkbTime->MinPosition()));
}

QString TEditTimeForm::StartText() const
{
    const int v = TypedSeconds(edtStartTime->text());
    // Compared in whole seconds, so that the user's own writing of a time is kept when it names
    // the slider's second.
    if (v == tkbTime->MinPosition())
        return edtStartTime->text(); // kept as typed
    return common::SecondsToTimeText(tkbTime->MinPosition());
}

QString TEditTimeForm::EndText() const
{
    const int v = TypedSeconds(edtEndTime->text());
    if (v == tkbTime->MaxPosition())
        return edtEndTime->text();
    return common::SecondsToTimeText(tkbTime->MaxPosition());
}

} // namespace dvd
