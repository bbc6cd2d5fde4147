/*
 * Builds a scrolling column of groups, each a header bar above a TValueListEditor, and keeps the
 * editors' unused-row marks up to date. AddGroup makes each bar and editor and wires the collapse
 * button, double-click and editor signals; ShowRows and CurrentRows move rows in and out of the
 * Video, Audio and Advanced editors only. MarkReplacedRows collects a reason per row label from
 * the quality-level replacements and from the target size held by SetTargetSize, and hands the
 * same map to each of those editors.
 */
#include "common/ui/profile_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace common {

// A frame that calls onDoubleClick, when set, on a double-click and then passes the event on to
// QFrame.
class THeaderBar : public QFrame {
public:
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (onDoubleClick)
            onDoubleClick();
        QFrame::mouseDoubleClickEvent(event);
    }
};

TProfilePanel::TProfilePanel(const Options &options, QWidget *parent) : QScrollArea(parent)
{
    auto *content = new QWidget;
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Without outputGroup, vleOutput and btnOutput stay null; the Output editor is never returned
    // by Editor, so rows and unused marks skip it, though it still repaints with the others.
    if (options.outputGroup)
        vleOutput = AddGroup("      Output", &btnOutput, options);
    vleVideo = AddGroup("      Video", &btnVideo, options);
    vleAudio = AddGroup("      Audio", &btnAudio, options);
    vleAdvanced = AddGroup("      Advanced", &btnAdvanced, options);
    layout_->addStretch(1);
    setWidget(content);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Placeholder rows give the groups content and heights before any profile is shown.
    ShowRows(PlaceholderProfileRows());
}

TValueListEditor *TProfilePanel::AddGroup(const QString &caption, QPushButton **button,
                                          const Options &options)
{
    auto *bar = new THeaderBar;
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    // The bar's background uses the palette's Mid colour, so it follows the style's shading.
    palette.setColor(QPalette::Window, palette.color(QPalette::Mid));
    bar->setPalette(palette);
    bar->setFixedHeight(18);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(3, 0, 0, 0);
    barLayout->setSpacing(0);
    auto *label = new QLabel(caption);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setStyleSheet("color: black");

    auto *editor = new TValueListEditor;
    *button = new QPushButton("-");
    (*button)->setFixedSize(12, 12);
    (*button)->setStyleSheet(
        "QPushButton { padding: 0px; margin: 0px; border: 1px solid #555;"
        " background: white; color: black; font-size: 9px; font-weight: bold; }");
    (*button)->setFocusPolicy(Qt::NoFocus);
    (*button)->setVisible(options.collapsible);
    // Copied out of the out-parameter so the lambdas hold the button itself, not the address it
    // was stored through.
    QPushButton *collapse = *button;
    connect(collapse, &QPushButton::clicked, this,
            [this, editor, collapse] { ToggleGroup(editor, collapse); });
    if (options.doubleClickCollapses)
        bar->onDoubleClick = [this, editor, collapse] { ToggleGroup(editor, collapse); };

    barLayout->addWidget(collapse);
    barLayout->addWidget(label, 1);
    layout_->addWidget(bar);
    layout_->addWidget(editor);
    editors_ << editor;
    connect(editor, &TValueListEditor::StringsChange, this, [this] { MarkReplacedRows(); });
    // Every editor's viewport is repainted, not only the pressed one, before the signal goes out.
    connect(editor, &TValueListEditor::MousePressed, this, [this] {
        for (TValueListEditor *each : editors_)
            each->viewport()->update();
        emit EditorPressed();
    });
    return editor;
}

void TProfilePanel::ToggleGroup(TValueListEditor *editor, QPushButton *button)
{
    // The caption is the state: "+" means collapsed, and any other caption counts as expanded.
    if (button->text() != "+") {
        editor->Collapse();
        button->setText("+");
    } else {
        editor->Expand(TValueListEditor::kRowHeight);
        button->setText("-");
    }
}

TValueListEditor *TProfilePanel::Editor(ProfileGroup group) const
{
    switch (group) {
    case ProfileGroup::Video:
        return vleVideo;
    case ProfileGroup::Audio:
        return vleAudio;
    case ProfileGroup::Advanced:
        return vleAdvanced;
    }
    // Reached only for a value outside the enum, which falls back to Video.
    return vleVideo;
}

ProfileRows TProfilePanel::CurrentRows() const
{
    ProfileRows rows;
    for (ProfileGroup group : {ProfileGroup::Video, ProfileGroup::Audio, ProfileGroup::Advanced})
        rows.Group(group) = Editor(group)->Rows();
    return rows;
}

void TProfilePanel::ShowRows(const ProfileRows &rows)
{
    for (ProfileGroup group : {ProfileGroup::Video, ProfileGroup::Audio, ProfileGroup::Advanced}) {
        Editor(group)->SetRows(rows.Group(group));
        Editor(group)->FitHeight();
    }
    MarkReplacedRows();
}

void TProfilePanel::SetTargetSize(double megabytes, const QString &profileFile)
{
    // Zero or a negative size both mean no target size.
    targetSizeMB_ = megabytes > 0 ? megabytes : 0;
    profileFile_ = profileFile;
    MarkReplacedRows();
}

void TProfilePanel::MarkReplacedRows()
{
    const ProfileRows rows = CurrentRows();
    QMap<QString, QString> reasons;
    const QMap<QString, QString> replaced = ReplacedRowLabels(rows);
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it)
        reasons.insert(it.key(), QString("Not used while a %1 level is chosen.").arg(it.value()));
    // Needs both a size and a profile file; either one missing leaves only the quality-level
    // reasons.
    if (targetSizeMB_ > 0 && !profileFile_.isEmpty()) {
        // The rows whose switch the computed rate takes away.
        const QList<ProfileSwitch> own = EffectiveSwitches(profileFile_, rows);
        // The switches are taken twice, once as usual and once with the extra argument 1, and
        // compared pair by pair over the shorter list's length.
        const QList<ProfileSwitch> sized = EffectiveSwitches(profileFile_, rows, 1);
        const QString why = QString("Not used while the target size (%1 MB) sets the bit rate.")
                                .arg(QLocale::c().toString(targetSizeMB_, 'g', 12));
        for (int i = 0; i < own.size() && i < sized.size(); ++i) {
            // Section names are lowercased to match the keys of the replaced map.
            const QString label = own.at(i).section.toLower();
            // A row whose switch is empty in the sized list but either set in the usual one or
            // already replaced is marked; a later insert overwrites that label's quality-level
            // reason.
            if (sized.at(i).value.isEmpty() &&
                (!own.at(i).value.isEmpty() || replaced.contains(label)))
                reasons.insert(label, why);
        }
    }
    for (ProfileGroup group : {ProfileGroup::Video, ProfileGroup::Audio, ProfileGroup::Advanced})
        Editor(group)->MarkUnused(reasons);
}

} // namespace common
