/*
 * Builds one of two sets of track controls, depending on the program. Program::Video gets a
 * sound-track choice, a language field and three check boxes; any other program gets a subtitle
 * mode and a keep-sound box. The fields of the set that is not built stay null. Current and Show
 * test cmbSound and cmbSubtitleMode so that they touch only the set that exists. Current lays the
 * tab's choices over a given TrackSettings, and Show puts settings back into the controls.
 */
#include "common/ui/track_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace common {

TTrackTab::TTrackTab(Program program, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    if (program == Program::Video) {
        column->addWidget(new QLabel("Sound tracks:"));
        cmbSound = new QComboBox;
        // The item order is the Sound value itself: Current casts the index to Sound and Show sets
        // the index from it.
        cmbSound->addItems({"All", "The first", "By language"});
        column->addWidget(cmbSound);
        edtLanguages = new QLineEdit;
        edtLanguages->setPlaceholderText("eng, fra");
        edtLanguages->setToolTip("The sound tracks of these languages (ISO 639-2 codes, as the "
                                 "file tags them); the first track when none matches.");
        column->addWidget(edtLanguages);
        chkSubtitles = new QCheckBox("Keep subtitles as tracks where the format holds them");
        chkSubtitles->setToolTip(
            "MKV keeps every subtitle; MP4 and MOV keep text subtitles (as mov_text). Picture "
            "subtitles that the format cannot hold are left out, and the file's status says so.");
        column->addWidget(chkSubtitles);
        chkMetadata =
            new QCheckBox("Copy chapters and tags (creation time, title) from the source");
        column->addWidget(chkMetadata);
        chkCopySound = new QCheckBox("Copy the sound unchanged when it has the profile's codec");
        column->addWidget(chkCopySound);
        // The language field is usable only when the "By language" entry is chosen.
        connect(cmbSound, &QComboBox::currentIndexChanged, this, [this](int index) {
            edtLanguages->setEnabled(index == int(TrackSettings::Sound::Languages));
        });
    } else {
        column->addWidget(new QLabel("Subtitles:"));
        cmbSubtitleMode = new QComboBox;
        // As with the sound items, the index is the SubtitleMode value, in both directions.
        cmbSubtitleMode->addItems(
            {"Burn into the picture", "Keep as a track", "Forced only, burned"});
        // Rich text: Qt wraps it instead of one line wider than the screen.
        cmbSubtitleMode->setToolTip(
            "<p>Keep as a track: the subtitles stay switchable, with their colours, in MKV; in MP4 "
            "they are kept as an \"mp4s\" track, which few players show. Other formats cannot "
            "hold them: the subtitle is burned in and the item says so. Two passes burn the "
            "first ticked subtitle and leave the others out, and the item says so: choose one "
            "pass to keep tracks.</p>");
        column->addWidget(cmbSubtitleMode);
        chkKeepSound = new QCheckBox("Keep the disc's sound");
        chkKeepSound->setToolTip(
            "<p>AC3 and DTS tracks are copied unchanged where the format holds them (MKV both, MP4 "
            "AC3); LPCM becomes FLAC in MKV in one pass. What cannot be kept is encoded with the "
            "profile, and the item says so. Two passes carry one sound track, the first "
            "ticked.</p>");
        column->addWidget(chkKeepSound);
    }
    // Keeps the controls at the top of a tall tab.
    column->addStretch(1);
}

TrackSettings TTrackTab::Current(const TrackSettings &base) const
{
    // Fields that the built set does not show pass through from base unchanged.
    TrackSettings tracks = base;
    if (cmbSound) {
        tracks.sound = TrackSettings::Sound(cmbSound->currentIndex());
        // Surrounding spaces are dropped, so " eng, fra " is stored as "eng, fra".
        tracks.languages = edtLanguages->text().trimmed();
        tracks.subtitles = chkSubtitles->isChecked();
        tracks.metadata = chkMetadata->isChecked();
        tracks.copySound = chkCopySound->isChecked();
    }
    if (cmbSubtitleMode) {
        tracks.subtitleMode = TrackSettings::SubtitleMode(cmbSubtitleMode->currentIndex());
        tracks.keepSound = chkKeepSound->isChecked();
    }
    return tracks;
}

void TTrackTab::Show(const TrackSettings &tracks)
{
    if (cmbSound) {
        cmbSound->setCurrentIndex(int(tracks.sound));
        edtLanguages->setText(tracks.languages);
        // Set here as well, because setting the index the box already has sends no change signal,
        // and the lambda would not run.
        edtLanguages->setEnabled(tracks.sound == TrackSettings::Sound::Languages);
        chkSubtitles->setChecked(tracks.subtitles);
        chkMetadata->setChecked(tracks.metadata);
        chkCopySound->setChecked(tracks.copySound);
    }
    if (cmbSubtitleMode) {
        cmbSubtitleMode->setCurrentIndex(int(tracks.subtitleMode));
        chkKeepSound->setChecked(tracks.keepSound);
    }
}

} // namespace common
