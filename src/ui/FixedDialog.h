#pragma once

#include "ui/GraphicsSurface.h"

#include <QDialog>

// The program's dialogs: a fixed border without minimise and maximise buttons, a client area
// sized in twips, centred on the screen (the main window may not be shown yet), modal, and
// destroyed, not hidden, by the window close button: the owner deletes a destroyed dialog
// before its next use, which creates it again.
class FixedDialog : public QDialog
{
    Q_OBJECT

public:
    FixedDialog(QWidget* parent, const QString& name, const QString& caption, double widthTwips,
                double heightTwips);

    GraphicsSurface* Client() const { return m_client; }
    bool Destroyed() const { return m_destroyed; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // What dies with the dialog when its close button destroys it.
    virtual void Destroying() {}

private:
    GraphicsSurface* m_client;
    bool m_destroyed = false;
};
