#include "Label.h"

#include "Twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <cmath>
#include <qdrawutil.h>

namespace {

// Assistive technology reads a label's caption as its name, whatever it shows at the moment.
class LabelAccessible : public QAccessibleWidget
{
public:
    explicit LabelAccessible(Label* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const Label*>(widget())->Caption();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* LabelAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("Label") && object && object->isWidgetType())
        return new LabelAccessible(static_cast<Label*>(object));
    return nullptr;
}

} // namespace

Label::Label(QWidget* parent, const QString& name, const QString& caption, double left, double top,
             double width, double height)
    : QWidget(parent), m_caption(caption)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LabelAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(name);
    setGeometry(Twips::ToRect(left, top, width, height));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Label::SetCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    CaptionChanged();
}

void Label::SetCaption(std::string_view caption)
{
    const auto size = static_cast<qsizetype>(caption.size());
    if (m_caption == QLatin1StringView(caption.data(), size))
        return;
    m_caption.resize(size);
    QChar* out = m_caption.data();
    for (qsizetype i = 0; i < size; ++i)
        out[i] = QLatin1Char(caption[static_cast<std::size_t>(i)]);
    CaptionChanged();
}

void Label::CaptionChanged()
{
    m_layoutValid = false;
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void Label::SetAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void Label::SetBorder(Border border)
{
    m_border = border;
    update();
}

void Label::SetTextColor(const QColor& color)
{
    m_textColor = color;
    update();
}

void Label::SetOpaque(bool opaque)
{
    m_opaque = opaque;
    update();
}

void Label::SetWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    update();
}

void Label::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        m_layoutValid = false;
    QWidget::changeEvent(event);
}

void Label::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    QRect inner = rect();
    if (m_opaque)
        painter.fillRect(inner, pal.color(QPalette::Window));
    switch (m_border) {
    case Border::None:
        break;
    case Border::FlatSingle:
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawRect(inner.adjusted(0, 0, -1, -1));
        inner.adjust(1, 1, -1, -1);
        break;
    case Border::SunkenSingle:
        qDrawWinPanel(&painter, inner, pal, true);
        inner.adjust(2, 2, -2, -2);
        break;
    }
    painter.setPen(m_textColor.isValid() ? m_textColor : pal.color(QPalette::WindowText));
    painter.setFont(font());
    const QRect area = inner.adjusted(1, 0, -1, 0);
    if (m_wordWrap) {
        painter.drawText(area, static_cast<int>(m_alignment) | Qt::AlignTop | Qt::TextWordWrap, m_caption);
        return;
    }
    if (!m_layoutValid) {
        m_layout.setText(m_caption);
        m_layout.setTextFormat(Qt::PlainText);
        m_layout.prepare(QTransform(), font());
        m_layoutValid = true;
    }
    const qreal width = m_layout.size().width();
    qreal x = area.left();
    if (m_alignment & Qt::AlignHCenter)
        x = area.left() + (area.width() - width) / 2;
    else if (m_alignment & Qt::AlignRight)
        x = area.right() + 1 - width;
    painter.drawStaticText(QPointF(std::round(x), area.top()), m_layout);
}
