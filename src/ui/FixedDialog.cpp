/*
 * Builds a modal dialog of fixed twips size whose client area is one GraphicsSurface, and centres
 * it on each show. The close button is turned into destruction: closeEvent sets the flag that
 * Destroyed() reports and runs the Destroying hook for subclasses.
 */
#include "ui/FixedDialog.h"

#include "ui/AppIcon.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QCloseEvent>

FixedDialog::FixedDialog(QWidget* parent, const QString& name, const QString& caption,
                         double widthTwips, double heightTwips)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(caption);
    setWindowIcon(AppIcon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    setFont(Fonts::Default());
    // The fixed size is set before the surface takes rect(), so the surface covers exactly the
    // twips-sized client area.
    setFixedSize(Twips::ToPixels(widthTwips), Twips::ToPixels(heightTwips));
    m_client = new GraphicsSurface(this);
    m_client->setGeometry(rect());
}

void FixedDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centring follows Qt's own show handling and runs on every show, not just the first.
    Desktop::CentreOnScreen(this);
}

void FixedDialog::closeEvent(QCloseEvent* event)
{
    // Not QDialog's: that would reject, which the dialogs answer in their own ways.
    m_destroyed = true;
    // The flag is set before the hook, so an override already sees Destroyed() as true.
    Destroying();
    event->accept();
}
