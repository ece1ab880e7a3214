#pragma once
// A window that answers its page controls' close boxes: it counts the requests and keeps
// the page when told to.
#include <QTabWidget>
#include <QWidget>

class TSkinTabAnswerWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool keepPages = true;
    int requests = 0;
    int lastIndex = -1;
    Q_INVOKABLE bool tabCloseRequested(QTabWidget *, int index)
    {
        ++requests;
        lastIndex = index;
        return keepPages;
    }
};
