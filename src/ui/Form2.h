#pragma once

#include "lifecycle/Lifecycle.h"
#include "port/PortDevices.h"
#include "ui/FixedDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

// The port settings dialog: port number and baud rate to choose, parity, data bits and stop bits
// shown as they are in use. Ok reopens the port with the choice and stores it; Close only hides.
class Form2 : public FixedDialog
{
    Q_OBJECT

public:
    Form2(QWidget* parent, Lifecycle& lifecycle, const PortFields& fields, PortDeviceLookup lookup);

    // No control answers Escape.
    void reject() override {}

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    // Each port number's item says which device it opens; devices come and go, so on every show.
    void DescribePorts();

    Lifecycle& m_lifecycle;
    const PortFields& m_fields;
    PortDeviceLookup m_lookup;

    QLabel* Label2;
    QComboBox* Combo5;
    QLabel* Label1;
    QComboBox* Combo1;
    QLabel* Label4;
    QComboBox* Combo3;
    QLabel* Parity;
    QComboBox* Combo2;
    QLabel* Label3;
    QComboBox* Combo4;
    QPushButton* Command1;
    QPushButton* Command2;
};
