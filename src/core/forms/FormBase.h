#pragma once
// The life of every window of the station: its create handler runs once, before the window
// is first shown (or earlier, when a caller asks for it with Create), and its show handler
// each time the window is shown. A window never relies on its caller to run them.
//
// A form derives from TFormBase<QDialog>, TFormBase<QWidget> or another widget class and
// overrides FormCreate and FormShow as it needs. An exception out of either is logged with
// the form's class name and leaves the window usable.

#include "core/Logger.h"

#include <QShowEvent>
#include <exception>

template <class Widget>
class TFormBase : public Widget {
public:
    using Widget::Widget;

    // Runs the create handler unless it has run; later calls do nothing.
    void Create()
    {
        if (created_) return;
        created_ = true;
        guarded("FormCreate", [this] { FormCreate(); });
    }
    bool IsCreated() const { return created_; }

protected:
    virtual void FormCreate() {}
    virtual void FormShow() {}

    // The handlers run before the widget's own show work, so that a size or a position
    // they set is the one the window appears with. A show the window system reports (a
    // restored minimised window) is not a new showing.
    void showEvent(QShowEvent *event) override
    {
        if (!event->spontaneous()) {
            Create();
            guarded("FormShow", [this] { FormShow(); });
        }
        Widget::showEvent(event);
    }

private:
    template <class Handler>
    void guarded(const char *handler, Handler &&run)
    {
        try {
            run();
        } catch (const std::exception &e) {
            DText(999, QStringLiteral("<") + QLatin1String(this->metaObject()->className()) + QLatin1Char('.') +
                           QLatin1String(handler) + QStringLiteral("> ") + ExceptionText(e));
        }
    }

    bool created_ = false;
};
