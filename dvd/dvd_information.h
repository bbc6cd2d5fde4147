#pragma once
// What the DVD library tells about a DVD (folder or image): its titles, and
// for each the title set and program chain it plays and its angle count.
// Also reads title-set IFO files out of an image.

#include <QByteArray>
#include <QString>

namespace dvd {

struct DvdTitleEntry {
    int titleSet = -1;     // 0-based index into the title-set list; -1 when none
    int programChain = -1; // 0-based index into that set's program chains; -1 when none
    int angles = 0;
    QString playbackTime; // the library's time of the chain, "h:mm:ss.zzz"; empty when unknown
};

class DvdInformation {
public:
    DvdInformation();
    ~DvdInformation();
    DvdInformation(const DvdInformation &) = delete;
    DvdInformation &operator=(const DvdInformation &) = delete;

    // path: a folder holding VIDEO_TS (or VIDEO_TS itself), or an image file.
    bool Open(const QString &path);
    bool IsOpen() const;
    void Close();

    int TitleCount() const;
    DvdTitleEntry Title(int index) const;
    // Number of title sets the DVD declares.
    int TitleSetCount() const;
    // The raw IFO file of title set n (1-based); empty when it cannot be read.
    QByteArray ReadTitleSetFile(int titleSet) const;

private:
    struct Handles;
    Handles *handles_;
};

} // namespace dvd
