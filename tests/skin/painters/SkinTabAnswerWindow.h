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
    // Closes the page itself and still answers that it did not deal with the request.
    bool closeItself = false;
    int requests = 0;
    int lastIndex = -1;
    Q_INVOKABLE bool tabCloseRequested(QTabWidget *tabs, int index)
    {
        ++requests;
        lastIndex = index;
        if (closeItself) {
            QWidget *page = tabs->widget(index);
            tabs->removeTab(index);
            delete page;
            return false;
        }
        return keepPages;
    }
};
