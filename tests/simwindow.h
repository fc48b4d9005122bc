// A window whose COM1 is the simulated module.
#pragma once

#include "app/frmmain.h"
#include "helpers.h"
#include "sim/simulatedmodule.h"

#include <memory>

// The window of an edition in a scratch folder, its COM1 the simulated module, which
// answers 12.34 V, 1.50 A and 25 degrees unless a test says otherwise.
class SimulatedWindow
{
public:
    void init()
    {
        m_dir = std::make_unique<WorkDir>();
        m_dir->writeSettings("1\r\n9600\r\n");
        m_sim = std::make_unique<corvane::sim::SimulatedModule>();
        QVERIFY(m_sim->isValid());
        m_sim->core().drifting = false;
        m_sim->core().setRegister(0, 1234);
        m_sim->core().setRegister(1, 150);
        qputenv("CORVANE_COM1", m_sim->device().toLocal8Bit());
    }
    void cleanup()
    {
        m_w.reset();
        m_sim.reset();
        m_dir.reset();
        verifyNoTopLevelWidgets();
    }
    void open(const corvane::Edition &edition = corvane::english(), bool connect = true)
    {
        m_w = std::make_unique<corvane::frmmain>(edition);
        if (connect) {
            m_w->controls().Command1->click();
            QVERIFY(m_w->line().isOpen());
        }
    }
    QString status() const { return m_w->controls().Message_Show->toPlainText(); }
    QStringList displays() const
    {
        QStringList shown;
        for (QLabel *d : m_w->controls().AI_SHOW)
            shown << d->text();
        return shown;
    }

protected:
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<corvane::sim::SimulatedModule> m_sim;
    std::unique_ptr<corvane::frmmain> m_w;
};
