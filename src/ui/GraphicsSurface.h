#pragma once

#include <QWidget>

#include <vector>

class GraphicalControl;

// A form's client area: it paints the form's graphical controls in the order they were created,
// in one pass, beneath the windowed controls that are its children.
class GraphicsSurface : public QWidget
{
    Q_OBJECT

public:
    explicit GraphicsSurface(QWidget* parent);

    const std::vector<GraphicalControl*>& Controls() const { return m_controls; }

    // Called by each graphical control as it is created.
    void Add(GraphicalControl* control);
    void Invalidate(const QRect& rect);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<GraphicalControl*> m_controls;
};
