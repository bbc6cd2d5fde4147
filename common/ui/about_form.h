#pragma once
// The about box: program name and version, the maker's rights notice, web
// site, other programs and support addresses.

#include <QDialog>

class QLabel;
class QPushButton;

namespace common {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm(const QString &programName, const QString &version, QWidget *parent);

    QLabel *labProgramName;
    QLabel *labVersion;
    QLabel *labWebsite;
    QLabel *labMore;
    QLabel *Label8;
    QLabel *Label9;
    QLabel *Label10;
    QPushButton *btnTech;
    QPushButton *btnSales;
    QPushButton *btnOK;
};

} // namespace common
