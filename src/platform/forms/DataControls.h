#pragma once
// Small controls the windows place: a label, a button and a mask edit that show a field of
// the current record (through a field link), and the blinking indicator lamp.

#include "platform/FieldLink.h"
#include "platform/LedPictures.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

class QTimer;

enum class TTextStyle { tsNone, tsRaised, tsLowered };

// A label with a raised or lowered caption that shows a field.
class TDBLabel3D : public QLabel {
    Q_OBJECT
public:
    explicit TDBLabel3D(QWidget *parent = nullptr);
    TTextStyle TextStyle() const { return style_; }
    void SetTextStyle(TTextStyle style);
    void SetDataSource(TDataSource *source) { link_.SetDataSource(source); }
    void SetDataField(const QString &field) { link_.SetDataField(field); }
    QString DataField() const { return link_.DataField(); }
    // The caption measured for layout: at least one blank high.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TTextStyle style_ = TTextStyle::tsLowered;
    TFieldLink link_;
};

// A bitmap button whose caption is a field.
class TDBBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TDBBitBtn(QWidget *parent = nullptr);
    void SetDataSource(TDataSource *source) { link_.SetDataSource(source); }
    void SetDataField(const QString &field) { link_.SetDataField(field); }
    QString DataField() const { return link_.DataField(); }

private:
    TFieldLink link_;
};

// An edit with an input mask that shows a field.
class TDBMaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBMaskEdit(QWidget *parent = nullptr);
    QString EditMask() const { return inputMask(); }
    void SetEditMask(const QString &mask) { setInputMask(mask); }
    void SetDataSource(TDataSource *source) { link_.SetDataSource(source); }
    void SetDataField(const QString &field) { link_.SetDataField(field); }

private:
    TFieldLink link_;
};

// The indicator lamp: the "on" picture in TrueColor, the "off" one in FalseColor, blinking
// every Interval ms while Value and Blink hold.
class ThhALed : public QWidget {
    Q_OBJECT
public:
    explicit ThhALed(QWidget *parent = nullptr);
    ~ThhALed() override;

    bool Value() const { return state_.Value(); }
    void SetValue(bool value);
    bool Blink() const { return state_.Blink(); }
    void SetBlink(bool blink);
    bool Bordered() const { return bordered_; }
    void SetBordered(bool bordered);
    TLEDStyle LEDStyle() const { return ledStyle_; }
    void SetLEDStyle(TLEDStyle style);
    QColor TrueColor() const { return trueColor_; }
    void SetTrueColor(const QColor &c);
    QColor FalseColor() const { return falseColor_; }
    void SetFalseColor(const QColor &c);
    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor &c);
    int Interval() const { return interval_; }
    void SetInterval(int ms);

    // The picture showing now, and whether the blink timer runs.
    const QImage &Picture() const;
    bool BlinkTimerActive() const;
    // One tick of the blink timer (its timeout calls it).
    void BlinkTick();

Q_SIGNALS:
    void OnTimer();
    void OnMouseEnter();
    void OnMouseLeave();
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildPictures();
    void coloursChanged();
    void syncTimer();
    TLedState state_;
    bool bordered_ = true;
    TLEDStyle ledStyle_ = TLEDStyle::LEDSmall;
    QColor trueColor_{0, 255, 0}, falseColor_{192, 192, 192}, borderColor_;
    int interval_ = 1000;
    QImage on_, off_;
    QTimer *timer_ = nullptr;
};
