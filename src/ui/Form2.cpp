/*
 * Builds the port settings dialog from twip-placed combo lists with captions, fills the lists with
 * their choices and selects what the port fields hold. On each show, every port number gets a
 * tooltip naming the device it resolves to. Ok gathers the five selected texts into a port
 * selection for the lifecycle and passes it a callback that hides the dialog; Close only hides.
 */
#include "ui/Form2.h"

#include "link/NumberText.h"
#include "ui/CommandButton.h"
#include "ui/GraphicsSurface.h"
#include "ui/Twips.h"

namespace {

// A combo list placed in twips and always 315 high. A disabled one shows its value but cannot be
// changed.
QComboBox* List(QWidget* parent, const QString& name, double left, double top, double width,
                bool enabled)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setGeometry(Twips::ToRect(left, top, width, 315));
    list->setEnabled(enabled);
    return list;
}

// A list's caption above it, drawn as the form's labels are, and the list's label to assistive
// technology: a screen reader names the list by it rather than by the value the list shows.
QLabel* Caption(QWidget* parent, const QString& name, const QString& caption, double left,
                double top, double width, QComboBox* list)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(Twips::ToRect(left, top, width, 255));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setIndent(1);
    label->setBuddy(list);
    return label;
}

// Selects the item whose text equals the field's; a field that is none of the items leaves the
// default selection.
void SelectText(QComboBox* list, const std::string& text)
{
    // Latin-1 keeps the field's bytes one to one with characters. The match is exact and
    // case-sensitive, so "n" would not select "N", and the list keeps its default.
    const int index =
        list->findText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                       Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        list->setCurrentIndex(index);
}

std::string SelectedText(const QComboBox* list)
{
    // Back to bytes as Latin-1, the inverse of SelectText's conversion; every listed item is plain
    // ASCII.
    return list->currentText().toLatin1().toStdString();
}

} // namespace

Form2::Form2(QWidget* parent, Lifecycle& lifecycle, const PortFields& fields,
             PortDeviceLookup lookup)
    : FixedDialog(parent, QStringLiteral("Form2"), QStringLiteral("Port Settings"), 3105, 2760),
      m_lifecycle(lifecycle), m_fields(fields), m_lookup(std::move(lookup))
{
    GraphicsSurface* client = Client();
    // Only the port and baud lists are enabled. Data bits, parity and stop bits are created
    // disabled: they are shown but not chosen.
    Combo5 = List(client, QStringLiteral("Combo5"), 240, 360, 1095, true);
    Label2 =
        Caption(client, QStringLiteral("Label2"), QStringLiteral("Port"), 240, 120, 1335, Combo5);
    Combo1 = List(client, QStringLiteral("Combo1"), 240, 1080, 1215, true);
    Label1 = Caption(client, QStringLiteral("Label1"), QStringLiteral("Baud Rate"), 240, 840, 1335,
                     Combo1);
    Combo3 = List(client, QStringLiteral("Combo3"), 1680, 1080, 1215, false);
    Label4 = Caption(client, QStringLiteral("Label4"), QStringLiteral("Data Bits"), 1680, 840, 1215,
                     Combo3);
    Combo2 = List(client, QStringLiteral("Combo2"), 240, 1680, 1215, false);
    Parity = Caption(client, QStringLiteral("Parity"), QStringLiteral("Parity"), 240, 1440, 1215,
                     Combo2);
    Combo4 = List(client, QStringLiteral("Combo4"), 1680, 1680, 1215, false);
    Label3 = Caption(client, QStringLiteral("Label3"), QStringLiteral("Stop Bits"), 1680, 1440,
                     1215, Combo4);

    Command1 = new CommandButton(QStringLiteral("&Ok"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Twips::ToRect(240, 2160, 1095, 375));
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    Command2 = new CommandButton(QStringLiteral("&Close"), client);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(Twips::ToRect(1800, 2160, 1095, 375));
    connect(Command2, &QPushButton::clicked, this, &Form2::Command2_Click);

    // The tab order is port, baud, data bits, parity, stop bits, Ok, Close; Qt gives no focus to
    // the disabled lists, so Tab passes over them.
    QWidget::setTabOrder(Combo5, Combo1);
    QWidget::setTabOrder(Combo1, Combo3);
    QWidget::setTabOrder(Combo3, Combo2);
    QWidget::setTabOrder(Combo2, Combo4);
    QWidget::setTabOrder(Combo4, Command1);
    QWidget::setTabOrder(Command1, Command2);
    Combo5->setFocus();

    // This runs last because loading fills and selects lists that must already exist.
    Form_Load();
}

void Form2::Form_Load()
{
    // Clearing first keeps a repeated load from duplicating items.
    const std::array<QComboBox*, 5> lists = {Combo1, Combo2, Combo3, Combo4, Combo5};
    for (QComboBox* list : lists)
        list->clear();
    Combo1->addItems({QStringLiteral("9600"), QStringLiteral("19200")});
    Combo2->addItems({QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("N"),
                      QStringLiteral("O"), QStringLiteral("S")});
    Combo3->addItems({QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                      QStringLiteral("7"), QStringLiteral("8")});
    Combo4->addItems({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
    // Port items are the bare numbers 1 to ListedPortNumbers.
    for (int number = 1; number <= ListedPortNumbers; ++number)
        Combo5->addItem(QString::number(number));

    // These are the defaults by index before the fields apply: 19200 baud, parity N, 8 data bits,
    // 1 stop bit and port 1.
    Combo1->setCurrentIndex(1);
    Combo2->setCurrentIndex(2);
    Combo3->setCurrentIndex(4);
    Combo4->setCurrentIndex(0);
    Combo5->setCurrentIndex(0);

    // Each field's text overrides its default only on an exact match. For example, a stored baud
    // of "9600" selects index 0, while "4800", which is not listed, leaves 19200 selected.
    SelectText(Combo1, FieldText(m_fields.PortBaud));
    SelectText(Combo2, FieldText(m_fields.PortParity));
    SelectText(Combo3, FieldText(m_fields.PortDataBits));
    SelectText(Combo4, FieldText(m_fields.PortStopBits));
    SelectText(Combo5, FieldText(m_fields.PortNumber));
}

void Form2::DescribePorts()
{
    for (int i = 0; i < Combo5->count(); ++i) {
        // Each item's text is a bare number, so LeadingNumber yields it. When the lookup resolves
        // no device for it, the "no serial port answers" tip stands.
        const int number = static_cast<int>(LeadingNumber(Combo5->itemText(i).toStdString()));
        const std::optional<PortDevice> device = ResolvePortDevice(number, m_lookup);
        QString tip =
            QStringLiteral("No serial port answers to number %1 on this system").arg(number);
        // A device with an empty description is named by its path alone; otherwise the tip is its
        // path, an em dash and its description.
        if (device)
            tip = device->Description.isEmpty()
                      ? device->Path
                      : QStringLiteral("%1 \u2014 %2").arg(device->Path, device->Description);
        // The tip is kept in the item's tooltip role, so it shows when the pointer rests on that
        // item in the open list.
        Combo5->setItemData(i, tip, Qt::ToolTipRole);
    }
}

void Form2::Command1_Click()
{
    // The braced order is baud, parity, data bits, stop bits, port, and it must match the member
    // order of PortSelection, since aggregate initialisation fills members by position.
    const Lifecycle::PortSelection selection{SelectedText(Combo1), SelectedText(Combo2),
                                             SelectedText(Combo3), SelectedText(Combo4),
                                             SelectedText(Combo5)};
    // The dialog is not hidden here directly; it hides only when ApplyPortSelection calls the
    // lambda passed to it.
    m_lifecycle.ApplyPortSelection(selection, [this] { hide(); });
}

void Form2::Command2_Click()
{
    hide();
}

void Form2::showEvent(QShowEvent* event)
{
    // The base class handles the show first, then the per-item tooltips are rebuilt.
    FixedDialog::showEvent(event);
    DescribePorts();
}
