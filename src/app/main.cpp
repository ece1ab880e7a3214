#include "core/KamuWinMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TKamuWinMain w;
    if (!w.FormCreate(app.arguments())) return 1;
    w.show();
    return app.exec();
}
