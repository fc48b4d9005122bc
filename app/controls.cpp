// Creates the window's controls from the window description: kinds, texts, lists, fonts and
// geometry.
#include "controls.h"

#include "artwork.h"
#include "layout.h"
#include "link/portmap.h"
#include "link/settingsfile.h"
#include "widgets.h"

#include <QHash>
#include <QLineEdit>
#include <QValidator>

namespace corvane {

namespace {

// The families are tried in the order given.
QFont songti(double points, bool bold)
{
    // Where 宋体 is missing, a CJK font with the same half-width Latin letters stands in.
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("WenQuanYi Zen Hei Mono")});
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The default interface font of the systems the window was drawn for.
constexpr FontSpec kInterfaceFont{9, false};

// A size of 0 points in the description means the window's own font; any other size builds its
// own.
QFont fontFor(const FontSpec &entry, const QFont &windowFont)
{
    if (entry.points == 0) {
        // Taken whole, so that a control inside a frame does not take the frame's font.
        QFont f = windowFont;
        // Marks every property as set on this font. Properties left unmarked would be inherited
        // from the parent widget again.
        f.setResolveMask(QFont::AllPropertiesResolved);
        return f;
    }
    return songti(entry.points, entry.bold);
}

// A port typed as "3", "com3" or " COM3 " is the entry "COM3" once editing ends, as the
// entry's own text is; typing is never held up.
class TypedPort : public QValidator
{
public:
    using QValidator::QValidator;
    // Never returns Invalid, which would refuse the keystroke. "3" is Intermediate because it
    // differs from "COM3"; "COM3" itself is Acceptable, and so is text that holds no port number.
    State validate(QString &input, int &) const override
    {
        const std::optional<int> n = typedPortNumber(input);
        return n && input != entryText(*n) ? Intermediate : Acceptable;
    }
    // Qt calls this when editing ends on text that is not Acceptable. Its result then passes
    // validate(), so editing can finish; text without a port number is left alone.
    void fixup(QString &input) const override
    {
        if (const std::optional<int> n = typedPortNumber(input))
            input = entryText(*n);
    }

private:
    static QString entryText(int n) { return QStringLiteral("COM%1").arg(n); }
};

// Chosen by the control's name, so renaming a combo in the description empties its list. Names not
// handled here, such as the Combo_Addr ones, start with no entries.
QStringList initialList(const QString &name, const Texts &t)
{
    QStringList list;
    if (name == QLatin1String("Combo1")) {
        for (int n = 1; n <= kLastPort; ++n)
            list << QStringLiteral("COM%1").arg(n);
    } else if (name == QLatin1String("Combo2")) {
        list << "4800"
             << "9600"
             << "115200";
    } else if (name == QLatin1String("Combo3")) {
        list << t.parityNone.str() << t.parityOdd.str() << t.parityEven.str();
    } else if (name == QLatin1String("Combo4")) {
        list << "8"
             << "7"
             << "6";
    } else if (name == QLatin1String("Combo5")) {
        list << "1"
             << "2";
    }
    return list;
}

// The container becomes the widget's parent and so its owner. Only what depends on the kind is set
// here; name, font, geometry and enabled state are left to buildControls.
QWidget *create(const ControlSpec &entry, QWidget *container, const Texts &texts)
{
    const QString text = entry.text ? (texts.*entry.text).str() : QString();
    switch (entry.kind) {
    case Kind::Frame:
        return new QGroupBox(text, container);
    case Kind::Label:
    case Kind::FixedLabel:
        return new QLabel(text, container);
    case Kind::Combo: {
        auto *combo = new QComboBox(container);
        // Must come before the settings below: a combo has no line edit until it is editable, and
        // its completer and validator belong to that line edit.
        combo->setEditable(true);
        // Otherwise pressing Enter would add the typed text to the list.
        combo->setInsertPolicy(QComboBox::NoInsert);
        // What is typed stays as typed: no entry is completed into it.
        combo->setCompleter(nullptr);
        // Room for the longest baud text the settings file gives, to be written back whole.
        combo->lineEdit()->setMaxLength(kMaxLine2);
        if (qstrcmp(entry.name, "Combo1") == 0)
            combo->setValidator(new TypedPort(combo));
        combo->addItems(initialList(QString::fromLatin1(entry.name), texts));
        // Adding items to an empty combo selects the first one; this leaves the field blank until
        // a value is set.
        combo->setCurrentIndex(-1);
        return combo;
    }
    case Kind::Button: {
        auto *button = new QPushButton(text, container);
        // In a dialog, an auto-default button could be pressed by Enter typed in another field.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case Kind::Shape:
        return new Shape(container);
    case Kind::Display: {
        auto *display = new QLabel(container);
        display->setFrameStyle(QFrame::Box | QFrame::Plain);
        display->setLineWidth(1);
        display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A label does not paint its own background by default, so without this the black set
        // below would not show.
        display->setAutoFillBackground(true);
        QPalette p = display->palette();
        p.setColor(QPalette::Window, Qt::black);
        p.setColor(QPalette::WindowText, QColor(128, 255, 128));
        display->setPalette(p);
        return display;
    }
    case Kind::Picture: {
        auto *picture = new QLabel(container);
        picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        picture->setLineWidth(2);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        picture->setPixmap(logoPixmap());
        picture->setAutoFillBackground(true);
        picture->setBackgroundRole(QPalette::Base);
        // Labels take no focus by default; this lets the Tab key reach the picture.
        picture->setFocusPolicy(Qt::TabFocus);
        return picture;
    }
    case Kind::TextBox:
        return new TextBox(container);
    case Kind::Link:
        return new LinkLabel(container);
    }
    // Reached only for a kind without a case above. buildControls uses the result at once, so a
    // new Kind needs its case here.
    return nullptr;
}

// The outer blanks go first, so that the colon is the last character when it is looked for. " Data
// bits : " becomes "Data bits".
QString captionWord(const QString &caption)
{
    QString word = caption.trimmed();
    if (word.endsWith(QLatin1Char(':')))
        word.chop(1);
    return word.simplified();
}

// A missing name or a widget of another class gives null, which stops a debug build with the name
// in the message. Where assertions are off, the null is returned.
template <typename T> T *find(const QHash<QString, QWidget *> &byName, const char *name)
{
    auto *w = qobject_cast<T *>(byName.value(QString::fromLatin1(name)));
    Q_ASSERT_X(w, "buildControls", name);
    return w;
}

} // namespace

// Works in passes: create every widget, link labels to fields, chain the tab order, then pick out
// the widgets the program uses by name. Later passes look names up in byName, so creation has to
// come first. The window owns everything, directly or through a frame; the Controls returned only
// gives access.
Controls buildControls(QWidget *window, const Edition &edition, qreal dpi, const QString &vendorUrl)
{
    QHash<QString, QWidget *> byName;
    // Set before the font is read back, since windowFont is what controls without a size of their
    // own receive.
    window->setFont(songti(kInterfaceFont.points, kInterfaceFont.bold));
    const QFont windowFont = window->font();
    for (const ControlSpec &entry : windowControls(edition)) {
        // A container must stand before its contents in the description, because byName holds only
        // what is already built.
        QWidget *container =
            entry.container ? byName.value(QString::fromLatin1(entry.container)) : window;
        QWidget *w = create(entry, container, edition.text);
        w->setObjectName(QString::fromLatin1(entry.name));
        // The font comes before the geometry: adjustSize measures the label's text in the font it
        // has at that moment.
        w->setFont(fontFor(entry.font, windowFont));
        const QRect r = twipsToPixels(entry.geometry, dpi);
        // A Label takes only its position from the description and its size from its text, so
        // captions of different lengths fit. A FixedLabel keeps the size given.
        if (entry.kind == Kind::Label) {
            w->move(r.topLeft());
            w->adjustSize();
        } else {
            w->setGeometry(r);
        }
        // Nothing is laid out again: a fixed size spares the parent a layout request at
        // every new text.
        w->setFixedSize(w->size());
        if (entry.disabled)
            w->setEnabled(false);
        byName.insert(w->objectName(), w);
    }

    for (const LabelPair &pair : labelPairs()) {
        auto *label = find<QLabel>(byName, pair.label);
        QWidget *field = byName.value(QString::fromLatin1(pair.field));
        label->setBuddy(field);
        const QString word = captionWord(label->text());
        // Combos and text boxes have no caption of their own, so the word becomes their name. For
        // a label used as a display, the name would hide its text, the reading, from a screen
        // reader; the word is added as a description instead.
        if (qobject_cast<QComboBox *>(field) || qobject_cast<TextBox *>(field))
            field->setAccessibleName(word);
        else
            field->setAccessibleDescription(word);
    }

    const std::vector<const char *> &order = focusOrder();
    // Each call places one widget after the one before it, so the pairs must be linked from first
    // to last. Starting at 1 also makes an empty list do nothing.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(byName.value(QString::fromLatin1(order[i - 1])),
                             byName.value(QString::fromLatin1(order[i])));

    Controls c;
    c.Frame1 = find<QGroupBox>(byName, "Frame1");
    c.Frame7 = find<QGroupBox>(byName, "Frame7");
    c.Frame2 = find<QGroupBox>(byName, "Frame2");
    c.Combo1 = find<QComboBox>(byName, "Combo1");
    c.Combo2 = find<QComboBox>(byName, "Combo2");
    c.Combo3 = find<QComboBox>(byName, "Combo3");
    c.Combo4 = find<QComboBox>(byName, "Combo4");
    c.Combo5 = find<QComboBox>(byName, "Combo5");
    // Only indexes 0 and 2 are filled in here; they match the numbers in the controls' names.
    c.Combo_Addr[0] = find<QComboBox>(byName, "Combo_Addr(0)");
    c.Combo_Addr[2] = find<QComboBox>(byName, "Combo_Addr(2)");
    c.Command1 = find<QPushButton>(byName, "Command1");
    c.Command_OK3 = find<QPushButton>(byName, "Command_OK3");
    c.Command_OK1 = find<QPushButton>(byName, "Command_OK1");
    c.Shape1 = find<Shape>(byName, "Shape1");
    static const char *const displays[] = {"AI_SHOW(0)", "AI_SHOW(1)", "AI_SHOW(2)"};
    for (int i = 0; i < 3; ++i)
        c.AI_SHOW[i] = find<QLabel>(byName, displays[i]);
    c.Picture1 = find<QLabel>(byName, "Picture1");
    c.Label9 = find<LinkLabel>(byName, "Label9");
    // The size was fixed when the label was built, so the address does not widen it.
    c.Label9->setText(vendorUrl);
    c.Text1_0 = find<TextBox>(byName, "Text1(0)");
    c.Text2 = find<TextBox>(byName, "Text2");
    c.Message_Show = find<TextBox>(byName, "Message_Show");

    // The timer is only prepared here and still has to be started. The window owns it.
    c.Timer3 = new QTimer(window);
    c.Timer3->setObjectName(QStringLiteral("Timer3"));
    c.Timer3->setInterval(kColourInterval);
    return c;
}

} // namespace corvane
