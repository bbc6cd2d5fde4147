#pragma once
// The groups of rows in a scrolling box: a header bar per group ("      Video"
// in bold on the button-shadow colour) with an optional collapse button, and
// the group's editor below it. Holds the three profile groups and, in the
// video program, the "Output" group on top.

#include "common/profiles.h"
#include "common/ui/value_list_editor.h"

#include <QScrollArea>

class QPushButton;
class QVBoxLayout;

namespace common {

class THeaderBar;

class TProfilePanel : public QScrollArea {
    Q_OBJECT
public:
    struct Options {
        bool outputGroup = false; // the video program's "Output" rows
        bool collapsible = true;  // buttons "-"/"+"
        bool doubleClickCollapses = false;
    };
    explicit TProfilePanel(const Options &options, QWidget *parent = nullptr);

    TValueListEditor *vleOutput = nullptr;
    TValueListEditor *vleVideo = nullptr;
    TValueListEditor *vleAudio = nullptr;
    TValueListEditor *vleAdvanced = nullptr;
    QPushButton *btnOutput = nullptr;
    QPushButton *btnVideo = nullptr;
    QPushButton *btnAudio = nullptr;
    QPushButton *btnAdvanced = nullptr;

    TValueListEditor *Editor(ProfileGroup group) const;
    // The rows of the three profile groups as they now stand.
    ProfileRows CurrentRows() const;
    // Replaces the three groups' rows and fits their heights; the collapse
    // buttons keep their captions.
    void ShowRows(const ProfileRows &rows);
    // Draws the rows a chosen quality level stands in for as unused; done on
    // every change of a value.
    void MarkReplacedRows();
    // A target size (MB; 0: none) computes the video bit rate: the profile's
    // rate and quality rows then show as unused, their tips naming the size.
    void SetTargetSize(double megabytes, const QString &profileFile);

    // What the collapse button of that editor does.
    void ToggleGroup(TValueListEditor *editor, QPushButton *button);

signals:
    // A mouse press in any editor: all editors repaint their current label.
    void EditorPressed();

private:
    TValueListEditor *AddGroup(const QString &caption, QPushButton **button,
                               const Options &options);
    QVBoxLayout *layout_ = nullptr;
    QList<TValueListEditor *> editors_;
    double targetSizeMB_ = 0;
    QString profileFile_;
};

} // namespace common
