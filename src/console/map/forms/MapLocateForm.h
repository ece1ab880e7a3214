#pragma once
// "Locate Points": the readers, sensors and outputs with their plans; a double click on a
// row locates the point on the map, Close ends the locate, Print hands the chosen kind to
// its listing.

#include <QDialog>
#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QPushButton;
class QTableWidget;
class StationDb;

class TmaplstrdForm : public QDialog {
    Q_OBJECT
public:
    TmaplstrdForm(StationDb &db, QWidget *parent = nullptr);

    QButtonGroup *RadioGroup1;
    std::array<QTableWidget *, 3> Grids{}; // DBGrid1 readers, DBGrid2 sensors, DBGrid3 outputs
    QPushButton *Button1, *Button2;
    QCheckBox *AnchorCbox;
    // The point chosen last; empty until a row is double-clicked.
    QString LocatePointTag;
    // The map's locate and its end.
    std::function<void(const QString &tag)> ShowFinger;
    std::function<void()> HideFinger;

    // 0 readers, 1 sensors, 2 outputs.
    void ChooseKind(int kind);
    int Kind() const;
    void GridDblClick(int kind, int row);
    void Button1Click(); // Print
    void Button2Click(); // Close

protected:
    void reject() override;

private:
    void fill(int kind);
    StationDb &db_;
};
