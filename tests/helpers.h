#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Answers every modal message box that opens while it lives, with its only button,
// and records what each one showed.
class MessageBoxWatcher
{
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };

    MessageBoxWatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start();
    }

    const QList<Seen> &seen() const { return m_seen; }
    QStringList texts() const
    {
        QStringList t;
        for (const Seen &s : m_seen)
            t << s.text;
        return t;
    }

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Seen s{box->windowTitle(), box->text(), box->icon(), {}};
        const auto buttons = box->buttons();
        for (QAbstractButton *b : buttons)
            s.buttons << b->text();
        m_seen << s;
        if (!buttons.isEmpty())
            buttons.first()->click();
    }

    QTimer m_timer;
    QList<Seen> m_seen;
};

// A scratch working directory, the settings file inside it, restored on destruction.
class WorkDir
{
public:
    WorkDir() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~WorkDir() { QDir::setCurrent(m_previous); }
    QString path(const QString &name = QStringLiteral("com.txt")) const
    {
        return m_dir.filePath(name);
    }
    void writeSettings(const QByteArray &bytes) const
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readSettings() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

inline void verifyNoTopLevelWidgets()
{
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto widgets = QApplication::topLevelWidgets();
    QStringList names;
    for (QWidget *w : widgets)
        names << QString::fromLatin1(w->metaObject()->className()) + "/" + w->objectName();
    QVERIFY2(widgets.isEmpty(), qPrintable(names.join(", ")));
}
