#pragma once
// The main form: owns the shared objects of the station and runs its start-up.

#include <QMainWindow>
#include <QStringList>

class QMdiArea;

class TKamuWinMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TKamuWinMain(QWidget *parent = nullptr);
    ~TKamuWinMain() override;

    // Creation handler; returns false when start-up failed and the program must end.
    bool FormCreate(const QStringList &arguments);

    void err_log(const QString &message);
    bool RunThis(const QString &fileName, const QString &parameters);

    QMdiArea *mdiArea() const { return mdi_; }

private:
    QMdiArea *mdi_ = nullptr;
};

extern TKamuWinMain *KamuWinMain;
