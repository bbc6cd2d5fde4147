/*
 * Fills and reads profile combo boxes where each item's text is the shown name and its data is the
 * bare name. The readers all go through ProfileNameAt, so bare names are found the same way
 * whether an item carries data or not.
 */
#include "common/ui/profile_box.h"

#include "common/profiles.h"

#include <QComboBox>

namespace common {

void FillProfileBox(QComboBox *box, const QString &programFolder, const QStringList &names)
{
    box->clear();
    for (const QString &name : names)
        box->addItem(ProfileShownName(programFolder, name), name);
}

QString ProfileNameAt(const QComboBox *box, int index)
{
    if (index < 0 || index >= box->count())
        return QString();
    const QVariant name = box->itemData(index);
    // An item added without data falls back to its text.
    return name.isValid() ? name.toString() : box->itemText(index);
}

QString ChosenProfileName(const QComboBox *box)
{
    return ProfileNameAt(box, box->currentIndex());
}

int FindProfile(const QComboBox *box, const QString &name)
{
    for (int i = 0; i < box->count(); ++i) {
        // A linear scan; with duplicate names the first item wins.
        if (ProfileNameAt(box, i) == name)
            return i;
    }
    return -1;
}

QStringList ProfileNamesOf(const QComboBox *box)
{
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << ProfileNameAt(box, i);
    return names;
}

} // namespace common
