#include "OwnTitleBars.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace vantik {
namespace {

constexpr int kBarHeight = 22;
constexpr const char* kBarName = "ownTitleBar";

class CloseBox : public QAbstractButton {
public:
    explicit CloseBox(QWidget* bar)
        : QAbstractButton(bar)
    {
        setObjectName(QStringLiteral("ownCloseBox"));
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::WindowText), isDown() ? 2.5 : 1.5));
        const QRectF cross = QRectF(rect()).adjusted(7, 7, -7, -7);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.bottomLeft(), cross.topRight());
    }
};

class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget* window)
        : QWidget(window)
        , title_(new QLabel(window->windowTitle(), this))
        , closeBox_(new CloseBox(this))
    {
        setObjectName(QLatin1String(kBarName));
        setAutoFillBackground(true);
        QPalette colours = palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            colours.setColor(group, QPalette::Window, TitleBarColour(group));
        colours.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
        colours.setColor(QPalette::Inactive, QPalette::WindowText, QColor(0x30, 0x30, 0x30));
        setPalette(colours);
        title_->setObjectName(QStringLiteral("ownTitle"));
        title_->setAlignment(Qt::AlignCenter);
        connect(closeBox_, &QAbstractButton::clicked, window, &QWidget::close);
        window->installEventFilter(this);
        fitTo(window->width());
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window()) {
            if (event->type() == QEvent::Resize)
                fitTo(window()->width());
            else if (event->type() == QEvent::WindowTitleChange)
                title_->setText(window()->windowTitle());
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void fitTo(int width)
    {
        setGeometry(0, 0, width, kBarHeight);
        // The title stays centred over the whole bar, clear of the close box.
        title_->setGeometry(kBarHeight, 0, width - 2 * kBarHeight, kBarHeight);
        closeBox_->setGeometry(width - kBarHeight, 0, kBarHeight, kBarHeight);
    }

    QLabel* title_;
    CloseBox* closeBox_;
};

void addTitleBar(QWidget* window)
{
    if (QLayout* layout = window->layout()) {
        QMargins margins = layout->contentsMargins();
        margins.setTop(margins.top() + kBarHeight);
        layout->setContentsMargins(margins);
    } else {
        const auto children = window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            if (!child->isWindow())
                child->move(child->pos() + QPoint(0, kBarHeight));
        }
        const QSize grown = window->size() + QSize(0, kBarHeight);
        if (window->minimumSize() == window->maximumSize())
            window->setFixedSize(grown);
        else
            window->resize(grown);
    }
    (new TitleBar(window))->show();
    // A compositor may still maximize the window by a shortcut of its own (weston's
    // Super+Shift+M): Qt 6.4 answers with the fixed size, which weston takes as a protocol error
    // that ends the program. Without a maximum the window takes the size it is given. Once the
    // show is over: a box fixes its size in its own show event.
    QTimer::singleShot(0, window, [window] {
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    });
}

// Adds the bar when a window is first shown: its contents exist by then, and a box sizes itself
// in its own show event, which comes after this filter's.
class TitleBarInstaller : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            const Qt::WindowType type = widget->windowType();
            if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog) &&
                !widget->findChild<QWidget*>(QLatin1String(kBarName), Qt::FindDirectChildrenOnly))
                addTitleBar(widget);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QColor TitleBarColour(QPalette::ColorGroup group)
{
    return group == QPalette::Inactive ? QColor(0xa4, 0xac, 0xb8) : QColor(0x2f, 0x5a, 0x94);
}

void DrawOwnTitleBars(QApplication& app)
{
    app.installEventFilter(new TitleBarInstaller(&app));
}

} // namespace vantik
