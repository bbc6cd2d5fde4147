#pragma once
// The settings' Tracks tab: which sound and subtitle tracks, chapters and
// tags go into an output. The video program chooses among a file's tracks;
// the DVD program chooses how a subtitle is kept and whether the disc's own
// sound is copied.

#include "common/preferences.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace common {

class TTrackTab : public QWidget {
    Q_OBJECT
public:
    explicit TTrackTab(Program program, QWidget *parent = nullptr);

    // The tab's choices over base (the other program's keep their values).
    TrackSettings Current(const TrackSettings &base) const;
    void Show(const TrackSettings &tracks);

    // The video program.
    QComboBox *cmbSound = nullptr;
    QLineEdit *edtLanguages = nullptr;
    QCheckBox *chkSubtitles = nullptr;
    QCheckBox *chkMetadata = nullptr;
    QCheckBox *chkCopySound = nullptr;
    // The DVD program.
    QComboBox *cmbSubtitleMode = nullptr;
    QCheckBox *chkKeepSound = nullptr;
};

} // namespace common
