/*
 * Controls whose text comes from a field link, and a lamp that blinks. Each data control gives its
 * link a callback that calls setText, so text the link delivers goes straight into the widget. The
 * lamp keeps two pictures drawn in advance and paints whichever its state selects. Setters that
 * change its look rebuild both pictures, and a change of value or blink ends in syncTimer, which
 * makes the timer match the state.
 */
#include "platform/forms/DataControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>

TDBLabel3D::TDBLabel3D(QWidget *parent) : QLabel(parent), link_([this](const QString &text) { setText(text); })
{
    setWordWrap(true);
}

void TDBLabel3D::SetTextStyle(TTextStyle style)
{
    if (style == style_) return;
    style_ = style;
    update();
}

QSize TDBLabel3D::sizeHint() const
{
    const QString caption = text().isEmpty() ? QStringLiteral(" ") : text().left(255);
    // The caption is wrapped at the label's present width in a rectangle too tall to limit it, so
    // the height found depends on that width.
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, qMax(width(), 1), 10000), int(alignment()) | Qt::TextWordWrap | Qt::TextExpandTabs,
                                                caption);
    // Gives back the one pixel on each side that paintEvent takes off, where the shifted copies of
    // the caption fall.
    return r.size() + QSize(2, 2);
}

void TDBLabel3D::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (autoFillBackground()) p.fillRect(rect(), palette().color(backgroundRole()));
    const QString caption = text().left(255);
    const int flags = int(alignment()) | Qt::TextWordWrap | Qt::TextExpandTabs;
    const QRect r = contentsRect().adjusted(1, 1, -1, -1);
    if (style_ != TTextStyle::tsNone) {
        const QColor shadow = palette().color(QPalette::Dark), light = palette().color(QPalette::Light);
        // A raised caption has its dark copy one pixel down and right and its light copy up and
        // left; a lowered one swaps the two colours. The caption itself is drawn last, over both.
        p.setPen(style_ == TTextStyle::tsRaised ? shadow : light);
        p.drawText(r.translated(1, 1), flags, caption);
        p.setPen(style_ == TTextStyle::tsRaised ? light : shadow);
        p.drawText(r.translated(-1, -1), flags, caption);
    }
    p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : palette().color(QPalette::Disabled, QPalette::WindowText));
    p.drawText(r, flags, caption);
}

TDBBitBtn::TDBBitBtn(QWidget *parent) : QPushButton(parent), link_([this](const QString &text) { setText(text); }) {}

TDBMaskEdit::TDBMaskEdit(QWidget *parent) : QLineEdit(parent), link_([this](const QString &text) { setText(text); }) {}

ThhALed::ThhALed(QWidget *parent) : QWidget(parent), borderColor_(palette().color(QPalette::Button))
{
    buildPictures();
}

ThhALed::~ThhALed() = default;

void ThhALed::buildPictures()
{
    setFixedSize(LedSize(ledStyle_));
    on_ = LedPicture(ledStyle_, bordered_, trueColor_, borderColor_);
    off_ = LedPicture(ledStyle_, bordered_, falseColor_, borderColor_);
}

const QImage &ThhALed::Picture() const { return state_.OnShowing() ? on_ : off_; }

bool ThhALed::BlinkTimerActive() const { return timer_ && timer_->isActive(); }

// The timer exists only while the state blinks, so a null timer_ means no blink. Also repaints, so
// callers need no update of their own.
void ThhALed::syncTimer()
{
    if (state_.Blinking()) {
        if (!timer_) {
            timer_ = new QTimer(this);
            connect(timer_, &QTimer::timeout, this, &ThhALed::BlinkTick);
        }
        timer_->setInterval(interval_);
        if (!timer_->isActive()) timer_->start();
    } else if (timer_) {
        // Stopping the blink frees its timer.
        timer_->deleteLater();
        timer_ = nullptr;
    }
    update();
}

void ThhALed::SetValue(bool value)
{
    if (state_.SetValue(value)) syncTimer();
}

void ThhALed::SetBlink(bool blink)
{
    if (state_.SetBlink(blink)) syncTimer();
}

void ThhALed::BlinkTick()
{
    state_.Tick();
    update();
    Q_EMIT OnTimer();
}

void ThhALed::coloursChanged()
{
    // A running blink starts again from the "on" picture in the new colours.
    if (timer_) timer_->stop();
    buildPictures();
    state_.Restart();
    // Starts the stopped timer afresh, so the first picture stays for a whole interval.
    syncTimer();
}

void ThhALed::SetBordered(bool bordered)
{
    if (bordered == bordered_) return;
    bordered_ = bordered;
    coloursChanged();
}

void ThhALed::SetLEDStyle(TLEDStyle style)
{
    if (style == ledStyle_) return;
    ledStyle_ = style;
    coloursChanged();
}

void ThhALed::SetTrueColor(const QColor &c)
{
    trueColor_ = c;
    coloursChanged();
}

void ThhALed::SetFalseColor(const QColor &c)
{
    falseColor_ = c;
    coloursChanged();
}

void ThhALed::SetBorderColor(const QColor &c)
{
    borderColor_ = c;
    coloursChanged();
}

void ThhALed::SetInterval(int ms)
{
    // At least 1 ms: a timer of 0 would fire on every pass of the event loop.
    interval_ = qMax(1, ms);
    if (timer_) timer_->setInterval(interval_);
}

void ThhALed::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(rect(), Picture());
}

void ThhALed::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    Q_EMIT OnMouseEnter();
}

void ThhALed::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    Q_EMIT OnMouseLeave();
}

void ThhALed::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A press dragged off the lamp and released outside it is not a click.
    if (rect().contains(event->position().toPoint())) Q_EMIT clicked();
}
