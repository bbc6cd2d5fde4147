#pragma once
// The trim editor: a two-thumb range slider over an item's untrimmed range
// in whole seconds, and two edit boxes for the chosen start and end.

#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace dvd {

// A slider with a lower and an upper thumb. Min <= MinPosition <=
// MaxPosition <= Max, all whole numbers. Dragging a thumb moves it; with
// Shift held the whole range moves.
class TRangeSlider : public QWidget {
    Q_OBJECT
public:
    explicit TRangeSlider(QWidget *parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int MinPosition() const { return minPosition_; }
    int MaxPosition() const { return maxPosition_; }
    // False (and nothing changes) for a Min not below Max or a Max not above Min.
    bool SetMin(int value);
    bool SetMax(int value);
    void SetMinPosition(int value);
    void SetMaxPosition(int value);
    // Whether the next range change comes from an edit box.
    bool typedChange = false;

    QSize sizeHint() const override { return QSize(300, 26); }

signals:
    void RangeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int PixelOf(int value) const;
    int ValueAt(int pixel) const;
    void Changed();

    int min_ = 0;
    int max_ = 100;
    int minPosition_ = 0;
    int maxPosition_ = 100;
    enum class Drag { None, Lower, Upper, Both } drag_ = Drag::None;
    int dragOrigin_ = 0;
    int dragLower_ = 0;
    int dragUpper_ = 0;
};

class TEditTimeForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditTimeForm(QWidget *parent);

    // Sets the slider from an item's untrimmed and chosen seconds and texts.
    void Prepare(double fullStart, double fullEnd, double trimStart, double trimEnd,
                 const QString &fullStartText, const QString &fullEndText);
    // The chosen range as OK stores it: a box whose text does not read as
    // a valid time gives the slider's value instead.
    QString StartText() const;
    QString EndText() const;

    QLabel *labStartTime;
    QLabel *labEndTime;
    QToolButton *sbtnStartTime;
    QToolButton *sbtnEndTime;
    TRangeSlider *tkbTime;
    QLineEdit *edtStartTime;
    QLineEdit *edtEndTime;
    QLabel *labLength;
    QPushButton *btnOK;
    QPushButton *btnCancel;

public slots:
    void edtStartTimeKeyUp();
    void edtEndTimeKeyUp();

private:
    void ShowRange();
    bool StartValid(int *value = nullptr) const;
    bool EndValid(int *value = nullptr) const;
};

} // namespace dvd
