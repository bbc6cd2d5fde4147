#pragma once
// The profile boxes of the main windows and the settings dialog. Each item
// shows a profile's name as ProfileShownName gives it ("MP4 - H.264 AAC
// (yours)") and holds the bare name, which is what the programs load, store
// and compare.

#include <QString>
#include <QStringList>

class QComboBox;

namespace common {

// Replaces the box's items with the names, in order; the choice is left to
// the caller (the box's current item is whatever filling left).
void FillProfileBox(QComboBox *box, const QString &programFolder, const QStringList &names);
// The bare name of an item; empty for an index outside the box.
QString ProfileNameAt(const QComboBox *box, int index);
// The bare name of the chosen item; empty when none is chosen.
QString ChosenProfileName(const QComboBox *box);
// The item that holds the name; -1 when none does.
int FindProfile(const QComboBox *box, const QString &name);
// Every item's bare name, in order.
QStringList ProfileNamesOf(const QComboBox *box);

} // namespace common
