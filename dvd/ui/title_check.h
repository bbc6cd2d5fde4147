#pragma once
// Before the player opens a title of a disc itself, a child reads the start
// of that title with the same DVD library (dvdconv --read-title), capped in
// time and bytes. A disc whose files make the library crash then ends that
// child, not the window. The check runs beside the window: nothing waits
// for the child on the window's thread.

#include <QObject>
#include <QString>
#include <QTimer>

class QProcess;

namespace dvd {

class TTitleCheck : public QObject {
    Q_OBJECT
public:
    explicit TTitleCheck(QObject *parent = nullptr);
    ~TTitleCheck() override;

    // reader: the dvdconv program; source: the DVD folder or image. Done
    // follows once the title's first packs came out, or the child failed,
    // or mostSeconds passed. A check under way is cancelled first.
    void Start(const QString &reader, const QString &source, int title, int mostSeconds = 20);
    // Ends the child; no Done follows.
    void Cancel();
    bool Running() const { return child_ != nullptr; }

signals:
    // Empty when the title opened; the reason otherwise.
    void Done(const QString &problem);

private:
    void ReadSome();
    void Ended();
    void Finish(const QString &problem);
    // Lets the child go: killed, and forgotten once it has ended.
    void Release();

    QProcess *child_ = nullptr;
    QTimer limit_;
    qint64 read_ = 0;
};

} // namespace dvd
