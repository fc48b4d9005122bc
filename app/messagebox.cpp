#include "messagebox.h"

#include <QMessageBox>

namespace corvane {

void showMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace corvane
