#pragma once
// The busy hint panel: slides open over the tree with one line of text
// while the program opens a DVD or converts.

#include <QFrame>

class QCheckBox;
class QLabel;

namespace dvd {

class THintPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 398;
    static constexpr int kHeight = 109;

    explicit THintPanel(QWidget *parent);

    void ShowHintPanel(const QString &text);
    void HideHintPanel();
    void SetHint(const QString &text);
    // To the top of its owner, clear of a notice that opens over the
    // owner's middle.
    void MoveToTop();
    // A run: the hint as the driver last set it, and the line about the last
    // item that failed, shown beneath it until the run ends.
    void StartRun(const QString &text);
    void SetRunHint(const QString &text);
    void AddFailure(const QString &name, const QString &reason);

    QLabel *labHint;
    QCheckBox *chkTurnoff;

private:
    void Place();
    QString hintText_;
    QString failureHint_;
};

} // namespace dvd
